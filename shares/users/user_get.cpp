#include <cstdio>

#include "core/err.h"
#include "core/lock.h"
#include "core/unicode.h"
#include "qvx/name_case.h"
#include "users_internal.h"

namespace {

constexpr int kLockTimeoutSec = 5;

// Whether the account the cache holds under the name's key is the one
// asked for, in whatever letter case it is written. Another name that only
// upper-cases alike ("admın" with a dotless i for "admin") is another
// account, which the cache does not hold: it is not found, never answered
// with the holder of the key.
bool SameAccount(TENV_USER_DB* db, const char* szUserName, const char* key, int len)
{
    char stored[493];
    if (TENVUserDBCheckExists(db, key, len, stored, sizeof(stored)) == 1 && !qvx::SameNameAnyCase(szUserName, stored)) {
        TLIBC_ERR_SET(TENV_ERR_NO_USER);
        return false;
    }
    return true;
}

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
        rc = SameAccount(db, szUserName, key, len) ? TENVUserDBGet(db, key, ppUser) : -1;
        TENVUserDBClose(db);
    }
    if (TLIBCFileUnlock(TLIBC_LOCK_PW) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_UNLOCK);
        return -1;
    }
    return rc;
}
