#include <cstring>

#include "shares/nfs.h"
#include "storage/bios.h"

int TENVNfsRulePathSet(const char* szPath, TENV_NFS_RULE_LIST* pList)
{
    if (TENVNfsRuleSet(TENV_NFS_EXPORTS, szPath, pList) != 0) {
        return -1;
    }
    // The twin file serves shares of removable volumes and expansion units.
    bool twin =
        TENVEBoxIsSupported() || strncmp(szPath, "/volumeUSB", 10) == 0 || strncmp(szPath, "/volumeSATA", 11) == 0;
    if (twin && TENVNfsRuleSet(TENV_NFS_EXPORTS_MAP, szPath, pList) != 0) {
        return -1;
    }
    return 0;
}
