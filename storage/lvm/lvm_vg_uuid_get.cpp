/*
 * Collects the UUIDs of every listed group that carries a given name, and takes the first of them
 * as the group's UUID. A path outside /dev, or a build without RAID support, is no error and gives
 * an empty list; only a failed listing is.
 */
#include <string>
#include <string_view>
#include <vector>

#include "core/err.h"
#include "core/info.h"
#include "lvm_internal.h"
#include "storage/lvm.h"

namespace storage_lvm {

bool GroupUUIDs(const char* szVGPath, std::vector<std::string>* pUUIDs)
{
    constexpr std::string_view kDev = "/dev/";
    const std::string_view path(szVGPath);
    if (path.substr(0, kDev.size()) != kDev || !TLIBCConfSupportRaid()) {
        return true;
    }
    const std::string_view name = path.substr(kDev.size());
    bool ran = ReadLines(kGroupListCommand, [&](std::string_view line) {
        std::string_view f[2];
        int n = 0;
        ForEachToken(line, " \t|", [&](std::string_view t) {
            if (n < 2) {
                f[n] = t;
            }
            ++n;
        });
        // A name may be carried by more than one group, so every match is kept: two groups named
        // vg1 give two UUIDs.
        if (n >= 2 && f[0] == name) {
            pUUIDs->emplace_back(f[1]);
        }
    });
    if (!ran) {
        TLIBC_LOG_ERR("Failed to do '%s'", kGroupListCommand);
    }
    return ran;
}

int VGUUIDGet(const char* szVGPath, std::string* pUUID)
{
    std::vector<std::string> uuids;
    if (!GroupUUIDs(szVGPath, &uuids)) {
        return -1;
    }
    if (uuids.empty()) {
        return 0;
    }
    *pUUID = uuids.front();
    return 1;
}

}  // namespace storage_lvm
