/*
 * Two name-to-device tables, one for each board layout. Each ends with a null row, where lookups
 * stop.
 */
#include "updater/flash.h"

// The junior layout has no AllLib.tgz or tenvcfg partition, so its vendor partition is mtd3 rather
// than mtd4.
const UPDT_MTD_DEVICE gMtdDevicesJunior[7] = {
    {"RedBoot", "/dev/mtd0"},        {"zImage", "/dev/mtd1"},        {"rd.gz", "/dev/mtd2"}, {"vendor", "/dev/mtd3"},
    {"RedBoot Config", "/dev/mtd4"}, {"FIS Directory", "/dev/mtd5"}, {nullptr, nullptr},
};

const UPDT_MTD_DEVICE gMtdDevicesOther[UPDT_MTD_DEVICES_MAX] = {
    {"RedBoot", "/dev/mtd0"},        {"zImage", "/dev/mtd1"},        {"rd.gz", "/dev/mtd2"},
    {"AllLib.tgz", "/dev/mtd3"},     {"vendor", "/dev/mtd4"},        {"tenvcfg", "/dev/mtd5"},
    {"RedBoot Config", "/dev/mtd6"}, {"FIS Directory", "/dev/mtd7"}, {nullptr, nullptr},
};
