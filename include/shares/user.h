// Accounts: the user record, lookups by name and by uid, and the user and
// group caches under /tmp (whole sets of key/value database files rebuilt
// from "/etc/passwd", "/etc/shadow", "/etc/group" and the appliance's own
// account files, replaced by renames and marked deprecated once replaced).
#pragma once

#include <cstdio>

#include "core/bdb.h"
#include "shares/err.h"

// One user in one heap block: this header, then the given strings packed in
// field order; an absent string points at the block's last byte (a NUL).
struct TENV_USER {
    char* szName;
    char* szPasswd;
    unsigned uid;
    unsigned gid;
    char* szGecos;
    char* szHomeDir;
    char* szShell;
    int expireDay;            // shadow expiry day, -1 for none
    int bPasswdChangeLocked;  // 1: the user may not change the password
    char* szMisc;             // the "/etc/tenvuser.conf" line after its second field
    int nameKind;             // 1 local, 2 domain, 8 LDAP
    int miscValue;            // the second "/etc/tenvuser.conf" field
    unsigned cbAlloc;         // size of the whole block
};

// The six files of the user cache.
struct TENV_USER_DB {
    TLIBBDB* pName;
    TLIBBDB* pUid;
    TLIBBDB* pSmb;
    TLIBBDB* pMisc;
    TLIBBDB* pShadow;
    TLIBBDB* pAppPrivilege;
};

// The three files of the group cache.
struct TENV_GROUP_DB {
    TLIBBDB* pName;
    TLIBBDB* pId;
    TLIBBDB* pDesc;
};

// Kinds of a user or group name.
enum : int {
    TENV_USER_LOCAL = 1,
    TENV_USER_DOMAIN = 2,  // contains a backslash
    TENV_USER_LDAP = 8,    // contains "@"
};

#define TENV_USER_DB_PREFIX "/tmp/.db.user"
#define TENV_GROUP_DB_PREFIX "/tmp/.db.group"
#define TENV_DOMAIN_USER_LIST "/usr/tenv/etc/private/domain_user"
#define TENV_LDAP_USER_LIST "/usr/tenv/etc/private/ldap_user"
#define TENV_DOMAIN_GROUP_LIST "/usr/tenv/etc/private/domain_group"
#define TENV_LDAP_GROUP_LIST "/usr/tenv/etc/private/ldap_group"

// ---- The user record -------------------------------------------------------------

// Makes *ppUser (or regrows the record it holds) from the given fields; NULL
// strings are absent. Strings inside the old block are refused (0x0D00).
int TENVUserAlloc(TENV_USER** ppUser, const char* szName, const char* szPasswd, unsigned uid, unsigned gid,
                  const char* szGecos, const char* szHomeDir, const char* szShell, int expireDay,
                  int bPasswdChangeLocked, const char* szMisc);
void TENVUserFree(TENV_USER* pUser);
// 0 for NULL, else TENV_USER_DOMAIN, TENV_USER_LDAP or TENV_USER_LOCAL.
int TENVUserNameTypeGet(const char* szName);
// Local names from the cache (under "lock_pw"), others from the name service.
int TENVUserGet(const char* szUserName, TENV_USER** ppUser);
int TENVUserGetByUid(unsigned uid, TENV_USER** ppUser);
// 1 when the account expired (from the end of its expiry day, local time).
int TENVUserCheckExpired(int expireDay);

// ---- The user cache --------------------------------------------------------------

TENV_USER_DB* TENVUserDBOpen(void);
void TENVUserDBClose(TENV_USER_DB* pDb);
// 0 opened, 1 created and built, -1 (the caller's handle stays as it was).
int TENVUserDBOpenFile(TENV_USER_DB** ppDb, const char* szPrefix);
// 0 opened, 1 a file was missing (made afresh outside the live set), -1.
int USERIDBFilesOpen(TENV_USER_DB** ppDb, const char* szPrefix);
// 0 fresh, 1 reopened, -1.
int TENVUserDBCheckAndRebuild(TENV_USER_DB** ppDb);
int TENVUserDBRebuild(void);
// The user under its upper-cased name.
int TENVUserDBGet(TENV_USER_DB* pDb, const char* szUpperName, TENV_USER** ppUser);
// 1 when the name is cached (its stored name copied to szOut), else 0.
int TENVUserDBCheckExists(TENV_USER_DB* pDb, const char* szUpperName, int cbName, char* szOut, int cbOut);

// ---- Building the user cache -----------------------------------------------------

int TENVUserDBBuild(TENV_USER_DB* pDb);
// Each line not starting with "#" under its upper-cased first field.
int UserDBGetLineBuild(TLIBBDB* pTable, const char* szFile, const char* szSep);
int UserDBDomainBuild(TLIBBDB* pName);
int UserDBLDAPBuild(TLIBBDB* pName);
int UserDbConfSyncTimeSet(TENV_USER_DB* pDb);

// ---- The group cache -------------------------------------------------------------

TENV_GROUP_DB* TENVGroupDBOpen(void);
void TENVGroupDBClose(TENV_GROUP_DB* pDb);
int TENVGroupDBOpenFile(TENV_GROUP_DB** ppDb, const char* szPrefix);
int GROUPIDBFilesOpen(TENV_GROUP_DB** ppDb, const char* szPrefix);
int TENVGroupDBCheckAndRebuild(TENV_GROUP_DB** ppDb);
int TENVGroupDBRebuild(void);
int TENVGroupDBBuild(TENV_GROUP_DB* pDb);
// The sources' times; streams NULL: the function opens the files itself.
int GroupDbConfSyncTimeSet(TENV_GROUP_DB* pDb, FILE* fpGroup, FILE* fpGroupDesc);
int GroupDBDomainBuild(TLIBBDB* pName);
int GroupDBLDAPBuild(TLIBBDB* pName);
// 1 when the group is cached (its stored name copied to szOut), else 0.
int TENVGroupDBCheckExists(TENV_GROUP_DB* pDb, const char* szUpperName, int cbName, char* szOut, int cbOut);

// ---- User lists ------------------------------------------------------------------

// The comma list cleaned: "nobody", repeats, unknown names and (unless the
// appliance is in a domain) domain names dropped; stored spellings used.
int TENVUserGetValidUserList2(const char* szList, char** pszOut, int* pcbOut, TENV_GROUP_DB* pGroupDb,
                              TENV_USER_DB* pUserDb);
int USERIGetValidUserList(const char* const* ppNames, char** pszOut, int* pcbOut, TENV_GROUP_DB* pGroupDb,
                          TENV_USER_DB* pUserDb);
// 1 when a cache's domain list needs a refresh, else 0.
int TENVWinBdbIsNeedToRebuild(TLIBBDB* pName);
// "#TENV@EXPIRE@TIME" of a cache's name table into **ppValue (a heap int,
// free with TLIBCBdbFree); the database getter's result.
int TENVWinBdbExpireTimeGet(TLIBBDB* pName, int** ppValue);
