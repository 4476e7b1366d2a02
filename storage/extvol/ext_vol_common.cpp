/*
 * Helpers shared by the external-volume readers. DiskMounts picks a disk's lines out of the mount
 * table, ExtVolTakeMount copies one line's mount point and file system, ExtVolSizeAndState fills
 * size, used space and state from statfs and the mount options, ExtVolShareFromMap looks up the
 * share map by the disk's GUID, ShareOnVolume checks that a share path lies on a mount, and
 * ExtDiskUnreadable checks the hardware. The readers call them in roughly that order for each
 * volume.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/statfs.h>

#include "core/conf.h"
#include "ext_vol_internal.h"
#include "qvx/copy_text.h"
#include "qvx/path_guard.h"
#include "fs/mount_table.h"
#include "shares/share.h"
#include "storage/disk.h"
#include "storage/usb.h"
#include "root_file.h"

namespace qvx::storage {

namespace {

constexpr uint64_t kMiB = 1 << 20;

// Rounds up: 1 byte gives 1 MiB, and 1048577 bytes give 2.
uint64_t CeilMiB(uint64_t bytes) { return (bytes + kMiB - 1) / kMiB; }

// The decimal number that follows the disk's path, -1 for nothing; -2 when
// anything else follows (another disk).
int PartNumAfter(const std::string& device, const std::string& devPath)
{
    // With devPath "/dev/sdq": "/dev/sdq" gives -1, "/dev/sdq12" gives 12, and "/dev/sdqa1" and
    // "/dev/sd" give -2.
    if (device.compare(0, devPath.size(), devPath) != 0 || device.size() < devPath.size()) {
        return -2;
    }
    if (device.size() == devPath.size()) {
        return -1;
    }
    int n = 0;
    for (size_t i = devPath.size(); i < device.size(); ++i) {
        // The cap stops the loop before n * 10 + 9 could overflow an int.
        if (!isdigit(static_cast<unsigned char>(device[i])) || n > 100000) {
            return -2;
        }
        n = n * 10 + (device[i] - '0');
    }
    return n;
}

}  // namespace

bool DiskMounts(const std::string& devPath, std::vector<DiskMount>* mounts)
{
    std::vector<MountEntry> table;
    if (!qvx::storage::ReadMountTable(&table)) {
        return false;
    }
    for (MountEntry& e : table) {
        const int part = PartNumAfter(e.device, devPath);
        // Keeps the whole disk (-1) and its partitions. Entries are moved out of the table, which
        // is discarded afterwards.
        if (part >= -1) {
            mounts->push_back({part, std::move(e.mountPoint), std::move(e.type), std::move(e.options)});
        }
    }
    return true;
}

void ExtVolTakeMount(const DiskMount& m, EXT_VOL_INFO* pVol)
{
    qvx::CopyText(pVol->szMountPoint, m.mountPoint.c_str());
    // ntfs-3g mounts through FUSE; users know the file system by its own name.
    qvx::CopyText(pVol->szFSName, m.type == "fuseblk" ? "ntfs" : m.type.c_str());
}

void ExtVolSizeAndState(const std::string& options, EXT_VOL_INFO* pVol)
{
    struct statfs st {};
    // A mount point that statfs cannot read counts as an unreadable volume of size 0.
    if (statfs(pVol->szMountPoint, &st) != 0) {
        pVol->sizeMiB = 0;
        pVol->usedMiB = 0;
        pVol->state = EXT_VOL_UNREADABLE;
    } else {
        const uint64_t bsize = static_cast<uint64_t>(st.f_bsize);
        // Used space is size minus the space free to unprivileged users, both rounded up to MiB,
        // so reserved blocks count as used. For example, 100 MiB with 30 available gives 70, and a
        // negative result is clamped to 0.
        pVol->sizeMiB = CeilMiB(static_cast<uint64_t>(st.f_blocks) * bsize);
        const uint64_t avail = CeilMiB(static_cast<uint64_t>(st.f_bavail) * bsize);
        pVol->usedMiB = pVol->sizeMiB > avail ? pVol->sizeMiB - avail : 0;
    }
    // "corrupt" among the mount options overrides any earlier state, unreadable included.
    if (options.find("corrupt") != std::string::npos) {
        pVol->state = EXT_VOL_CORRUPT;
    }
}

bool ExtVolShareFromMap(const char* guidTable, const char* szDev, EXT_VOL_INFO* pVol)
{
    char guid[257];
    // The hot-plug table in /tmp counts only as root's own file.
    if (storage_file::ReadByName(guidTable, [&](const char* szName) {
            return TLIBCFileGetKeyValue(szName, szDev, guid, sizeof(guid), 0);
        }) <= 0) {
        return false;
    }
    // A mount point "/volumeUSB1/usbshare1-2" adds the suffix "2" to the key; without a dash the
    // suffix is empty and the key ends in "|".
    const char* dash = strrchr(pVol->szMountPoint, '-');
    char key[512];
    snprintf(key, sizeof(key), "%s|%s", guid, dash != nullptr ? dash + 1 : "");
    TENV_SHARE* share = nullptr;
    // Cloned sticks carry one serial number, so one GUID: the entry is this
    // volume's only when its path lies on this volume's own mount.
    const bool found =
        TENVShareMapGet(key, &share) >= 1 && share != nullptr && ShareOnVolume(share->szPath, pVol->szMountPoint);
    if (found) {
        qvx::CopyText(pVol->szShareName, share->szName);
        qvx::CopyText(pVol->szSharePath, share->szPath);
    }
    TENVShareFree(share);
    return found;
}

bool ShareOnVolume(const char* szSharePath, const char* szMountPoint)
{
    // An empty mount point never holds a share.
    return szMountPoint[0] != '\0' && !qvx::HasDotComponent(szSharePath) && qvx::Covers(szMountPoint, szSharePath);
}

bool ExtDiskUnreadable(const char* szDev, bool bSize)
{
    uint64_t mib = 0;
    unsigned char sector[512];
    // Without bSize only the first sector is read; with it, a failed size query already decides
    // and skips the sector read.
    return (bSize && TENVDiskUSBGetInfo(szDev, &mib) != 0) || TENVReadOneSectorFromDev(szDev, 0, sector) != 0;
}

}  // namespace qvx::storage
