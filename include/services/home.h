// User homes: whether a path lies in a user's home below the "homes" area
// ("/var/services/homes", or the share "homes" on a volume), whose home it
// is, and whether homes are on for that kind of user.
#pragma once

#include "core/szhash.h"
#include "shares/user.h"

// One heap block: this record, then the user name and the home path with
// their NULs; the two pointers point into the block. Free it with
// TENVServiceHomeCheckResultFree.
struct TENV_SERVICE_HOME_RESULT {
    unsigned int cbAlloc;  // size of the whole block
    int checkShare;        // the caller's flags
    int checkUser;
    int kind;          // TENV_USER_LOCAL, TENV_USER_DOMAIN or TENV_USER_LDAP
    char* szUserName;  // "alice", "DOMAIN\\user", "user@server"
    char* szHomePath;  // the home below "/var/services/homes"
    int homesEnabled;  // TENVServiceUserHomeIsEnabled for the kind
    int expired;       // the account has expired (with checkUser only)
};

#define TENV_SERVICE_HOMES_PATH "/var/services/homes"

// 1 when szPath lies in a user home, 0 when not, -1 (0x0D00 for a NULL,
// relative or too long path or no result address). A record made on the
// way is handed out in *ppResult whatever the answer (an earlier one is
// reused and grown); the caller frees it.
int TENVServiceHomePathCheck(const char* szPath, int checkShare, int checkUser, TENV_SERVICE_HOME_RESULT** ppResult);
// Makes *ppResult (or grows the block it holds) for the "user name" and
// "home path" of pHash, every other field cleared; 0 or -1.
int TENVServiceHomeCheckResultAlloc(TENV_SERVICE_HOME_RESULT** ppResult, const TLIBSZHASH* pHash);
void TENVServiceHomeCheckResultFree(TENV_SERVICE_HOME_RESULT* pResult);
// 1 when homes are on for users of that kind (and for that user when a
// local user's record is given), else 0.
int TENVServiceUserHomeIsEnabled(int kind, const TENV_USER* pUser);
