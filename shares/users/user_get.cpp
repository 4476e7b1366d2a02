#include <cstdio>

#include "core/err.h"
#include "core/lock.h"
#include "core/unicode.h"
#include "users_internal.h"

namespace {

constexpr int kLockTimeoutSec = 5;

}  // namespace

int TENVUserGet(const char* szUserName, TENV_USER** ppUser)
{
    TLIBC_CHECK_ARG(((void*)0) != szUserName, -1);
    TLIBC_CHECK_ARG(((void*)0) != ppUser, -1);
    if (TENVUserNameTypeGet(szUserName) != TENV_USER_LOCAL) {
        return qvx::shares::NameServiceUserGet(szUserName, nullptr, ppUser);
    }
    char key[493];
    const int len = TLIBCUnicodeUTF8StrUpper(szUserName, key, sizeof(key));
    if (len < 0 || len >= static_cast<int>(sizeof(key))) {
        TLIBC_LOG_ERR("TLIBCUnicodeUTF8StrUpper failed, str=%s", szUserName);
        if (len >= 0) {
            TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        }
        return -1;
    }
    if (TLIBCFileLock(TLIBC_LOCK_PW | LOCK_SH | LOCK_NB, kLockTimeoutSec) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
        return -1;
    }
    int rc = -1;
    TENV_USER_DB* db = TENVUserDBOpen();
    if (db == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
    } else {
        rc = TENVUserDBGet(db, key, ppUser);
        TENVUserDBClose(db);
    }
    if (TLIBCFileUnlock(TLIBC_LOCK_PW) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_UNLOCK);
        return -1;
    }
    return rc;
}
