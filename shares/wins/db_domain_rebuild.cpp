/*
 * Refreshes the cached domain user or group accounts from their list file. Rebuild first asks
 * TENVWinGetDomainUG for a fresh list when forced or when the list is stale. That call only starts
 * a background job, so the steps that follow see the list as it is at that moment. A missing list
 * skips the rebuild. Unless forced, the cache is compared with the list and rebuilt only when they
 * differ. Rebuild returns 1 after a rebuild, 0 when nothing was done or old data was kept, and -1
 * on failure.
 */
#include <sys/stat.h>
#include <syslog.h>

#include "core/bdb.h"
#include "core/err.h"
#include "qvx/source_proof.h"
#include "shares/user.h"
#include "shares/win.h"

namespace {

// What differs between the user cache and the group cache.
struct DomainCache {
    int kind;
    const char* list;
    const char* what;  // "user" or "group"
    int (*rebuild)();
    // 1 when the list's recorded time in the cache differs from the file, 0
    // when not, -1 when the cache cannot tell.
    int (*changed)(const char* list);
};

// One instance per cache type. It returns -1 when the cache cannot be opened; otherwise it returns
// the time check's result, raised to 1 when the source proof fails.
template <class Db, Db* (*Open)(), void (*Close)(Db*)>
int ListChanged(const char* list)
{
    Db* db = Open();
    if (db == nullptr) {
        return -1;
    }
    int rc = TLIBCBdbFileIsChanged(db->pName, list, 0);
    // The recorded whole second alone would miss a list replaced within it.
    struct stat st {};
    // A list that cannot be stat'ed counts as changed, so the caller tries a rebuild rather than
    // trusting the cache.
    if (rc == 0 && (stat(list, &st) != 0 || !qvx::bdb::SourceProofHolds(db->pName, list, st))) {
        rc = 1;
    }
    // Closed on every path that opened it, including when a change was found.
    Close(db);
    return rc;
}

// Kind 0 is users and 1 is groups, the same numbering TENVWinGetDomainUG and DomainListPath use.
const DomainCache kUsers{0, TENV_DOMAIN_USER_LIST, "user", TENVUserDBRebuild,
                         ListChanged<TENV_USER_DB, TENVUserDBOpen, TENVUserDBClose>};
const DomainCache kGroups{1, TENV_DOMAIN_GROUP_LIST, "group", TENVGroupDBRebuild,
                          ListChanged<TENV_GROUP_DB, TENVGroupDBOpen, TENVGroupDBClose>};

int Rebuild(const DomainCache& c, int bForce)
{
    struct stat st {};
    if (bForce != 0 || TENVWinIsListStale(c.list) == 1) {
        // If the refresh cannot start, a non-empty old list is still good enough to return 0 on.
        // An empty or absent one is an error.
        if (TENVWinGetDomainUG(c.kind) != 0) {
            if (stat(c.list, &st) == 0 && st.st_size > 0) {
                syslog(LOG_ERR, "%s:%d TENVWinGetDomainUG(domain %s) failed, using old data", __FILE_NAME__, __LINE__,
                       c.what);
                return 0;
            }
            syslog(LOG_ERR, "%s:%d TENVWinGetDomainUG(domain %s) failed.", __FILE_NAME__, __LINE__, c.what);
            return -1;
        }
    }
    // No list yet, for example while the first listing job is still running: there is nothing to
    // build from, so this is not an error.
    if (stat(c.list, &st) != 0) {
        syslog(LOG_INFO, "%s:%d %s not ready, skip rebuilding domain %s db.", __FILE_NAME__, __LINE__, c.list, c.what);
        return 0;
    }
    // A forced call skips the comparison and always rebuilds.
    if (bForce == 0) {
        int changed = c.changed(c.list);
        if (changed < 0) {
            syslog(LOG_ERR, "%s:%d TLIBCBdbFileIsChanged [%s] failed", __FILE_NAME__, __LINE__, c.list);
            return -1;
        }
        if (changed == 0) {
            return 0;
        }
    }
    if (c.rebuild() < 0) {
        syslog(LOG_ERR, "%s:%d %s db rebuild failed, [0x%04X %s:%d]", __FILE_NAME__, __LINE__, c.what, TLIBCErrGet(),
               TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 1;
}

}  // namespace

int TENVUserDBDomainRebuild(int bForce) { return Rebuild(kUsers, bForce); }

int TENVGroupDBDomainRebuild(int bForce) { return Rebuild(kGroups, bForce); }
