#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "core/lock.h"
#include "users_internal.h"

namespace {

constexpr int kLockTimeoutSec = 5;

// The local user of a uid from the cache: 0, 1 when the cache cannot answer
// (absent, not a local name, any failure), -1 when the lock is not released.
int FromCache(unsigned uid, TENV_USER** ppUser)
{
    if (TLIBCFileLock(TLIBC_LOCK_PW | LOCK_SH | LOCK_NB, kLockTimeoutSec) != 0) {
        return 1;
    }
    int rc = 1;
    if (TENV_USER_DB* db = TENVUserDBOpen(); db != nullptr) {
        char key[17];
        snprintf(key, sizeof(key), "%016u", uid);
        void* data = nullptr;
        size_t cb = 0;
        if (TLIBCBdbGet(db->pUid, key, sizeof(key), &data, &cb) == 0) {
            const std::string name(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), cb));
            if (TENVUserNameTypeGet(name.c_str()) == TENV_USER_LOCAL && TENVUserDBGet(db, name.c_str(), ppUser) == 0) {
                rc = 0;
            }
        }
        TLIBCBdbFree(data);
        TENVUserDBClose(db);
    }
    if (TLIBCFileUnlock(TLIBC_LOCK_PW) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_UNLOCK);
        return -1;
    }
    return rc;
}

}  // namespace

int TENVUserGetByUid(unsigned uid, TENV_USER** ppUser)
{
    TLIBC_CHECK_ARG(((void*)0) != ppUser, -1);
    const int rc = FromCache(uid, ppUser);
    if (rc <= 0) {
        return rc;
    }
    return qvx::shares::NameServiceUserGet(nullptr, &uid, ppUser);
}
