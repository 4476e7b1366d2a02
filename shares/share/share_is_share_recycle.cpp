#include <cstring>
#include <string_view>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares/share.h"

namespace {

constexpr std::string_view kRecycle = "#recycle";

// "#recycle" as a whole path component at the start of rest.
bool RecycleAt(std::string_view rest)
{
    return rest.substr(0, kRecycle.size()) == kRecycle &&
           (rest.size() == kRecycle.size() || rest[kRecycle.size()] == '/');
}

// The rest of the path behind its n-th '/' ("" when it has fewer).
std::string_view AfterSlash(std::string_view rest, int n)
{
    for (int i = 0; i < n; i++) {
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            return {};
        }
        rest.remove_prefix(slash + 1);
    }
    return rest;
}

}  // namespace

int TENVShareIsShareRecycle(const char* szPath)
{
    if (szPath == nullptr || szPath[0] != '/' || szPath[1] == '\0') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return 0;
    }
    qvx::Malloced<TENV_SHARE> share;
    {
        TENV_SHARE* s = nullptr;
        const int rc = TENVShareGetByAttrStr(szPath, TENV_SHARE_ATTR_PATH, &s);
        share.reset(s);
        if (rc != 0) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            return 0;
        }
    }
    std::string_view rest(szPath + strlen(share->szPath));
    if (!rest.empty() && rest[0] == '/') {
        rest.remove_prefix(1);
    }
    if (RecycleAt(rest)) {
        return 1;
    }
    if (strncmp(share->szName, "homes", 5) != 0) {
        return 0;
    }
    // Domain users' homes lie one level deeper ("@DH-domain/x/user/#recycle").
    if (rest.substr(0, 4) == "@DH-" && RecycleAt(AfterSlash(rest, 3))) {
        return 1;
    }
    return RecycleAt(AfterSlash(rest, 1)) ? 1 : 0;
}
