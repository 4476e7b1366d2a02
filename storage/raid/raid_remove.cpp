#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>
#include <vector>

#include "core/err.h"
#include "dev_ident.h"
#include "storage/raid.h"
#include "tool_run.h"

namespace {

// The partitions "/proc/partitions" lists: the last field of each line the
// grep gives, only when it is a disk partition name ("sd...").
std::vector<std::string> SdPartitions()
{
    std::vector<std::string> names;
    storage_tool::ToolLines({"/bin/grep", "sd", "/proc/partitions"}, [&](std::string_view line) {
        size_t end = line.find_last_not_of(" \t");
        if (end == std::string_view::npos) {
            return;
        }
        size_t begin = line.find_last_of(" \t", end);
        size_t start = begin == std::string_view::npos ? 0 : begin + 1;
        std::string_view last = line.substr(start, end + 1 - start);
        if (last.substr(0, 2) == "sd") {
            names.emplace_back(last);
        }
    });
    return names;
}

// Wipes dev's superblock; the callers have made sure it is no member of a
// running array (each such check reads the arrays' member lists).
int ZeroSuperblock(const char* szDev)
{
    if (!storage_tool::ToolRun({"/sbin/mdadm", "--zero-superblock", szDev})) {
        TLIBC_LOG_ERR("Failed to zero RAID superblock '%s'", szDev);
        return -1;
    }
    return 0;
}

}  // namespace

int TENVRAIDSuperblockZero(const char* szDev)
{
    TLIBC_CHECK_ARG(storage_tool::IsPathOperand(szDev), -1);
    // A running array's member (the system's among them) carries the
    // superblock that array is assembled from at the next boot.
    if (storage_ident::IsRunningArrayMember(szDev)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    return ZeroSuperblock(szDev);
}

int TENVRAIDCleanSuperblock(const RAID_INFO* pInfo, const char* szUUID)
{
    // An empty UUID names no array: it would match every partition whose
    // superblock reads without one.
    TLIBC_CHECK_ARG(pInfo != nullptr && szUUID != nullptr && szUUID[0] != '\0', -1);
    for (const std::string& name : SdPartitions()) {
        char dev[128];
        int n = snprintf(dev, sizeof dev, "/dev/%s", name.c_str());
        if (n < 0 || n >= static_cast<int>(sizeof dev)) {
            continue;  // no partition of ours has such a name
        }
        RAID_SB_INFO sb{};
        if (TENVRAIDSuperblockGet(dev, &sb) != 1 || !storage_ident::SameId(sb.szUUID, szUUID)) {
            continue;
        }
        // The UUID is no proof the partition is this array's: the halves of
        // one mirror assembled apart, or a cloned disk (one the system runs
        // from too), carry it on another running array's members. The array
        // being removed is stopped by now, so its own members are none.
        if (storage_ident::IsRunningArrayMember(dev)) {
            TLIBC_LOG_ERR("RAID superblock of '%s' is kept: it belongs to a running array", dev);
            continue;
        }
        if (ZeroSuperblock(dev) != 0) {
            TLIBC_LOG_ERR("Failed to clean suerblock of '%s'", dev);
            return -1;
        }
        syslog(LOG_INFO, "%s:%d [Info] Clean RAID superblock on '%s'", __FILE_NAME__, __LINE__, dev);
    }
    return 0;
}

int TENVRAIDRemove(const RAID_INFO* pInfo)
{
    if (pInfo == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The system and the swap arrays are never removed: the appliance runs
    // on them. TENVRAIDStop refuses them too, but only after the UUID read
    // below has run mdadm on a member of theirs.
    if (storage_ident::IsSystemArray(pInfo->szDevPath)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // A record of a stored map names the array by number, and another array
    // may have that number now: it is neither stopped nor wiped for the
    // record. A UUID that reads empty (a member's superblock cut short)
    // names no partition: the array is stopped and nothing is wiped.
    std::string uuid;
    if (!storage_ident::ArrayIsRecorded(pInfo, &uuid)) {
        return -1;
    }
    if (TENVRAIDStop(pInfo->szDevPath) != 0) {
        return -1;
    }
    if (!uuid.empty()) {
        syslog(LOG_INFO, "%s:%d [Info] clean RAID superblock of %s", __FILE_NAME__, __LINE__, pInfo->szDevPath);
        TENVRAIDCleanSuperblock(pInfo, uuid.c_str());
    }
    return 0;
}
