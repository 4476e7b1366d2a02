// The volume root below which a share path's staging folder lies.
#include <cstring>
#include <syslog.h>

#include "core/err.h"
#include "core/info.h"
#include "shares/share_move.h"

int SHAREIMoveVolRootGet(const char* szPath, char* szBuf, size_t cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szPath && nullptr != szBuf && 0 < cbBuf, -1);
    // On models with USB volumes a USB or eSATA share lies inside the
    // volume's share folder, one level deeper than an internal one. An
    // internal share keeps its volume root there too: its staging folder
    // must not lie inside the share's own new path.
    const bool external = strncmp(szPath, "/volumeUSB", 10) == 0 || strncmp(szPath, "/volumeSATA", 11) == 0;
    const int depth = external && TLIBCConfKeyIsYes("support_usb_volume") == 1 ? 2 : 1;
    const char* end = szPath;
    for (int i = 0; i < depth && end != nullptr; ++i) {
        end = strchr(end + 1, '/');
    }
    if (szPath[0] == '\0' || end == nullptr) {
        TLIBC_LOG_ERR("Bad parameters: %s", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    const size_t len = static_cast<size_t>(end - szPath);
    if (len >= cbBuf) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    memcpy(szBuf, szPath, len);
    szBuf[len] = '\0';
    return 0;
}
