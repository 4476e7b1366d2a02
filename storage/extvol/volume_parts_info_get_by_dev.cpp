/*
 * Fills an EXT_DISK_PARTS_INFO for a USB or SATA disk with one volume record per mount line, up to
 * EXT_DISK_PARTS_MAX. The disk's display name comes from its postfix number (card readers are
 * always 1). Each line gets its share from the share map or else from ShareByName's folder-name
 * rules, a display name with its partition number, and size and state from statfs. BackupTest
 * reads the disk's backup signature at most once for both the per-volume fallback and the
 * unmounted-disk case. The disk size comes last, from the sector count.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/err.h"
#include "qvx/copy_text.h"
#include "ext_vol_internal.h"
#include "fs/fs_type_table.h"
#include "fs/mount_table.h"
#include "storage/disk.h"
#include "storage/ext_vol.h"
#include "storage/usb.h"

namespace {

using qvx::storage::CharAt;

// The words of the hot-plug handling's folder names, by bus.
struct Words {
    const char* share;   // share folder
    const char* backup;  // backup folder
    size_t volPrefix;    // length of "/volumeUSB" or "/volumeSATA"
};
// volPrefix is the index of the disk's number character after "/volumeUSB" or "/volumeSATA".
constexpr Words kUsb = {"usbshare", "usbbackup", 10};
constexpr Words kSata = {"satashare", "satabackup", 11};

// Whether the disk is a backup disk; asked once per call.
class BackupTest {
public:
    explicit BackupTest(const char* szDev) : dev_(szDev) {}
    // asked_ is -1 until the first call reads the disk, then 0 or 1; later calls reuse it.
    bool Is()
    {
        if (asked_ < 0) {
            unsigned char sector[512];
            asked_ = TENVUSBBkpIsDevBkpDisk(dev_, sector, &fsType_) == 0 ? 1 : 0;
        }
        return asked_ == 1;
    }
    // -1 until Is has run.
    int FSType() const { return fsType_; }

private:
    const char* dev_;
    int asked_ = -1;
    int fsType_ = -1;
};

void Name(EXT_VOL_INFO* v, const std::string& name) { qvx::CopyText(v->szShareName, name.c_str()); }

// Share name and path by the names the hot-plug handling gives its folders.
void ShareByName(const Words& w, bool usb, bool cardReader, int postfix, int partNum, BackupTest* backup,
                 EXT_DISK_PARTS_INFO* disk, EXT_VOL_INFO* v)
{
    const std::string mp = v->szMountPoint;
    size_t at = mp.find(w.share);
    if (at != std::string::npos) {
        // A card reader's share is "sdshare1" for the whole disk or partition 0, and "sdshare1-3"
        // for partition 3; its path stays the mount point.
        if (cardReader) {
            char name[64];
            if (partNum < 1) {
                snprintf(name, sizeof(name), "%s%d", "sdshare", 1);
            } else {
                snprintf(name, sizeof(name), "%s%d-%d", "sdshare", 1, partNum);
            }
            Name(v, name);
        } else {
            std::string name = mp.substr(at);
            // Only a USB folder named exactly "usbshare" gains the postfix: postfix 2 gives
            // "usbshare2", and a postfix of -1 gives "usbshare-1".
            if (usb && name == w.share) {
                name += std::to_string(postfix);
            }
            Name(v, name);
        }
        return;
    }
    if ((at = mp.find(w.backup)) != std::string::npos) {
        std::string name = mp.substr(at);
        if (usb && name == w.backup) {
            name += std::to_string(postfix);
        }
        Name(v, name);
        return;
    }
    // A backup signature also marks the whole disk as a backup disk.
    if (backup->Is()) {
        Name(v, w.backup);
        snprintf(v->szSharePath, sizeof(v->szSharePath), "%s/%s", mp.c_str(), w.backup);
        disk->backup = 1;
        return;
    }
    // For example, "/volumeSATA2" gives "satashare2".
    const char n = CharAt(mp, w.volPrefix);
    snprintf(v->szShareName, sizeof(v->szShareName), "%s%.*s", w.share, n != '\0' ? 1 : 0, &n);
    snprintf(v->szSharePath, sizeof(v->szSharePath), "%s/%s", mp.c_str(), w.share);
}

}  // namespace

// Returns 0 even when the postfix or disk size is unknown; -1 only on null arguments or an
// unreadable mount table.
int TENVVolumePartsInfoGetByDev(const char* szDev, EXT_DISK_PARTS_INFO* pInfo, int bUSB)
{
    TLIBC_CHECK_ARG(szDev != nullptr && pInfo != nullptr, -1);
    memset(pInfo, 0, sizeof(*pInfo));
    const bool usb = bUSB != 0;
    const Words& w = usb ? kUsb : kSata;
    const std::string devPath = std::string("/dev/") + szDev;
    const bool cardReader = USBICardReaderIs(szDev) == 1;
    pInfo->postfixNum = -1;
    // The return value is ignored; the check below goes by the number alone.
    TENVDiskDevGetPostfixNumber(szDev, &pInfo->postfixNum, usb ? DISK_PORT_USB : DISK_PORT_ESATA);
    // For example, a USB disk with postfix 3 becomes "USB Disk 3", and a card reader always
    // becomes "SD Card 1".
    const char* text = cardReader ? "SD Card " : usb ? "USB Disk " : "External SATA Disk";
    const int number = cardReader ? 1 : pInfo->postfixNum;
    if (pInfo->postfixNum < 0) {
        TLIBC_LOG_ERR("Dev:%s cannot find PostfixNumber.", szDev);
        qvx::CopyText(pInfo->szDisplayName, text);
        pInfo->state = EXT_VOL_UNREADABLE;
    } else {
        snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "%s%d", text, number);
    }
    // The size query belongs to the check only for USB disks.
    const bool unreadable = qvx::storage::ExtDiskUnreadable(szDev, usb);
    if (unreadable) {
        pInfo->state = EXT_VOL_UNREADABLE;
    }
    std::vector<qvx::storage::DiskMount> mounts;
    if (!qvx::storage::DiskMounts(devPath, &mounts)) {
        TLIBC_LOG_ERR("Failed to open %s. (errno = %d)", TENV_MOUNT_TABLE, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    BackupTest backup(szDev);
    for (const qvx::storage::DiskMount& m : mounts) {
        // Mount lines beyond EXT_DISK_PARTS_MAX are dropped.
        if (pInfo->partCount >= EXT_DISK_PARTS_MAX) {
            break;
        }
        EXT_DISK_PART& part = pInfo->part[pInfo->partCount];
        EXT_VOL_INFO* v = &part.vol;
        part.partNum = m.partNum;
        qvx::storage::ExtVolTakeMount(m, v);
        if (!qvx::storage::ExtVolShareFromMap(usb ? TENV_USB_GUID_TAB : TENV_SATA_GUID_TAB, szDev, v)) {
            ShareByName(w, usb, cardReader, pInfo->postfixNum, m.partNum, &backup, pInfo, v);
        }
        // The pointer points into pInfo's own volume entry, so it is valid only while pInfo lives,
        // and a copy of pInfo still points into the original.
        pInfo->rgszShareName[pInfo->partCount] = v->szShareName;
        std::string display = pInfo->szDisplayName;
        if (m.partNum >= 0) {
            // Partition 1 of "USB Disk 3" becomes "USB Disk 3 Partition 1"; a whole-disk mount
            // (-1) gets no suffix.
            display += " Partition " + std::to_string(m.partNum);
        }
        qvx::CopyText(v->szDisplayName, display.c_str());
        // A disk that cannot be read marks each of its volumes.
        v->state = unreadable ? EXT_VOL_UNREADABLE : EXT_VOL_NORMAL;
        // This runs after the state is reset, because it can only raise the state to unreadable or
        // corrupt.
        qvx::storage::ExtVolSizeAndState(m.options, v);
        v->mounted = 1;
        ++pInfo->partCount;
    }
    // A disk with no mounts is asked for its backup signature here if ShareByName never asked.
    if (pInfo->partCount == 0 && backup.Is()) {
        pInfo->backup = 1;
        // The type is used only inside the range kFSTypeNames is indexed by, below FS_TYPE_CIFS.
        if (backup.FSType() >= 0 && backup.FSType() < FS_TYPE_CIFS) {
            snprintf(pInfo->szBackupFSName, sizeof(pInfo->szBackupFSName), "%s",
                     qvx::storage::kFSTypeNames[backup.FSType()]);
        }
    }
    uint64_t sectors = 0;
    if (TENVDiskSizeGet(devPath.c_str(), &sectors) != 1) {
        TLIBC_LOG_ERR("failed to get disk '%s' size", szDev);
    } else {
        // Treats sectors as 512 bytes, 2048 to a MiB, rounding down: 4194304 sectors give 2048
        // MiB.
        pInfo->diskSizeMiB = sectors >> 11;
    }
    return 0;
}
