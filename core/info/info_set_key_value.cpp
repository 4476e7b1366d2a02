/*
 * Writes one key into the info file while holding the info lock exclusively, trying without
 * blocking for up to 5 seconds.
 */
#include "core/conf.h"
#include "core/err.h"

int TLIBCINFOSetKeyValue(const char* szKey, const char* szValue)
{
    TLIBC_CHECK_ARG(szKey != nullptr && szValue != nullptr, -1);
    if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB, 5) != 0) {
        TLIBC_LOG_ERR("TLIBCFileLock(lock_tenvinfo) failed [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    int written = TLIBCFileSetKeyValue(TLIBC_INFO_FILE, szKey, szValue, "%s=\"%s\"\n");
    int unlocked = TLIBCFileUnlock(TLIBC_LOCK_TENVINFO);
    // Success needs both a write result of exactly 1 and a clean unlock.
    return written == 1 && unlocked == 0 ? 0 : -1;
}
