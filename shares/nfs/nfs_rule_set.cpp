/*
 * Both calls rewrite one path's entries in the exports file; a null list deletes them.
 */
#include "shares/nfs.h"

int TENVNfsRuleSet(const char* szFile, const char* szPath, TENV_NFS_RULE_LIST* pList)
{
    return NFSIExportsUpdate(szFile, szPath, pList);
}

int TENVNfsRuleDelete(const char* szFile, const char* szPath) { return NFSIExportsUpdate(szFile, szPath, nullptr); }
