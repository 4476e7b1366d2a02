#include <climits>
#include <string_view>

#include "core/err.h"
#include "storage/volume_path.h"
#include "storage_log.h"

namespace {

// The value of the decimal digits at the front of s (0 when there are none);
// s is left after them. False when the number does not fit.
bool LeadingNumber(std::string_view& s, int32_t* value)
{
    long long n = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        n = n * 10 + (s[i] - '0');
        if (n > INT32_MAX) {
            return false;
        }
    }
    s.remove_prefix(i);
    *value = static_cast<int32_t>(n);
    return true;
}

struct Prefix {
    std::string_view text;
    VOL_TYPE type;
    bool digitsEndPath;  // the digits must end at "/" or at the end of the path
};

// Longer prefixes first: "/volume" starts all of them.
constexpr Prefix kPrefixes[] = {
    {"/volumeX", VOL_TYPE_INTERNAL_X, true},
    {"/volumeUSB", VOL_TYPE_USB, false},
    {"/volumeSATA", VOL_TYPE_SATA, false},
    {"/volume", VOL_TYPE_INTERNAL, true},
};

}  // namespace

int TENVVolumePathTypeGet(const char* szPath, VOL_NUM_INFO* pInfo)
{
    TLIBC_CHECK_ARG(szPath != nullptr, -1);
    TLIBC_CHECK_ARG(pInfo != nullptr, -1);

    std::string_view path(szPath);
    for (const Prefix& p : kPrefixes) {
        if (path.substr(0, p.text.size()) != p.text) {
            continue;
        }
        std::string_view rest = path.substr(p.text.size());
        int32_t num = 0;
        if (!LeadingNumber(rest, &num) || (p.digitsEndPath && !rest.empty() && rest[0] != '/')) {
            break;
        }
        pInfo->volNum = num;
        pInfo->volType = p.type;
        return 1;
    }
    TENV_LOG_DEBUG("NOT supported volume path: %s", szPath);
    return 0;
}
