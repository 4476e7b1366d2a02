#include <cstring>

#include "core/err.h"
#include "nfs_internal.h"
#include "qvx/file_lock.h"
#include "shares/nfs.h"
#include "shares_internal.h"

int TENVNfsRuleChangePath(const char* szFile, const char* szOldPath, const char* szNewPath)
{
    // The old path only selects entries; the new one is exported from now on.
    if (!qvx::shares::IsVolumePath(szOldPath) || !qvx::shares::PathOnVolume(szNewPath) ||
        strlen(szNewPath) >= TENV_NFS_PATH_MAX) {
        TLIBC_LOG_ERR("Bad Parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The rules read are written at the new path in the same hold.
    const qvx::FileLockHold hold(qvx::shares::kExportsLock, qvx::shares::kExportsLockSeconds);
    if (!hold.ok()) {
        TLIBC_LOG_ERR("Cannot lock %s", szFile);
        return -1;
    }
    TENV_NFS_RULE_LIST* pList = nullptr;
    int rc = TENVNfsRuleGet(szFile, szOldPath, &pList);
    if (rc < 0) {
        TLIBC_LOG_ERR("Failed to get NFS rule by %s", szOldPath);
        return -1;
    }
    if (rc == 0) {
        return 0;
    }
    strcpy(pList->szPath, szNewPath);
    rc = TENVNfsRulePathSet(szOldPath, pList);
    if (rc != 0) {
        TLIBC_LOG_ERR("Failed to set path NFS rule from %s to %s", szOldPath, szNewPath);
    }
    TENVNfsRuleFree(pList);
    return rc;
}
