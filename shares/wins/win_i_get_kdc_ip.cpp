/*
 * Joins the lines of the KDC address file, which TENVWinISearchLDAP writes, into a comma-separated
 * list in szBuf. It returns 1 when at least one line went in.
 */
#include <cstring>
#include <string_view>
#include <syslog.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares/win.h"

int TENVWinIGetKDCIP(char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szBuf != nullptr && cbBuf > 0, -1);
    qvx::File fp(fopen(TENV_WIN_KDC_IP_FILE, "re"));
    if (!fp) {
        syslog(LOG_ERR, "%s(%d) open %s failed", "TENVWinIGetKDCIP", __LINE__, TENV_WIN_KDC_IP_FILE);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    // Zeroed first, so the list is terminated however much is copied.
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    size_t used = 0;
    bool any = false;
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&buf, &cap, fp.get())) >= 0) {
        std::string_view line(buf, static_cast<size_t>(n));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        // Only whole addresses go in: the first that does not fit ends the list.
        size_t need = (any ? 1 : 0) + line.size();
        if (used + need >= static_cast<size_t>(cbBuf)) {
            break;
        }
        if (any) {
            szBuf[used++] = ',';
        }
        memcpy(szBuf + used, line.data(), line.size());
        used += line.size();
        any = true;
    }
    // getline's buffer is freed whether the loop ended at end of file or at the size limit.
    free(buf);
    return any ? 1 : -1;
}
