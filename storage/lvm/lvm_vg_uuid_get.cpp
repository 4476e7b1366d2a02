#include <string>
#include <string_view>

#include "core/err.h"
#include "core/info.h"
#include "lvm_internal.h"
#include "storage/lvm.h"

namespace storage_lvm {

int VGUUIDGet(const char* szVGPath, std::string* pUUID)
{
    constexpr std::string_view kDev = "/dev/";
    const std::string_view path(szVGPath);
    if (path.substr(0, kDev.size()) != kDev) {
        return 0;
    }
    if (!TLIBCConfSupportRaid()) {
        return 0;
    }
    const std::string_view name = path.substr(kDev.size());
    int found = 0;
    bool ran = ReadLines(kGroupListCommand, [&](std::string_view line) {
        std::string_view f[2];
        int n = 0;
        ForEachToken(line, " \t|", [&](std::string_view t) {
            if (n < 2) {
                f[n] = t;
            }
            ++n;
        });
        if (found != 0 || n < 2 || f[0] != name) {
            return;
        }
        pUUID->assign(f[1]);
        found = 1;
    });
    if (!ran) {
        TLIBC_LOG_ERR("Failed to do '%s'", kGroupListCommand);
        return -1;
    }
    return found;
}

}  // namespace storage_lvm
