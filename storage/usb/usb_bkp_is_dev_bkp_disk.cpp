/*
 * Recognizes a disk laid out by the backup tool. Sector 0 must end in the DOS boot signature, and
 * its first partition entry must be of type 0x07, 0x0B or 0x83 and start at sector 16065. The
 * partition's file system goes out through pFSType, and USBBKPIMarkerCheck then decides from the
 * sector just before that partition. Both sectors pass through the caller's buffer in turn.
 */
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/le.h"
#include "storage/disk.h"
#include "storage/fs.h"
#include "storage/usb.h"
#include "storage_log.h"

namespace {

// The backup tool's layout: one partition at the old cylinder boundary.
constexpr uint32_t kBackupStart = 16065;
constexpr size_t kPart1Type = 450;
constexpr size_t kPart1Start = 454;

// FS_TYPE of a type-0x83 first partition: 0 for a converted file system,
// else its ext type, else the appliance's default file system.
int LinuxPartitionType(const char* szDev)
{
    char part[160];
    if (TENVDiskDevicePartitionPathGet(szDev, 1, part, sizeof(part)) != 0) {
        return -1;
    }
    if (TENVFSIsRs2Fs(part) == 1) {
        return FS_TYPE_REISERFS;
    }
    int ext = TENVFSGetExtType(part);
    if (ext == FS_TYPE_EXT3 || ext == FS_TYPE_EXT4) {
        return ext;
    }
    char name[16];
    // A missing or empty defaultfs key falls back to reiserfs. Any name other than reiserfs, ext3
    // or ext4 yields -1.
    if (TLIBCFileGetKeyValue("/etc.defaults/tenvinfo.conf", "defaultfs", name, sizeof(name), 0) <= 0) {
        strcpy(name, "reiserfs");
    }
    int fs = TENVFSGetFSIdByName(name);
    return fs == FS_TYPE_REISERFS || fs == FS_TYPE_EXT3 || fs == FS_TYPE_EXT4 ? fs : -1;
}

}  // namespace

int TENVUSBBkpIsDevBkpDisk(const char* szDev, unsigned char* pSector, int* pFSType)
{
    if (szDev == nullptr || pSector == nullptr || pFSType == nullptr) {
        return -1;
    }
    if (TENVReadOneSectorFromDev(szDev, 0, pSector) != 0) {
        TLIBC_LOG_ERR("TENVReadOneSectorFromDev failed. szDevPath=[%s], errno=[0x%04X]", szDev, TLIBCErrGet());
        return -1;
    }
    if (pSector[510] != 0x55 || pSector[511] != 0xAA) {
        TENV_LOG_DEBUG("%s has no DOS partition table", szDev);
        return -1;
    }
    const unsigned char type = pSector[kPart1Type];
    if (type != 0x07 && type != 0x0B && type != 0x83) {
        TENV_LOG_DEBUG("%s: partition 1 of type 0x%02X", szDev, type);
        return -1;
    }
    if (qvx::le::Get32(pSector + kPart1Start) != kBackupStart) {
        TENV_LOG_DEBUG("%s: partition 1 starts at %u", szDev, qvx::le::Get32(pSector + kPart1Start));
        return -1;
    }
    *pFSType = type == 0x07 ? FS_TYPE_NTFS : type == 0x0B ? FS_TYPE_VFAT : LinuxPartitionType(szDev);
    return USBBKPIMarkerCheck(szDev, pSector);
}
