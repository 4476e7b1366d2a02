#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>
#include <vector>

#include "core/err.h"
#include "dev_ident.h"
#include "raid/raid_wipe.h"
#include "storage/raid.h"
#include "tool_run.h"

namespace {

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
    return storage_raid::CleanSuperblocks({}, szUUID, nullptr);
}

int TENVRAIDRemove(const RAID_INFO* pInfo)
{
    if (pInfo == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The system and the swap arrays are never removed: the appliance runs
    // on them. TENVRAIDStop refuses them too, but only after the member
    // reads below have run mdadm on members of theirs.
    if (storage_ident::IsSystemArray(pInfo->szDevPath)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // A record of a stored map names the array by number, and another array
    // may have that number now: it is neither stopped nor wiped for the
    // record. The array's members are the ones the kernel lists now; its
    // UUID is the one they confirm, never one member's answer alone (a
    // damaged answer may give another array's).
    storage_ident::ArrayMembers live;
    if (!storage_ident::ArrayIsRecorded(pInfo, &live)) {
        return -1;
    }
    if (TENVRAIDStop(pInfo->szDevPath) != 0) {
        return -1;
    }
    if (live.uuid.empty()) {
        TLIBC_LOG_ERR("RAID %s: no UUID confirmed by its members; only their own superblocks are wiped",
                      pInfo->szDevPath);
    }
    syslog(LOG_INFO, "%s:%d [Info] clean RAID superblock of %s", __FILE_NAME__, __LINE__, pInfo->szDevPath);
    storage_raid::CleanSuperblocks(live.members, live.uuid.empty() ? nullptr : live.uuid.c_str(), nullptr);
    return 0;
}

namespace storage_raid {

std::vector<std::string> SdPartitions()
{
    // The last field of each line the grep gives, only when it is a disk or
    // partition name ("sd...").
    std::vector<std::string> names;
    storage_tool::ToolLines({"/bin/grep", "sd", "/proc/partitions"}, [&](std::string_view line) {
        size_t end = line.find_last_not_of(" \t");
        if (end == std::string_view::npos) {
            return;
        }
        size_t begin = line.find_last_of(" \t", end);
        size_t start = begin == std::string_view::npos ? 0 : begin + 1;
        std::string_view last = line.substr(start, end + 1 - start);
        // No partition of the appliance has a name that long.
        if (last.substr(0, 2) == "sd" && last.size() < 120) {
            names.push_back("/dev/" + std::string(last));
        }
    });
    return names;
}

int CleanSuperblocks(const std::vector<std::string>& members, const char* szUUID, std::vector<std::string>* pWiped)
{
    for (const std::string& dev : SdPartitions()) {
        const bool member = std::any_of(members.begin(), members.end(),
                                        [&](const std::string& m) { return storage_ident::SameDevice(dev, m); });
        RAID_SB_INFO sb{};
        const int got = TENVRAIDSuperblockGet(dev.c_str(), &sb);
        // A member goes by its device, whatever its answer says (a damaged
        // one gives no UUID, or another's); any other partition only by its
        // whole UUID.
        const bool ofUUID = got == 1 && szUUID != nullptr && storage_ident::SameId(sb.szUUID, szUUID);
        if (!ofUUID && !(member && got != 0)) {
            continue;
        }
        // The UUID is no proof the partition is this array's: the halves of
        // one mirror assembled apart, or a cloned disk (one the system runs
        // from too), carry it on another running array's members. The array
        // being removed is stopped by now, so its own members are none.
        if (storage_ident::IsRunningArrayMember(dev)) {
            TLIBC_LOG_ERR("RAID superblock of '%s' is kept: it belongs to a running array", dev.c_str());
            continue;
        }
        if (ZeroSuperblock(dev.c_str()) != 0) {
            TLIBC_LOG_ERR("Failed to clean suerblock of '%s'", dev.c_str());
            return -1;
        }
        syslog(LOG_INFO, "%s:%d [Info] Clean RAID superblock on '%s'", __FILE_NAME__, __LINE__, dev.c_str());
        if (pWiped != nullptr) {
            pWiped->push_back(dev);
        }
    }
    return 0;
}

}  // namespace storage_raid
