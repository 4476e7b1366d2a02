#include "dev_ident.h"

#include <glob.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "storage/raid.h"

namespace storage_ident {

namespace {

constexpr const char* kSystemArrays[] = {"/dev/md0", "/dev/md1"};

// The number of a canonical "/dev/md" path followed by digits only, or -1.
long MdNumber(std::string_view path)
{
    constexpr std::string_view kPrefix = "/dev/md";
    if (path.substr(0, kPrefix.size()) != kPrefix || path.size() == kPrefix.size() ||
        path.size() > kPrefix.size() + 9) {
        return -1;
    }
    long n = 0;
    for (char c : path.substr(kPrefix.size())) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

// The device numbers of path when it is a block device (a link followed).
bool BlockDevice(const std::string& path, dev_t* rdev)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        return false;
    }
    *rdev = st.st_rdev;
    return true;
}

// The whole disk of an appliance disk's partition ("/dev/sdb3": "/dev/sdb"),
// or "" for any other path.
std::string DiskOfPartition(std::string_view path)
{
    const std::string canonical = CanonicalDevPath(path);
    const size_t digits = canonical.find_last_not_of("0123456789") + 1;
    if (canonical.rfind("/dev/sd", 0) != 0 || digits == canonical.size() || digits <= strlen("/dev/sd")) {
        return "";
    }
    return canonical.substr(0, digits);
}

// Whether part is a partition of disk by their device numbers (links
// followed): the appliance's disks are SCSI disks, sixteen numbers each, the
// whole disk's first.
bool PartitionOf(const std::string& part, const std::string& disk)
{
    dev_t p = 0;
    dev_t d = 0;
    if (!BlockDevice(part, &p) || !BlockDevice(disk, &d) || major(p) != major(d)) {
        return false;
    }
    const unsigned m = major(d);
    const bool scsiDisk = m == 8 || (m >= 65 && m <= 71) || (m >= 128 && m <= 135);
    return scsiDisk && minor(d) % 16 == 0 && minor(p) > minor(d) && minor(p) < minor(d) + 16;
}

// Whether dev holds blocks of the member: it is the member, or the disk the
// member is a partition of, or a partition of the disk that is the member
// (by name, or by device numbers however either is named). An old-format
// (0.90) superblock lies at the end of its device, and a last partition ends
// where its disk does: mdadm shows it on both, and a wipe of either wipes it.
bool Overlaps(std::string_view member, std::string_view dev)
{
    if (SameDevice(member, dev)) {
        return true;
    }
    const std::string memberDisk = DiskOfPartition(member);
    const std::string devDisk = DiskOfPartition(dev);
    if ((!memberDisk.empty() && SameDevice(memberDisk, dev)) || (!devDisk.empty() && SameDevice(member, devDisk))) {
        return true;
    }
    const std::string m = CanonicalDevPath(member);
    const std::string d = CanonicalDevPath(dev);
    return PartitionOf(m, d) || PartitionOf(d, m);
}

// Whether dev holds blocks of a member of one of the arrays as the kernel
// lists them now (also when an array's members cannot be read): by name,
// through a link, as another node of a member's device numbers, or as the
// member's disk or a partition of a member that is a whole disk.
bool IsMemberOfAny(std::string_view dev, const std::vector<std::string>& arrays)
{
    for (const std::string& array : arrays) {
        RAID_DISK_LIST* members = nullptr;
        if (TENVRAIDDiskListGet(array.c_str(), &members) != 0) {
            return true;  // members that cannot be read may hold dev
        }
        bool found = false;
        for (const RAID_DISK_LIST* m = members; m != nullptr && !found; m = m->next) {
            found = Overlaps(m->szPath, dev);
        }
        TENVRAIDDiskListFree(members);
        if (found) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool SameId(std::string_view a, std::string_view b) { return !a.empty() && a == b; }

bool SameDevice(std::string_view a, std::string_view b)
{
    const std::string ca = CanonicalDevPath(a);
    const std::string cb = CanonicalDevPath(b);
    if (ca == cb) {
        return true;
    }
    // A name that is no absolute path (a tool's "[unknown]" for a missing
    // device) is no device: looked up, it would name whatever the caller's
    // working folder holds under it.
    if (ca.front() != '/' || cb.front() != '/') {
        return false;
    }
    // A link to a device (/dev/disk/by-id/...) is the device, and so is a
    // second node of its device numbers (made with mknod).
    if (qvx::PlaceOf(ca.c_str(), cb.c_str()) == qvx::Place::kAt) {
        return true;
    }
    dev_t ra = 0;
    dev_t rb = 0;
    return BlockDevice(ca, &ra) && BlockDevice(cb, &rb) && ra == rb;
}

bool IsPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string CanonicalDevPath(std::string_view path)
{
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        out.append(i == 0 ? "" : "/").append(parts[i]);
    }
    return out.empty() ? "." : out;
}

bool IsCanonicalPath(std::string_view path) { return !path.empty() && CanonicalDevPath(path) == path; }

bool IsSystemArray(std::string_view path)
{
    const std::string canonical = CanonicalDevPath(path);
    const long n = MdNumber(canonical);
    if (n == 0 || n == 1) {
        return true;
    }
    // A path that does not exist is no link to one of them.
    if (access(canonical.c_str(), F_OK) != 0) {
        return false;
    }
    // A node of the same device numbers made elsewhere (mknod) is the array
    // too, whatever its name.
    dev_t rdev = 0;
    const bool block = BlockDevice(canonical, &rdev);
    for (const char* system : kSystemArrays) {
        dev_t systemRdev = 0;
        if (qvx::PlaceOf(system, canonical.c_str()) == qvx::Place::kAt ||
            (block && BlockDevice(system, &systemRdev) && systemRdev == rdev)) {
            return true;
        }
    }
    return false;
}

bool IsSystemArrayMember(std::string_view dev)
{
    return IsMemberOfAny(dev, {std::begin(kSystemArrays), std::end(kSystemArrays)});
}

bool IsRunningArrayMember(std::string_view dev)
{
    // Every array the kernel holds members for, as sysfs lists it: one that
    // does not answer as detected (its node missing, or not started yet while
    // its halves are assembled apart) still holds them.
    glob_t g;
    const int r = glob("/sys/block/md*", 0, nullptr, &g);
    if (r == GLOB_NOMATCH) {
        return false;
    }
    if (r != 0) {
        return true;  // arrays that cannot be listed may hold dev
    }
    std::vector<std::string> arrays;
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        // The appliance's arrays are "md" and a number; the partitionable
        // kind ("md_d0") is none of its.
        const std::string path = "/dev/" + std::string(g.gl_pathv[i] + strlen("/sys/block/"));
        if (MdNumber(path) >= 0) {
            arrays.push_back(path);
        }
    }
    globfree(&g);
    return IsMemberOfAny(dev, arrays);
}

bool IsSystemDevice(std::string_view dev) { return IsSystemArray(dev) || IsSystemArrayMember(dev); }

void ReadArrayMembers(const char* szPath, ArrayMembers* pLive)
{
    pLive->members.clear();
    pLive->uuid.clear();
    RAID_INFO* raw = nullptr;
    if (TENVRAIDInfoGet(szPath, &raw) != 1) {
        return;
    }
    bool differ = false;
    for (const RAID_DISK_LIST* d = raw->pDiskList; d != nullptr; d = d->next) {
        pLive->members.emplace_back(d->szPath);
        RAID_SB_INFO sb{};
        if (TENVRAIDSuperblockGet(d->szPath, &sb) != 1 || sb.szUUID[0] == '\0') {
            continue;
        }
        if (pLive->uuid.empty()) {
            pLive->uuid = sb.szUUID;
        } else if (pLive->uuid != sb.szUUID) {
            differ = true;
        }
    }
    TENVRAIDInfoFree(raw);
    if (differ) {
        TLIBC_LOG_ERR("RAID %s: its members give different UUIDs", szPath);
        pLive->uuid.clear();
    }
}

bool ArrayIsRecorded(const RAID_INFO* pRecord, ArrayMembers* pLive)
{
    ReadArrayMembers(pRecord->szDevPath, pLive);
    if (pRecord->szUUID[0] == '\0' || SameId(pLive->uuid, pRecord->szUUID)) {
        return true;
    }
    if (!pLive->uuid.empty()) {
        TLIBC_LOG_ERR("RAID %s is not the recorded array %s: its UUID is %s", pRecord->szDevPath, pRecord->szUUID,
                      pLive->uuid.c_str());
    } else {
        TLIBC_LOG_ERR("RAID %s cannot be told to be the recorded array %s: no member confirms a UUID",
                      pRecord->szDevPath, pRecord->szUUID);
    }
    TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
    return false;
}

}  // namespace storage_ident
