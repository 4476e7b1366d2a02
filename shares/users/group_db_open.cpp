/*
 * Describes the group cache's three tables and their source files in one DbSetSpec, and each entry
 * point hands that spec to the shared DbSet routines, with TENVGroupDBBuild as the rebuild step.
 */
#include <cstddef>

#include "core/err.h"
#include "users_internal.h"

namespace qvx::shares {

// Open and check order: name, id, desc; the check reads the deprecated marks
// in the order name, desc, id, and the rebuild renames name, desc, id.
const DbSetSpec kGroupDbSet = {
    TENV_GROUP_DB_PREFIX,
    "group",
    sizeof(TENV_GROUP_DB),
    3,
    {
        {".name.3211", offsetof(TENV_GROUP_DB, pName), 0, 0644},
        {".id.3211", offsetof(TENV_GROUP_DB, pId), 1, 0644},
        {".desc.3211", offsetof(TENV_GROUP_DB, pDesc), 0, 0644},
    },
    {0, 2, 1},
    {0, 2, 1},
    {
        {"/etc/group", offsetof(TENV_GROUP_DB, pName)},
        {"/etc/group_desc", offsetof(TENV_GROUP_DB, pDesc)},
        {"/etc/group", offsetof(TENV_GROUP_DB, pId)},
    },
    3,
    [](void* h) { return TENVGroupDBBuild(static_cast<TENV_GROUP_DB*>(h)); },
    false,
    nullptr,
    "TENVGroupDB",
};

}  // namespace qvx::shares

using qvx::shares::kGroupDbSet;

// The set routine's untyped result is cast to the group handle.
TENV_GROUP_DB* TENVGroupDBOpen(void) { return static_cast<TENV_GROUP_DB*>(qvx::shares::DbSetOpen(kGroupDbSet)); }

void TENVGroupDBClose(TENV_GROUP_DB* pDb) { qvx::shares::DbSetClose(kGroupDbSet, pDb); }

// Both prefix-taking openers check their arguments, then pass ppDb to the set routine as a generic
// handle address.
int GROUPIDBFilesOpen(TENV_GROUP_DB** ppDb, const char* szPrefix)
{
    TLIBC_CHECK_ARG(nullptr != ppDb && nullptr != szPrefix, -1);
    return qvx::shares::DbSetFilesOpen(kGroupDbSet, reinterpret_cast<void**>(ppDb), szPrefix);
}

int TENVGroupDBOpenFile(TENV_GROUP_DB** ppDb, const char* szPrefix)
{
    TLIBC_CHECK_ARG(nullptr != ppDb && nullptr != szPrefix, -1);
    return qvx::shares::DbSetOpenFile(kGroupDbSet, reinterpret_cast<void**>(ppDb), szPrefix);
}

// ppDb must already hold an open set; its address is passed so the routine works on the caller's
// handle.
int TENVGroupDBCheckAndRebuild(TENV_GROUP_DB** ppDb)
{
    TLIBC_CHECK_ARG(nullptr != ppDb && nullptr != *ppDb, -1);
    return qvx::shares::DbSetCheckAndRebuild(kGroupDbSet, reinterpret_cast<void**>(ppDb));
}

int TENVGroupDBRebuild(void) { return qvx::shares::DbSetRebuild(kGroupDbSet); }
