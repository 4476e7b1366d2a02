// LVM volume groups, logical volumes and physical volumes. Physical volumes
// are md arrays or plain disks; groups are named "vg%d" and live at
// "/dev/vg%d". Everything is read from and done through the LVM tools
// ("/sbin/vgs", "/sbin/pvs", "lvs", "/sbin/lvremove", "/sbin/vgremove",
// "/sbin/pvremove", "/sbin/lvm", "/sbin/dmsetup"); every outside value in
// their command lines is one escaped shell word.
#pragma once

#include <cstdint>
#include <string>

#include "core/szlist.h"

// Kinds of a logical volume (the two low bits count).
enum : int32_t {
    LVM_LV_KIND_VOLUME = 1,
    LVM_LV_KIND_ISCSI = 2,
};

// Status of a volume group.
enum : int32_t {
    LVM_VG_STATUS_ABNORMAL = 0,
    LVM_VG_STATUS_NORMAL = 1,
};

// One logical volume; a zero-filled heap record and list node.
struct LVM_LV_INFO {
    char szName[128];
    char szPath[257];  // group path, "/", name
    char szUUID[256];
    char szMapperPath[269];  // "/dev/mapper/<group>-<name>"
    char szReference[1024];  // the volume path or iSCSI LUN it serves
    int32_t kind;            // LVM_LV_KIND_*
    uint64_t size;           // bytes
    LVM_LV_INFO* next;
};

// The volume group of a space; shared between the records of one space list.
struct LVM_VG_INFO {
    int32_t refCount;  // 0 or 1: one holder; each further holder adds one
    char szName[64];   // "vg%d"
    char szPath[128];  // "/dev/vg%d"
    char szUUID[256];
    int32_t designedPVCount;
    uint64_t totalSize;   // bytes
    uint64_t freeSize;    // bytes
    uint64_t extentSize;  // bytes
    int32_t status;       // LVM_VG_STATUS_*
    TLIBSZLIST* pPVList;  // device paths of its physical volumes
    LVM_LV_INFO* pLVList;
};

// A volume group as the tools report it.
struct LVM_VG_SB {
    char szName[64];
    char szPath[128];  // "/dev/" and the name
    char szUUID[256];
    uint64_t size;        // bytes
    uint64_t freeSize;    // bytes
    uint64_t extentSize;  // bytes
    TLIBSZLIST* pPVList;  // device paths of its physical volumes
    LVM_LV_INFO* pLVList;
};

struct LVM_VG_SB_LIST {
    LVM_VG_SB* pSb;
    LVM_VG_SB_LIST* next;
};

// Selects a group by UUID or by one of its physical volumes (NULL: unused).
struct LVM_VG_SB_SEARCH {
    const char* szUUID;
    const char* szPVPath;
};

// One physical volume as "/sbin/pvs" reports it.
struct LVM_PV_SB {
    char szName[128];    // device path
    char szVGPath[128];  // "/dev/" and the group name, only for a "vg" name
    char szVGUUID[256];
    int32_t pvCount;
};

struct LVM_PV_SB_LIST {
    LVM_PV_SB* pSb;
    LVM_PV_SB_LIST* next;
};

// "/dev/vg%d" or "/dev/vg%d/%s" taken apart.
struct LVM_PATH_INFO {
    int32_t vgNum;
    char szVGPath[128];  // "/dev/vg%d"
    char szVGName[64];   // "vg%d"
    char szLVName[257];  // empty for a group path
};

// Records.
LVM_LV_INFO* TENVLVMLVInfoAlloc();
// A copy of the whole list; NULL (and nothing left over) when any copy fails.
LVM_LV_INFO* TENVLVMLVInfoListDup(const LVM_LV_INFO* pList);
void TENVLVMLVInfoListFree(LVM_LV_INFO* pList);
// Appends at the tail; 0 or -1.
int TENVLVMLVInfoListPush(LVM_LV_INFO** ppList, LVM_LV_INFO* pInfo);
LVM_VG_INFO* TENVLVMVGInfoAlloc();
// Drops one reference; the last one frees both lists and the record.
void TENVLVMVGInfoFree(LVM_VG_INFO* pInfo);
LVM_VG_SB* TENVLVMVGSbAlloc();
void TENVLVMVGSbFree(LVM_VG_SB* pSb);
void TENVLVMVGSbListFree(LVM_VG_SB_LIST* pList);
// Puts a node in front; 0 or -1.
int TENVLVMPVSbListPush(LVM_PV_SB_LIST** ppList, LVM_PV_SB* pSb);
// Frees the nodes and their records.
void TENVLVMPVSbListFree(LVM_PV_SB_LIST* pList);

// Reading.
// The number of volume groups with a list of them; 0 without RAID support;
// -1 on failure.
int TENVLVMVGSbEnum(LVM_VG_SB_LIST** ppList);
// 1 and the first matching group (the list keeps it), 0 and NULL, -1.
int TENVLVMVGSbListSearch(LVM_VG_SB_LIST* pList, const LVM_VG_SB_SEARCH* pSearch, LVM_VG_SB** ppSb);
// The number of physical volumes with a list of them, or -1.
int TENVLVMPVSbEnum(LVM_PV_SB_LIST** ppList);
// One "  name|group|uuid|count" line into pSb; 0.
int TENVLVMPVLineParse(const char* szLine, LVM_PV_SB* pSb);
// The UUID of a logical volume; 0 or -1.
int TENVLVMLVUUIDGet(const char* szLVPath, char* szBuf, int cbBuf);
// "/dev/<group>/<volume>" of the logical volume on a device; 0 or -1.
int TENVLVMLVPathGet(const char* szDev, char* szBuf, int cbBuf);
// 0 or -1.
int TENVLVMPathParse(const char* szPath, LVM_PATH_INFO* pInfo);

// Removing. Each goes on after a failed step and logs it. A group is named
// by its name, which a foreign disk's group may carry too: while the tools
// show two groups of that name, nothing is removed by it (0x0D00, -1).
// The exit status of lvremove, or -1.
int TENVLVMLVRemove(const char* szVGPath, const char* szLVName);
// The exit status of pvremove, or -1.
int TENVLVMPVRemove(const char* szDev);
// 0 or -1.
int TENVLVMVGRemove(const char* szVGPath);
// The group's "/dev/mapper" entries and its "/dev/vgN" folder.
void TENVLVMRemoveDev(const char* szVGPath);
// Group, the listed physical volumes (or none) that no other group holds,
// then its device nodes; 0, or -1 for a NULL path or a name two groups carry.
int TENVLVMRemove(const char* szVGPath, const TLIBSZLIST* pPVList);
// Everything LVM built on an array device; 0 or -1.
int TENVLVMRmLVPath(const char* szDev);
// The exit status of "lvm pvscan", or -1.
int TENVLVMPVScan();
// Removes the groups and physical volumes on every disk of the appliance; 0 or -1.
int TENVLVMDiskPVClean();

namespace storage_lvm {
// As TENVLVMDiskPVClean, but only the physical volumes on the disks listed
// (whole disks or their partitions): a space's deletion cleans its own member
// disks and leaves a pool or a USB disk of another space alone.
int DiskPVCleanOf(const TLIBSZLIST* pDisks);
// TENVLVMRmLVPath for the deletion of a space: the group on szDev is taken
// only while it is the group its pvs line names (that UUID now, under that
// name alone), szVGUUID when given (the space's record), and has no physical
// volume outside pArrays (the arrays being removed); otherwise it is left
// whole and only szDev's own label goes, when no group of this appliance
// holds it. 0 when nothing of LVM is left on szDev (or pvs shows none), 1
// when a group was left holding szDev's label, -1 for a bad argument or a
// mount table that cannot be read.
int RmLVPathOf(const char* szDev, const char* szVGUUID, const TLIBSZLIST* pArrays);
// Whether the volume groups the tools show now let the arrays of space
// szSpace (device paths) go: no group, told by its UUID, has a physical
// volume on one of them and one outside them (as pvs pairs its volumes, and
// as the group names them itself while it alone has its name; a volume pvs
// cannot find counts as outside but for the space's own group; with
// stoppedToo, when the space's stopped arrays go too, a group of another
// that misses a volume may lie on one of them and is refused as well), and,
// while the space's group szGroupUUID (when given) stands, pvs pairs each
// array with it. One pvs and one vgs listing; a listing that cannot be read
// lets nothing go. Logs why not, with 0x0D00.
bool ArraysMayGo(const char* szSpace, const TLIBSZLIST* pArrays, const char* szGroupUUID, bool stoppedToo = false);
// Whether the group at szVGPath ("/dev/vgN"), as vgs and pvs show it now, is
// the one group of that name, has szUUID, lies on pArrays alone (device paths
// however spelt; as pvs lists its physical volumes and as the group names
// them) and, when szDev is given, holds szDev. Logs why not.
bool GroupLiesOn(const char* szVGPath, const char* szUUID, const char* szDev, const TLIBSZLIST* pArrays);
// Whether a group vgs lists holds szDev's label: one that lists it among its
// physical volumes, or the group of uuid (the one a pvs line named on it).
// Groups that cannot be read may hold it.
bool LabelIsHeld(const char* szDev, const std::string& uuid);
// The live UUID of the group at szVGPath ("/dev/vgN"): 1 with it, 0 when the
// tools list no such group (or RAID is not supported), -1 when they cannot be
// asked.
int VGUUIDGet(const char* szVGPath, std::string* pUUID);
}  // namespace storage_lvm
