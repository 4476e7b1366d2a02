/*
 * Decides whether an absolute path lies in a user's home inside the homes area and, when a home
 * can be read from it, describes that home in a result record. The path is split into at most six
 * components. The homes area is found either from the volume layout or from the "homes" share's
 * path, and the component after it is read as a local, domain or LDAP user. The call returns 1 for
 * a home in the area (with checkUser, one its user owns), 0 otherwise and -1 on error. The result
 * is filled whenever a home is read from the path, even when 0 is returned.
 */
#include <cstring>
#include <string>
#include <string_view>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "services/home.h"
#include "shares/share.h"

namespace {

// Paths this long or longer are refused.
constexpr size_t kMaxPath = 4095;
// Enough components for the deepest home: "/volumeUSB1/usbshare/homes"
// followed by "@DH-domain/number/user-suffix".
constexpr size_t kMaxParts = 6;

struct Parts {
    std::string_view part[kMaxParts];
    size_t count = 0;
};

// The first components of path; empty ones (doubled slashes) do not count.
Parts Split(std::string_view path)
{
    Parts p;
    size_t pos = 0;
    // Components past the sixth are ignored.
    while (p.count < kMaxParts && pos < path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        // Empty pieces are skipped: "/volume1//homes/alice" gives "volume1", "homes", "alice".
        if (slash > pos) {
            p.part[p.count++] = path.substr(pos, slash - pos);
        }
        pos = slash + 1;
    }
    return p;
}

// The empty text is not a number.
bool IsNumber(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

std::string Join(const Parts& p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out.append("/").append(p.part[i]);
    }
    return out;
}

enum class Area { kIn, kOut, kNoShare, kError };

// Where the homes area ends in the path (the index of the user's component)
// and whether the path lies in it.
Area HomesArea(const Parts& p, bool checkShare, size_t* userIndex)
{
    // Outside a volume only "/var/services/homes/<user>" counts. The caller guarantees at least
    // three components, so part[1] and part[2] exist.
    if (p.part[0].substr(0, 6) != "volume") {
        *userIndex = 3;
        return p.part[0] == "var" && p.part[1] == "services" && p.part[2] == "homes" ? Area::kIn : Area::kOut;
    }
    // "/volumeUSB1/usbshare/homes/x" puts the area at index 2 and the user at 3;
    // "/volume1/homes/alice" puts the area at 1 and the user at 2.
    const size_t areaIndex = p.part[0].substr(0, 9) == "volumeUSB" ? 2 : 1;
    *userIndex = areaIndex + 1;
    if (!checkShare) {
        return areaIndex < p.count && p.part[areaIndex] == "homes" ? Area::kIn : Area::kOut;
    }
    TENV_SHARE* share = nullptr;
    const int rc = TENVShareGet("homes", &share);
    // The path is copied out before the share record is freed.
    const std::string sharePath = rc == 0 ? share->szPath : "";
    TENVShareFree(share);
    if (rc != 0) {
        if (TLIBCErrGet() == TENV_ERR_NO_SHARE) {
            return Area::kNoShare;
        }
        TLIBC_LOG_ERR("TENVShareGet() failed! [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return Area::kError;
    }
    // The share's path must cover the path up to and including the area component, for example
    // "/volume1/homes".
    return areaIndex < p.count && qvx::Covers(sharePath, Join(p, areaIndex + 1)) ? Area::kIn : Area::kOut;
}

struct Home {
    int kind = 0;
    std::string user;
    std::string path;
};

// The user's component and those after it; false when they name no home.
bool HomeOf(const Parts& p, size_t i, Home* home)
{
    if (i >= p.count) {
        return false;
    }
    const std::string_view first = p.part[i];
    // "@DH-CORP/12/bob-1001" gives "CORP\bob" as a domain user; "@LH-srv/12/bob-1001" gives
    // "bob@srv" as an LDAP user.
    const bool domain = first.substr(0, 4) == "@DH-";
    if (!domain && first.substr(0, 4) != "@LH-") {
        home->kind = TENV_USER_LOCAL;
        home->user = first;
        // The home path is rebuilt under TENV_SERVICE_HOMES_PATH rather than the volume path that
        // was given.
        home->path = std::string(TENV_SERVICE_HOMES_PATH "/").append(first);
        return true;
    }
    // "@DH-domain/number/user-suffix", "@LH-server/number/user-suffix".
    const std::string_view where = first.substr(4);
    if (where.empty() || i + 2 >= p.count || !IsNumber(p.part[i + 1])) {
        return false;
    }
    const std::string_view last = p.part[i + 2];
    const size_t dash = last.rfind('-');
    // rfind keeps dashes inside the name: "a-b-7" gives user "a-b". A leading dash would leave an
    // empty user and is refused.
    if (dash == std::string_view::npos || dash == 0 || !IsNumber(last.substr(dash + 1))) {
        return false;
    }
    const std::string_view user = last.substr(0, dash);
    home->kind = domain ? TENV_USER_DOMAIN : TENV_USER_LDAP;
    if (domain) {
        home->user.append(where).append("\\").append(user);
    } else {
        home->user.append(user).append("@").append(where);
    }
    home->path = TENV_SERVICE_HOMES_PATH;
    home->path.append("/").append(first).append("/").append(p.part[i + 1]).append("/").append(last);
    return true;
}

int MakeResult(const Home& home, TENV_SERVICE_HOME_RESULT** ppResult)
{
    // The hash only carries the two strings into TENVServiceHomeCheckResultAlloc.
    qvx::SzHash hash(512);
    if (!hash || TLIBCSzHashSetValue(hash.addr(), "user name", home.user.c_str()) < 0 ||
        TLIBCSzHashSetValue(hash.addr(), "home path", home.path.c_str()) < 0) {
        TLIBC_LOG_ERR("Fail to allocate config hash![0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    // The allocation may move the caller's block, and *ppResult is updated to follow it.
    if (TENVServiceHomeCheckResultAlloc(ppResult, hash.get()) != 0) {
        TLIBC_LOG_ERR("Fail to allocate check result![0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

// With checkUser: 1 when the user exists and the home is theirs, 0 when
// not, -1.
int UserOwnsHome(TENV_SERVICE_HOME_RESULT* result)
{
    TENV_USER* user = nullptr;
    // The user record is freed even when the lookup fails. An unknown user gives 0, and any other
    // failure gives -1.
    if (TENVUserGet(result->szUserName, &user) != 0) {
        TENVUserFree(user);
        return TLIBCErrGet() == TENV_ERR_NO_USER ? 0 : -1;
    }
    // expired is set only for a user that was found.
    result->expired = TENVUserCheckExpired(user->expireDay);
    const bool owns = user->szHomeDir != nullptr && strcmp(user->szHomeDir, result->szHomePath) == 0;
    TENVUserFree(user);
    return owns ? 1 : 0;
}

}  // namespace

int TENVServiceHomePathCheck(const char* szPath, int checkShare, int checkUser, TENV_SERVICE_HOME_RESULT** ppResult)
{
    // Only absolute paths are accepted.
    TLIBC_CHECK_ARG(nullptr != szPath && '/' == szPath[0], -1);
    TLIBC_CHECK_ARG(nullptr != ppResult, -1);
    const size_t len = strnlen(szPath, kMaxPath);
    if (len >= kMaxPath) {
        TLIBC_LOG_ERR("Input length larget than TENV_MAXPATH! (errno=%m)");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // "/volume1/homes/alice/../bob" lies in bob's home, or anywhere at all:
    // a path that names a way up or the same place is no one's home.
    if (qvx::HasDotComponent(std::string_view(szPath, len))) {
        return 0;
    }
    const Parts parts = Split(std::string_view(szPath, len));
    // Fewer than three components cannot hold both an area and a user.
    if (parts.count < 3) {
        return 0;
    }
    size_t userIndex = 0;
    const Area area = HomesArea(parts, checkShare != 0, &userIndex);
    if (area == Area::kError) {
        return -1;
    }
    Home home;
    // With no homes share, nothing is a home, and that is not an error.
    if (area == Area::kNoShare || !HomeOf(parts, userIndex, &home)) {
        return 0;
    }
    if (MakeResult(home, ppResult) != 0) {
        return -1;
    }
    TENV_SERVICE_HOME_RESULT* result = *ppResult;
    result->checkShare = checkShare;
    result->checkUser = checkUser;
    result->kind = home.kind;
    result->homesEnabled = TENVServiceUserHomeIsEnabled(home.kind, nullptr);
    result->expired = 0;
    // Outside the area, or with checkShare while homes are off, the answer is 0 but the filled
    // result stays with the caller.
    if (area != Area::kIn || (checkShare != 0 && result->homesEnabled == 0)) {
        return 0;
    }
    return checkUser != 0 ? UserOwnsHome(result) : 1;
}
