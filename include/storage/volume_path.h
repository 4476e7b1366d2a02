// Volume roots and kinds of paths: every data volume is mounted under a root
// whose name tells its kind ("/volume1", "/volumeX2", "/volumeUSB1/usbshare",
// "/volumeSATA1/satashare1-2").
#pragma once

#include <cstdint>

// Volume kinds as bits, so that callers can pass masks.
enum VOL_TYPE : int32_t {
    VOL_TYPE_NONE = 0,
    VOL_TYPE_INTERNAL = 1,    // "/volume" and a number (also its snapshots "/volume1.snap_2")
    VOL_TYPE_INTERNAL_X = 2,  // "/volumeX" and a number
    VOL_TYPE_USB = 4,         // "/volumeUSB" n "/usbshare" or "/usbshare" a "-" b
    VOL_TYPE_SATA = 8,        // "/volumeSATA" n "/satashare" or "/satashare" a "-" b
};

#define VOL_PATH_MAX 128

// The answer of TENVVolumePathParse.
struct VOL_PATH_INFO {
    char szVolPath[VOL_PATH_MAX];  // the volume root, NUL-terminated
    VOL_TYPE volType;
};

// The answer of TENVVolumePathTypeGet.
struct VOL_NUM_INFO {
    int32_t volNum;
    VOL_TYPE volType;
};

// 0 with the volume root and kind of a path below a known root; -1 when the
// path lies below none, or with 0x0D00 when an argument is missing.
int TENVVolumePathParse(const char* szPath, VOL_PATH_INFO* pInfo);

// 1 with the kind and number named by the path's prefix; 0 when the path is no
// supported volume path; -1 with 0x0D00 when an argument is missing.
int TENVVolumePathTypeGet(const char* szPath, VOL_NUM_INFO* pInfo);
