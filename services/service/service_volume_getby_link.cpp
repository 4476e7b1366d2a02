#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "service_volume_internal.h"

using qvx::services::Parent;
using qvx::services::PutPath;

int TENVServiceVolumeGetByLink(const char* szLink, char* szFolder, int cbFolder, char* szVol, int cbVol)
{
    TLIBC_CHECK_ARG(szLink != nullptr && szFolder != nullptr && szVol != nullptr, -1);
    TLIBC_CHECK_ARG(cbFolder > 0 && cbVol > 0, -1);
    char value[4096];
    ssize_t n = readlink(szLink, value, sizeof(value) - 1);
    if (n < 0 && errno == ENOENT) {
        return 0;
    }
    if (n < 0) {
        syslog(LOG_ERR, "%s(%d)szLinkPath = %s ,link value = %s , errno=%m", __func__, __LINE__, szLink, "");
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    value[n] = '\0';
    std::string folder(value);
    // A database folder lies one level deeper, in the volume's "@database".
    std::string vol = Parent(folder);
    size_t slash = vol.rfind('/');
    if (slash != std::string::npos && vol.compare(slash + 1, std::string::npos, "@database") == 0) {
        vol = Parent(vol);
    }
    if (!PutPath(folder, szFolder, cbFolder) || !PutPath(vol, szVol, cbVol)) {
        return -1;
    }
    // The folder counts only as a real folder below the volume it names,
    // looked at without following a link: a user who writes the volume's
    // root (a USB share's) may have put a link at its name, and the service
    // would count as linked to wherever that leads, and be moved from there.
    return qvx::ReachBelow(vol, folder) == qvx::Reach::kDir ? 1 : 0;
}
