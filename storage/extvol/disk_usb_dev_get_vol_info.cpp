/*
 * Fills one EXT_VOL_INFO for a USB disk named by its device. The record is cleared, marked
 * unreadable when the hardware check fails, and matched against the disk's mount-table lines.
 * Without a mount only a display name is set, from the disk's postfix number. Otherwise the first
 * line gives mount point and file system, the share comes from the share map or else from the
 * folder-name rules in ShareByName, the display number comes from the mount point, and statfs
 * gives size and state.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <syslog.h>
#include <vector>

#include "core/err.h"
#include "qvx/copy_text.h"
#include "ext_vol_internal.h"
#include "fs/mount_table.h"
#include "storage/disk.h"
#include "storage/ext_vol.h"
#include "storage/usb.h"

namespace {

using qvx::storage::CharAt;

constexpr char kShare[] = "usbshare";
constexpr char kBackup[] = "usbbackup";
// Also the index of the disk's number character in a mount point such as "/volumeUSB3".
constexpr size_t kVolPrefix = 10;  // strlen("/volumeUSB")

// Share name and path by the names the hot-plug handling gives its folders.
void ShareByName(const char* szDev, EXT_VOL_INFO* v)
{
    const std::string mp = v->szMountPoint;
    const size_t share = mp.find(kShare);
    if (share != std::string::npos) {
        // "/volumeUSB1/usbshare" is share usbshare1; a folder that carries
        // its own number ("usbshare1-2") keeps it as it stands.
        std::string name = mp.substr(share);
        // For "/volumeUSB1/usbshare", share is 12 and mp[10] is '1', giving "usbshare1". The share
        // >= 2 check keeps the index in range. The share path stays the mount point set by the
        // caller.
        if (name == kShare && share >= 2) {
            name += mp[share - 2];
        }
        qvx::CopyText(v->szShareName, name.c_str());
        return;
    }
    const size_t backup = mp.find(kBackup);
    if (backup != std::string::npos) {
        qvx::CopyText(v->szShareName, mp.substr(backup).c_str());
        return;
    }
    unsigned char sector[512];
    int fsType = -1;
    // A disk with a backup signature gets the usbbackup share, under its mount point.
    if (TENVUSBBkpIsDevBkpDisk(szDev, sector, &fsType) == 0) {
        qvx::CopyText(v->szShareName, kBackup);
        snprintf(v->szSharePath, sizeof(v->szSharePath), "%s/%s", mp.c_str(), kBackup);
        return;
    }
    const char n = CharAt(mp, kVolPrefix);
    // Precision 0 or 1 prints the single character n or nothing, so "/volumeUSB3" gives
    // "usbshare3" and a mount point of 10 characters or fewer gives "usbshare".
    snprintf(v->szShareName, sizeof(v->szShareName), "%s%.*s", kShare, n != '\0' ? 1 : 0, &n);
    snprintf(v->szSharePath, sizeof(v->szSharePath), "%s/%s", mp.c_str(), kShare);
}

}  // namespace

// Returns 0 even without a mount; -1 only on null arguments or an unreadable mount table
// (TLIBC_ERR_OPEN).
int TENVDiskUSBDevGetVolInfo(const char* szDev, EXT_VOL_INFO* pInfo)
{
    TLIBC_CHECK_ARG(szDev != nullptr && pInfo != nullptr, -1);
    *pInfo = EXT_VOL_INFO{};
    const std::string devPath = std::string("/dev/") + szDev;
    if (qvx::storage::ExtDiskUnreadable(szDev, true)) {
        pInfo->state = EXT_VOL_UNREADABLE;
    }
    std::vector<qvx::storage::DiskMount> mounts;
    if (!qvx::storage::DiskMounts(devPath, &mounts)) {
        syslog(LOG_ERR, "%s(%d): Failed to open %s. (errno = %d)\n", "TENVDiskUSBDevGetVolInfo", __LINE__,
               TENV_MOUNT_TABLE, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    // Without a mount, the display name comes from the postfix number; without that number the
    // disk is shown as crashed and unreadable.
    if (mounts.empty()) {
        int num = -1;
        if (TENVDiskDevGetPostfixNumber(szDev, &num, DISK_PORT_USB) == 0) {
            snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "USB Disk %d", num);
        } else {
            TLIBC_LOG_ERR("Dev:%s cannot find PostfixNumber.\n", szDev);
            snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "USB Crashed disk");
            pInfo->state = EXT_VOL_UNREADABLE;
        }
        return 0;
    }
    // Only the first mount line is used; other partitions of the disk are not reported here.
    const qvx::storage::DiskMount& m = mounts.front();
    qvx::storage::ExtVolTakeMount(m, pInfo);
    // The share path defaults to the mount point; the share map or ShareByName may replace it.
    qvx::CopyText(pInfo->szSharePath, pInfo->szMountPoint);
    if (!qvx::storage::ExtVolShareFromMap(TENV_USB_GUID_TAB, szDev, pInfo)) {
        ShareByName(szDev, pInfo);
    }
    // "/volumeUSB<n>/...": the disk's number.
    if (m.mountPoint.size() > kVolPrefix) {
        // atoi stops at the first non-digit, so "/volumeUSB12/usbshare" gives "USB Disk 12".
        snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "USB Disk %d",
                 atoi(m.mountPoint.c_str() + kVolPrefix));
    }
    // Size and state are read only when there is a mount point to statfs.
    if (pInfo->szMountPoint[0] != '\0') {
        qvx::storage::ExtVolSizeAndState(m.options, pInfo);
    }
    return 0;
}
