/*
 * Deletes a share by its upper-cased key and notes that key as taken out through this handle.
 */
#include "core/err.h"
#include "share_internal.h"

int TENVShareDBDelete(TENV_SHARE_DB* pDb, const char* szName)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != szName, -1);
    char key[qvx::shares::kShareKeySize];
    const int cbKey = qvx::shares::ShareKey(szName, key);
    if (cbKey < 0) {
        TLIBC_LOG_ERR("TLIBCUnicodeUTF8StrUpper [%s] failed.", szName);
        return -1;
    }
    if (TLIBCBdbDelete(pDb->pDb, key, cbKey) != 0) {
        return -1;
    }
    // The key is noted only after a successful delete, so a later dump of smb.conf accepts that
    // the section is gone.
    qvx::shares::NoteKeyTakenOut(pDb, key);
    return 0;
}
