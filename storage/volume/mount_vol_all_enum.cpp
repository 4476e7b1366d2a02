/*
 * Builds the list of mounted volumes the mask asks for, as calloc'd TENVVOLINFOLIST nodes pushed
 * at the list's head. Internal volumes come first through InternalVolumes. USB disks then come
 * from the hot-plug enumeration and eSATA disks from the external port list, each giving one node
 * per mounted partition or one node for a whole-disk file system. A backup disk is skipped in the
 * USB walk but ends the eSATA walk. A disk marked busy in the applying file is never writable, and
 * with bFirstOnly the walk stops once the list has a node.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/copy_text.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage/ext_vol.h"
#include "storage/fs.h"
#include "storage/usb.h"
#include "storage/volume.h"
#include "volume_internal.h"
#include "root_file.h"

namespace {

// Volume sizes are in MiB; shifting by 20 gives bytes, so 3 MiB becomes 3,145,728.
constexpr int kMiBShift = 20;

// Whether an operation runs on the disk ("/tmp/usbdiskapplying"): a value
// that cannot be read counts as one, a disk the file does not name is idle.
bool Applying(const char* szDev)
{
    char state[32];
    // Read only as root's own file (a file in /tmp anyone may plant).
    const int rc = storage_file::ReadByName(TENV_USB_DISK_APPLYING, [&](const char* szName) {
        return TLIBCFileGetKeyValue(szName, szDev, state, sizeof(state), 0);
    });
    if (rc < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get usb disk [%s] status", __FILE_NAME__, __LINE__, szDev);
        return true;
    }
    if (rc == 0) {
        return false;
    }
    // Only these four states count as busy. Any other value leaves the disk writable as far as
    // this check goes.
    for (const char* busy : {"fail", "fsck", "formatting", "init"}) {
        if (strcmp(state, busy) == 0) {
            return true;
        }
    }
    return false;
}

TENVVOLINFOLIST* NewNode()
{
    auto* node = static_cast<TENVVOLINFOLIST*>(calloc(1, sizeof(TENVVOLINFOLIST)));
    // Callers treat NULL as the end of their disk or walk, and nodes already pushed stay in the
    // list.
    if (node == nullptr) {
        TLIBC_LOG_ERR("Failed to malloc TENVVOLINFOLIST (%zd)", sizeof(TENVVOLINFOLIST));
    }
    return node;
}

void Push(TENVVOLINFOLIST** ppList, TENVVOLINFOLIST* node)
{
    // Each group comes out in reverse order of creation, so the final list holds eSATA nodes, then
    // USB nodes, then the sorted internal ones.
    node->next = *ppList;
    *ppList = node;
}

void Sizes(const EXT_VOL_INFO& v, TENVVOLINFOLIST* node)
{
    node->ullTotalBytes = v.sizeMiB << kMiBShift;
    // A used size above the total gives 0 available instead of an unsigned wrap. A size of 100 MiB
    // with 30 used gives 70 MiB.
    node->ullAvailBytes = (v.sizeMiB > v.usedMiB ? v.sizeMiB - v.usedMiB : 0) << kMiBShift;
}

// One node per mounted partition of a disk, at the list's head; false when
// a failure ended the disk. *pMade counts the nodes made.
bool PartitionNodes(const char* szDev, const EXT_DISK_PARTS_INFO& parts, bool applying, int bFirstOnly,
                    TENVVOLINFOLIST** ppList, int* pMade)
{
    // One read of the mount table for all the disk's partitions.
    qvx::SzList paths(512);
    if (!paths) {
        return false;
    }
    for (int i = 0; i < parts.partCount; ++i) {
        if (TLIBCSzListPush(paths.addr(), parts.part[i].vol.szMountPoint) < 0) {
            return false;
        }
    }
    FS_INFO** raw = nullptr;
    // records is declared after fs, so its destructor frees each FS_INFO before fs frees the
    // array. It runs on every return, including the rc check below. Entries line up with
    // parts.part by index.
    const int rc = FSInfoGetAll(paths.get(), &raw);
    qvx::Malloced<FS_INFO*> fs(raw);
    struct Records {
        FS_INFO** slots;
        int n;
        ~Records()
        {
            for (int i = 0; slots != nullptr && i < n; ++i) {
                FSInfoFree(slots[i]);
            }
        }
    } records{fs.get(), parts.partCount};
    if (rc < 0) {
        TLIBC_LOG_ERR("Failed to FSInfoGet (%s)", parts.part[0].vol.szMountPoint);
        return false;
    }
    for (int i = 0; i < parts.partCount; ++i) {
        const EXT_VOL_INFO& v = parts.part[i].vol;
        const FS_INFO* info = fs.get()[i];
        // A partition without an FS_INFO entry gets no node.
        if (info == nullptr) {
            continue;
        }
        VOL_NUM_INFO num{};
        // A path the volume parser rejects ends this disk and drops its later partitions; nodes
        // already made stay.
        if (TENVVolumePathTypeGet(v.szMountPoint, &num) < 1) {
            TLIBC_LOG_ERR("Failed to check volume type: path = %s, errno=0x%X\n", v.szMountPoint, TLIBCErrGet());
            return false;
        }
        TENVVOLINFOLIST* node = NewNode();
        if (node == nullptr) {
            return false;
        }
        node->volNum = num.volNum;
        node->volType = num.volType;
        qvx::CopyText(node->szVolPath, v.szMountPoint);
        qvx::CopyText(node->szName, szDev);
        node->mounted = v.mounted;
        node->fsType = info->fsType;
        Sizes(v, node);
        node->writable = v.mounted != 0 && v.state != EXT_VOL_CORRUPT && v.state != EXT_VOL_UNREADABLE && !applying &&
                                 info->access == FS_ACCESS_RW
                             ? 1
                             : 0;
        Push(ppList, node);
        ++*pMade;
        if (bFirstOnly) {
            return true;
        }
    }
    return true;
}

// The file system mounted at a whole disk's mount point: 1 with it, 0 when
// none is mounted, -1 when it cannot be read (logged).
int WholeDiskFS(const EXT_VOL_INFO& v, qvx::Malloced<FS_INFO>* pFS)
{
    FS_INFO* raw = nullptr;
    const int rc = FSInfoGet(v.szMountPoint, &raw);
    // Ownership passes to pFS before the rc check, so any result is freed even on failure.
    pFS->reset(raw);
    if (rc < 0) {
        TLIBC_LOG_ERR("Failed to FSInfoGet (%s)", v.szMountPoint);
        return -1;
    }
    return *pFS ? 1 : 0;
}

// The volumes of the USB disks at the list's head.
void UsbVolumes(int bFirstOnly, EXT_DISK_PARTS_INFO* parts, TENVVOLINFOLIST** ppList)
{
    int need = 0;
    // The first call only counts and sizes, and the second fills a buffer of that size. The table
    // may change between the calls, so the loop runs to the smaller count, and a grown table makes
    // the second call fail.
    const int counted = TENVUSBDevEnum(USB_DEV_DISK, nullptr, 0, &need);
    if (counted < 0) {
        TLIBC_LOG_ERR("Failed to enum USB device.");
        return;
    }
    if (counted == 0) {
        return;
    }
    qvx::Malloced<char> buf(static_cast<char*>(calloc(1, static_cast<size_t>(need))));
    if (!buf) {
        TLIBC_LOG_ERR("Failed to calloc(%d).", need);
        return;
    }
    int need2 = 0;
    const int listed = TENVUSBDevEnum(USB_DEV_DISK, buf.get(), need, &need2);
    if (listed < 0) {
        TLIBC_LOG_ERR("Failed to enum USB device.");
        return;
    }
    // TENVUSBDevEnum puts the pointer table at the buffer's start and the names at its end. Each
    // names[i] points into buf and lives as long as buf does.
    char** names = reinterpret_cast<char**>(buf.get());
    int made = 0;
    for (int i = 0; i < std::min(counted, listed); ++i) {
        const char* dev = names[i];
        USB_DEV_INFO usb{};
        // A disk the kernel's USB list cannot describe, such as a card reader with no card, is
        // skipped.
        if (TENVUSBDevGetInfo(dev, &usb) != 0) {
            continue;
        }
        EXT_VOL_INFO vol{};
        // Missing volume info ends the whole USB walk, not just this disk.
        if (TENVDiskUSBDevGetVolInfo(dev, &vol) != 0) {
            TLIBC_LOG_ERR("Failed to get USB volume info.");
            return;
        }
        unsigned char sector[512];
        int fsType = -1;
        // A backup disk (result 0), or one whose partition info cannot be read, is skipped. sector
        // and fsType are only scratch here.
        if (TENVUSBBkpIsDevBkpDisk(dev, sector, &fsType) == 0 || TENVVolumePartsInfoGetByDev(dev, parts, 1) != 0) {
            continue;
        }
        const bool applying = Applying(dev);
        // The result is ignored: a failure drops that disk's remaining partitions, and the walk
        // goes on.
        if (parts->partCount > 0) {
            PartitionNodes(dev, *parts, applying, bFirstOnly, ppList, &made);
        } else {
            qvx::Malloced<FS_INFO> fs;
            const int mounted = WholeDiskFS(vol, &fs);
            if (mounted < 0) {
                return;
            }
            if (mounted == 0) {
                continue;
            }
            VOL_NUM_INFO num{};
            if (TENVVolumePathTypeGet(vol.szMountPoint, &num) < 1) {
                TLIBC_LOG_ERR("Failed to check volume type: path = %s, errno=0x%X\n", vol.szMountPoint, TLIBCErrGet());
                return;
            }
            TENVVOLINFOLIST* node = NewNode();
            if (node == nullptr) {
                return;
            }
            node->volNum = num.volNum;
            // A whole-disk node is always typed USB, while partition nodes take the type parsed
            // from their path.
            node->volType = VOL_TYPE_USB;
            qvx::CopyText(node->szVolPath, vol.szMountPoint);
            qvx::CopyText(node->szName, dev);
            node->mounted = 1;
            node->fsType = fs->fsType;
            Sizes(vol, node);
            uint64_t mib = 0;
            // Writability here also requires the device's size to be readable.
            node->writable = TENVDiskUSBGetInfo(dev, &mib) == 0 && vol.state != EXT_VOL_CORRUPT && !applying &&
                                     fs->access == FS_ACCESS_RW
                                 ? 1
                                 : 0;
            Push(ppList, node);
            ++made;
        }
        // With bFirstOnly, the first disk that makes a node ends the walk.
        if (bFirstOnly && made > 0) {
            return;
        }
    }
}

// The volumes of the eSATA disks at the list's head.
void SataVolumes(int bFirstOnly, EXT_DISK_PARTS_INFO* parts, TENVVOLINFOLIST** ppList)
{
    qvx::SzList disks(1024);
    if (!disks) {
        return;
    }
    // The result is ignored; an empty port list falls back to the single name hdc.
    TENVExternalDiskPortEnum(DISK_PORT_ESATA, disks.addr());
    if (disks.get()->nItem == 0 && TLIBCSzListPush(disks.addr(), "hdc") < 0) {
        return;
    }
    int made = 0;
    for (int i = 0; i < disks.get()->nItem; ++i) {
        const std::string dev = TLIBCSzListGet(disks.get(), i);
        EXT_VOL_INFO vol{};
        if (TENVSATAGetVolInfo(dev.c_str(), &vol) != 0) {
            continue;
        }
        unsigned char sector[512];
        int fsType = -1;
        if (TENVUSBBkpIsDevBkpDisk(dev.c_str(), sector, &fsType) == 0) {
            // A backup disk ends the eSATA walk instead of moving on to the next disk.
            return;
        }
        if (TENVVolumePartsInfoGetByDev(dev.c_str(), parts, 0) != 0) {
            continue;
        }
        const bool applying = Applying(dev.c_str());
        if (parts->partCount > 0) {
            PartitionNodes(dev.c_str(), *parts, applying, bFirstOnly, ppList, &made);
            if (bFirstOnly && made > 0) {
                return;
            }
            continue;
        }
        qvx::Malloced<FS_INFO> fs;
        // Both a missing file system and a read failure end the walk here.
        if (WholeDiskFS(vol, &fs) != 1) {
            return;
        }
        TENVVOLINFOLIST* node = NewNode();
        if (node == nullptr) {
            return;
        }
        // A whole-disk eSATA node keeps calloc's zero volume number and empty name.
        node->volType = VOL_TYPE_SATA;
        node->mounted = 1;
        qvx::CopyText(node->szVolPath, vol.szMountPoint);
        node->fsType = fs->fsType;
        Sizes(vol, node);
        node->writable =
            vol.state != EXT_VOL_CORRUPT && vol.state != EXT_VOL_UNREADABLE && !applying && fs->access == FS_ACCESS_RW
                ? 1
                : 0;
        Push(ppList, node);
        if (bFirstOnly) {
            return;
        }
    }
}

}  // namespace

TENVVOLINFOLIST* TENVMountVolAllEnum(int bFirstOnly, int volTypeMask)
{
    // A zero mask means internal volumes only.
    const int mask = volTypeMask == 0 ? VOL_TYPE_INTERNAL : volTypeMask;
    TENVVOLINFOLIST* list = nullptr;
    if ((mask & (VOL_TYPE_INTERNAL | VOL_TYPE_INTERNAL_X)) != 0 &&
        qvx::storage::InternalVolumes(bFirstOnly, nullptr, &list) != 0) {
        return nullptr;
    }
    if ((mask & (VOL_TYPE_USB | VOL_TYPE_SATA)) == 0 || (bFirstOnly && list != nullptr)) {
        return list;
    }
    // One partition record for every disk: it is large.
    qvx::Malloced<EXT_DISK_PARTS_INFO> parts(static_cast<EXT_DISK_PARTS_INFO*>(calloc(1, sizeof(EXT_DISK_PARTS_INFO))));
    if (!parts) {
        TLIBC_LOG_ERR("Failed to calloc(%zu).", sizeof(EXT_DISK_PARTS_INFO));
        return list;
    }
    if (mask & VOL_TYPE_USB) {
        UsbVolumes(bFirstOnly, parts.get(), &list);
    }
    // eSATA is walked only when the SATA table lists a device, and not once bFirstOnly already has
    // its node.
    if ((mask & VOL_TYPE_SATA) && TENVSATADevEnum() == 1 && !(bFirstOnly && list != nullptr)) {
        SataVolumes(bFirstOnly, parts.get(), &list);
    }
    return list;
}
