/*
 * Reads the first line of the PDC address file, cuts it at the first ':' or line end, and copies
 * it into szBuf, returning 1.
 */
#include <cstring>
#include <syslog.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares/win.h"

// szBuf has no size argument: it must hold at least 16 bytes, the most this copies.
int TENVWinGetPDCIP(char* szBuf)
{
    if (szBuf == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::File fp(fopen(TENV_WIN_PDC_IP_FILE, "re"));
    if (!fp) {
        TLIBC_LOG_ERR("open %s failed", TENV_WIN_PDC_IP_FILE);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    char line[256] = {};
    if (fgets(line, sizeof(line), fp.get()) == nullptr) {
        TLIBC_LOG_ERR("%s is empty", TENV_WIN_PDC_IP_FILE);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    line[strcspn(line, ":\r\n")] = '\0';
    // At most 15 characters, the longest dotted IPv4 address.
    if (strlen(line) >= 16) {
        TLIBC_LOG_ERR("address [%s] of %s is too long", line, TENV_WIN_PDC_IP_FILE);
        return TLIBC_ERR_SET(TENV_ERR_VALUE_TOO_LONG), -1;
    }
    memcpy(szBuf, line, strlen(line) + 1);
    return 1;
}
