// Whether the media indexer covers a path: the media shares, and in the
// users' homes only the personal photo and music folders of services that
// are on.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/conf.h"
#include "index_internal.h"
#include "qvx/raii.h"
#include "services/home.h"
#include "shares/index.h"
#include "shares/share.h"

namespace {

const char kPhotoConf[] = "/var/packages/PictureHall/etc/settings.conf";
const char kMusicConf[] = "/var/packages/SoundHall/etc/audio.conf";

bool On(const char* szFile, const char* szKey) { return TLIBCFileCheckKeyValue(szFile, szKey, "yes", 0) == 1; }

// The path lies in the folder of that name in its user's home.
bool InUserFolder(const char* szPath, const char* szFolder)
{
    TENV_SERVICE_HOME_RESULT* result = nullptr;
    // The check's result is freed before any return, whatever rc was.
    const int rc = TENVServiceHomePathCheck(szPath, 0, 0, &result);
    std::string home;
    char real[PATH_MAX];
    // The home is compared after realpath, so a link in the home path hides no match; any failure
    // leaves home empty and the answer false.
    if (rc == 1 && result != nullptr && realpath(result->szHomePath, real) != nullptr) {
        home = real;
    }
    TENVServiceHomeCheckResultFree(result);
    // The home must be followed by '/': "/volume1/homes/ann" does not match
    // "/volume1/homes/anna/photo", and the home folder itself is not inside.
    if (home.empty() || strncmp(szPath, home.c_str(), home.size()) != 0 || szPath[home.size()] != '/') {
        return false;
    }
    const char* rest = szPath + home.size() + 1;
    const size_t len = strlen(szFolder);
    // The folder compares without case and must be a whole component: for "photo",
    // ".../Photo/a.jpg" matches, ".../photos" does not.
    return strncasecmp(rest, szFolder, len) == 0 && (rest[len] == '/' || rest[len] == '\0');
}

// The path's second component ("/volume1/homes/..." -> "homes").
bool InHomesShare(std::string_view path)
{
    // Searching from 1 skips the leading slash: "/volume1/homes/x" gives slash 8 and second
    // "homes"; "/volume1" alone has no slash and is refused.
    const size_t slash = path.find('/', 1);
    if (path.substr(0, 7) != "/volume" || slash == std::string_view::npos) {
        return false;
    }
    std::string_view second = path.substr(slash + 1);
    second = second.substr(0, second.find('/'));
    return second.size() == 5 && strncasecmp(second.data(), "homes", 5) == 0;
}

}  // namespace

int INDEXIIsPathIndexed(const char* szPath, int* pInRecycle)
{
    if (szPath == nullptr) {
        return 0;
    }
    // The recycle state reaches the caller before any answer, so pInRecycle is set whatever the
    // path turns out to be.
    const int recycled = TENVShareIsShareRecycle(szPath);
    if (pInRecycle != nullptr) {
        *pInRecycle = recycled;
    }
    if (recycled == 1) {
        return 0;
    }
    // A path in a homes share is decided by the personal services alone, never by the share's
    // media-index flag.
    if (InHomesShare(szPath)) {
        // The setting is read first, so a home lookup runs only for a service that is on.
        return (On(kPhotoConf, "runpersonalpicturehall") && InUserFolder(szPath, "photo")) ||
                       (On(kMusicConf, "enable_personal_library") && InUserFolder(szPath, "music"))
                   ? 1
                   : 0;
    }
    qvx::Malloced<TENV_SHARE> share;
    TENV_SHARE* s = nullptr;
    // The flag is read only when rc is 0; the short circuit keeps share from being used after a
    // failed lookup.
    const int rc = TENVShareGetByAttrStr(szPath, TENV_SHARE_ATTR_PATH, &s);
    share.reset(s);
    return rc == 0 && (share->flags & TENV_SHARE_FLAG_MEDIAINDEX) != 0 ? 1 : 0;
}
