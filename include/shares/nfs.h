// NFS export rules of shared folders: "/etc/exports", which the NFS server
// reads, and its twin "/etc/exports_map" for shares of USB and eSATA volumes
// (or on models with expansion units). Entries are read through the
// appliance's exports library (shares/exportent.h) and written here in the
// exports syntax.
#pragma once

#include <cstdint>

#include "shares/err.h"
#include "shares/exportent.h"

#define TENV_NFS_EXPORTS "/etc/exports"
#define TENV_NFS_EXPORTS_MAP "/etc/exports_map"
#define TENV_NFS_PATH_MAX 508
#define TENV_NFS_HOST_MAX 1024

// Root squashing of a client rule.
enum : int32_t {
    TENV_NFS_SQUASH_NONE = 0,
    TENV_NFS_SQUASH_ROOT_1024 = 1,  // root becomes uid 1024, gid 100
    TENV_NFS_SQUASH_ROOT_1025 = 2,  // root becomes uid 1025, gid 100
};

// One client of a path; one heap block each.
struct NfsClientRule {
    char szHost[TENV_NFS_HOST_MAX];  // host name, address, network or "*"
    int32_t bWritable;
    int32_t squash;
    int32_t bSync;
    NfsClientRule* pNext;
};

// The rules of one path.
struct TENV_NFS_RULE_LIST {
    char szPath[TENV_NFS_PATH_MAX];
    NfsClientRule* pClients;
};

// The entries of exactly szPath in szFile, as a new list in reverse file
// order: 1 with the list, 0 when there are none, -1.
int TENVNfsRuleGet(const char* szFile, const char* szPath, TENV_NFS_RULE_LIST** ppList);
void TENVNfsRuleFree(TENV_NFS_RULE_LIST* pList);
// Replaces the entries of szPath (any letter case) by the list's (none when
// pList is NULL); 0 or -1.
int TENVNfsRuleSet(const char* szFile, const char* szPath, TENV_NFS_RULE_LIST* pList);
int TENVNfsRuleDelete(const char* szFile, const char* szPath);
// TENVNfsRuleSet on "/etc/exports", then on "/etc/exports_map" where that
// twin is kept; 0 or -1.
int TENVNfsRulePathSet(const char* szPath, TENV_NFS_RULE_LIST* pList);
// Moves the rules of szOldPath in szFile to szNewPath, in place of the old
// entries; 0 or -1.
int TENVNfsRuleChangePath(const char* szFile, const char* szOldPath, const char* szNewPath);
// Loads the exports library (lazily) and its three calls; 0 or -1.
int TENVNfsDlOpenFunc(NfsSetExportEntFn* pSet, NfsGetExportEntFn* pGet, NfsEndExportEntFn* pEnd);
void TENVNfsDlClose(void);
// Rewrites szFile: every entry of another path copied, then the list's path
// and clauses; 0 or -1.
int NFSIExportsUpdate(const char* szFile, const char* szPath, TENV_NFS_RULE_LIST* pList);
