// Mounted volumes users can put shares on: the internal volumes of the
// spaces ("/volume1"), the volumes of USB disks ("/volumeUSB1/usbshare") and
// of eSATA disks ("/volumeSATA1/satashare"), with their sizes and whether
// shares may be written there now.
#pragma once

#include <cstdint>

#include "storage/fs.h"
#include "storage/volume_path.h"

// Operations running on an external disk, by device name ("sdq=formatting").
#define TENV_USB_DISK_APPLYING "/tmp/usbdiskapplying"

// Container type of a USB or eSATA volume in TENVMountVolInfoGet's record.
enum : int32_t {
    TENV_VOL_CONTAINER_EXTERNAL = 8,
};

// One mounted volume and list node (one zero-filled heap block each).
struct TENVVOLINFOLIST {
    int32_t volNum;
    VOL_TYPE volType;
    int32_t containerType;  // internal: SPACE_CONTAINER_*; see TENV_VOL_CONTAINER_EXTERNAL
    FS_TYPE fsType;         // -1 when not mounted
    char szName[32];        // the space's top device, or the external disk's device
    int32_t mounted;
    char szVolPath[32];  // the mount point
    uint64_t ullAvailBytes;
    uint64_t ullTotalBytes;
    int32_t writable;
    TENVVOLINFOLIST* next;
};

// The internal volumes sorted by number (with bFirstOnly only the first
// found), or NULL on failure.
TENVVOLINFOLIST* TENVMountVolInfoEnum(int bFirstOnly);
// Every volume of the kinds in the VOL_TYPE mask (0 means internal): eSATA,
// then USB (each last found first), then internal by number; NULL when none.
TENVVOLINFOLIST* TENVMountVolAllEnum(int bFirstOnly, int volTypeMask);
// 0 with the record (its link aside) of the volume holding an absolute path;
// -1 (0x0D00, 0x0600, 0x0200).
int TENVMountVolInfoGet(const char* szPath, TENVVOLINFOLIST* pInfo);
// Frees the list from pList to its end; NULL is allowed.
void TENVVolInfoListFree(TENVVOLINFOLIST* pList);
