#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/err.h"
#include "services/service.h"

namespace {

// The folder holding path ("/" for a top-level name).
std::string Parent(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Put(const std::string& text, char* buf, int size)
{
    if (text.size() + 1 > static_cast<size_t>(size)) {
        TLIBC_LOG_ERR("%s does not fit in %d bytes", text.c_str(), size);
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), false;
    }
    memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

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
    if (!Put(folder, szFolder, cbFolder) || !Put(vol, szVol, cbVol)) {
        return -1;
    }
    return TENVShareCheckFolderState(szFolder) > 0 ? 1 : 0;
}
