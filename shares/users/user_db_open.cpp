#include <cstddef>

#include "core/err.h"
#include "users_internal.h"

namespace qvx::shares {

// Open, check and rename order: name, misc, shadow, smb, uid, appprivilege;
// the check reads the deprecated marks in the order name, misc, shadow,
// appprivilege, uid, smb. The password hashes (shadow, smb) stay private.
const DbSetSpec kUserDbSet = {
    TENV_USER_DB_PREFIX,
    "user",
    sizeof(TENV_USER_DB),
    6,
    {
        {".name.3211", offsetof(TENV_USER_DB, pName), 0, 0644},
        {".misc.3211", offsetof(TENV_USER_DB, pMisc), 0, 0644},
        {".shadow.3211", offsetof(TENV_USER_DB, pShadow), 0, 0600},
        {".smb.3211", offsetof(TENV_USER_DB, pSmb), 0, 0600},
        {".uid.3211", offsetof(TENV_USER_DB, pUid), 1, 0644},
        {".appprivilege.3211", offsetof(TENV_USER_DB, pAppPrivilege), 0, 0644},
    },
    {0, 1, 2, 5, 4, 3},
    {0, 1, 2, 3, 4, 5},
    {
        {"/etc/passwd", offsetof(TENV_USER_DB, pName)},
        {"/etc/tenvuser.conf", offsetof(TENV_USER_DB, pMisc)},
        {"/etc/shadow", offsetof(TENV_USER_DB, pShadow)},
        {"/etc/tenvappprivilege.conf", offsetof(TENV_USER_DB, pAppPrivilege)},
        // The lookups by uid read this table alone.
        {"/etc/passwd", offsetof(TENV_USER_DB, pUid)},
    },
    5,
    [](void* h) { return TENVUserDBBuild(static_cast<TENV_USER_DB*>(h)); },
    true,
    nullptr,
    "TENVUserDB",
};

}  // namespace qvx::shares

using qvx::shares::kUserDbSet;

TENV_USER_DB* TENVUserDBOpen(void) { return static_cast<TENV_USER_DB*>(qvx::shares::DbSetOpen(kUserDbSet)); }

void TENVUserDBClose(TENV_USER_DB* pDb) { qvx::shares::DbSetClose(kUserDbSet, pDb); }

int USERIDBFilesOpen(TENV_USER_DB** ppDb, const char* szPrefix)
{
    TLIBC_CHECK_ARG(nullptr != ppDb && nullptr != szPrefix, -1);
    return qvx::shares::DbSetFilesOpen(kUserDbSet, reinterpret_cast<void**>(ppDb), szPrefix);
}

int TENVUserDBOpenFile(TENV_USER_DB** ppDb, const char* szPrefix)
{
    TLIBC_CHECK_ARG(nullptr != ppDb && nullptr != szPrefix, -1);
    return qvx::shares::DbSetOpenFile(kUserDbSet, reinterpret_cast<void**>(ppDb), szPrefix);
}

int TENVUserDBCheckAndRebuild(TENV_USER_DB** ppDb)
{
    TLIBC_CHECK_ARG(nullptr != ppDb && nullptr != *ppDb, -1);
    return qvx::shares::DbSetCheckAndRebuild(kUserDbSet, reinterpret_cast<void**>(ppDb));
}

int TENVUserDBRebuild(void) { return qvx::shares::DbSetRebuild(kUserDbSet); }
