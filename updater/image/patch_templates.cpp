/*
 * Holds the three fixed patch tables, one row per partition with every planned field 0. It also
 * holds the erase block size and the progress counters that the image routines share.
 */
#include "updater/image.h"

// Part name, file name, every planned field 0, mandatory.
#define UPDT_ROW(part, file, mandatory)                                                                                \
    {                                                                                                                  \
        part, file, 0, 0, 0, 0, 0, 0, mandatory, 0                                                                     \
    }

// The only one of the three tables with an optional row, vendor.
const UPDT_PATCH_ENTRY gPatchInfoUsbBoot[3] = {
    UPDT_ROW("zImage", "zImage", 1),
    UPDT_ROW("rd.gz", "rd.bin", 1),
    UPDT_ROW("vendor", "vendor", 0),
};

const UPDT_PATCH_ENTRY gPatchInfoJunior[6] = {
    UPDT_ROW("RedBoot", "RedBoot.msys", 1),
    UPDT_ROW("zImage", "zImage", 1),
    UPDT_ROW("rd.gz", "rd.bin", 1),
    UPDT_ROW("vendor", "vendor", 1),
    UPDT_ROW("RedBoot Config", "RedBoot Config", 1),
    UPDT_ROW("FIS Directory", "FIS Directory", 1),
};

const UPDT_PATCH_ENTRY gPatchInfoOther[8] = {
    UPDT_ROW("RedBoot", "RedBoot.msys", 1),
    UPDT_ROW("zImage", "zImage", 1),
    UPDT_ROW("rd.gz", "rd.bin", 1),
    UPDT_ROW("AllLib.tgz", "AllLib.tgz", 1),
    UPDT_ROW("vendor", "vendor", 1),
    UPDT_ROW("tenvcfg", "tenvcfg", 1),
    UPDT_ROW("RedBoot Config", "RedBoot Config", 1),
    UPDT_ROW("FIS Directory", "FIS Directory", 1),
};

// 0 until UPDTInitPatchInfo reads it from the FIS Directory device; UPDTInitEntryFromFIS and
// PlanFits check for 0 before dividing by it.
uint32_t gEraseBlockSize;
// Bytes counted by the write and verify passes; ReportProgress shows 60 + done × 40 / total.
uint64_t gProgressDone;
uint64_t gProgressTotal;
