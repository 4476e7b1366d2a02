/*
 * Opens, checks, rebuilds and closes the share cache through the generic database-set engine, from
 * one spec whose single database is built from the share config file. Each entry point that hands
 * out, replaces or closes a handle drops the keys recorded as taken out for that handle's address,
 * because a later handle may land at the same address. Marking the cache stale stores a source
 * proof made from the config file's stat, and keeps the caller's error state.
 */
#include <cstddef>
#include <cstring>
#include <sys/stat.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "qvx/source_proof.h"
#include "share_internal.h"

namespace qvx::shares {

namespace {

int BuildFromConf(void* handle)
{
    // The "e" mode flag opens the file close-on-exec.
    File fp(fopen(TENV_SHARE_CONF, "re"));
    if (!fp) {
        TLIBC_LOG_ERR("fopen(%s) failed. errno=%d/%m", TENV_SHARE_CONF, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    return TENVShareDBBuild(fp.get(), static_cast<TENV_SHARE_DB*>(handle));
}

}  // namespace

// The share cache is a set of one file for the engine of the account
// caches: the same open, staleness check, rebuild and deprecation.
const DbSetSpec kShareDbSet = {
    TENV_SHARE_DB_FILE,
    "share",
    sizeof(TENV_SHARE_DB),
    1,
    {{"", offsetof(TENV_SHARE_DB, pDb), 0, 0644}},
    {0},
    {0},
    {{TENV_SHARE_CONF, offsetof(TENV_SHARE_DB, pDb)}},
    1,
    BuildFromConf,
    false,
    "/tmp/.db.tenvshare.tmp",
    "TENVShareDB",
};

// A handle the engine hands out has taken no key out yet, whatever an earlier
// handle at the same address did.
TENV_SHARE_DB* ShareDbOpen(bool current)
{
    auto* db = static_cast<TENV_SHARE_DB*>(DbSetOpen(kShareDbSet, current));
    ForgetKeysTakenOut(db);
    return db;
}

void ShareDbMarkStale(TENV_SHARE_DB* db)
{
    // Saves the pending error so that a failure while marking is only logged and the caller still
    // sees its own code, restored at the end.
    const int code = TLIBCErrGet();
    const char* file = TLIBCErrGetFile();
    const int line = TLIBCErrGetLine();
    struct stat st {};
    if (stat(TENV_SHARE_CONF, &st) != 0 ||
        bdb::SourceProofSet(db->pDb, TENV_SHARE_CONF, bdb::SourceProof{st, false}) != 0) {
        TLIBC_LOG_ERR("marking the share database stale failed. tenverr=0x%04X", TLIBCErrGet());
    }
    TLIBCErrSet(code, file, line);
}

}  // namespace qvx::shares

using qvx::shares::kShareDbSet;

TENV_SHARE_DB* TENVShareDBOpen(void) { return qvx::shares::ShareDbOpen(false); }

int TENVShareDBOpenFile(TENV_SHARE_DB** ppDb, const char* szPath)
{
    TLIBC_CHECK_ARG(nullptr != ppDb && nullptr != szPath, -1);
    void** pp = reinterpret_cast<void**>(ppDb);
    // Keys are dropped both before and after the open, so neither the old handle nor the new one
    // keeps stale entries.
    qvx::shares::ForgetKeysTakenOut(*ppDb);
    // The live cache file goes through the live-open path, whose result becomes 0 or -1; any other
    // path opens that file as given.
    const int rc = strcmp(szPath, TENV_SHARE_DB_FILE) == 0 ? (qvx::shares::DbSetOpenLive(kShareDbSet, pp) < 0 ? -1 : 0)
                                                           : qvx::shares::DbSetOpenFile(kShareDbSet, pp, szPath);
    qvx::shares::ForgetKeysTakenOut(*ppDb);
    return rc;
}

int TENVShareDBCheckAndRebuild(TENV_SHARE_DB** ppDb)
{
    TLIBC_CHECK_ARG(nullptr != ppDb && nullptr != *ppDb, -1);
    TENV_SHARE_DB* before = *ppDb;
    const int rc = qvx::shares::DbSetCheckAndRebuild(kShareDbSet, reinterpret_cast<void**>(ppDb));
    // Keys are dropped only when the rebuild replaced the handle.
    if (*ppDb != before) {
        qvx::shares::ForgetKeysTakenOut(before);
        qvx::shares::ForgetKeysTakenOut(*ppDb);
    }
    return rc;
}

int TENVShareDBRebuild(void) { return qvx::shares::DbSetRebuild(kShareDbSet); }

void TENVShareDBClose(TENV_SHARE_DB* pDb)
{
    TLIBC_CHECK_ARG(nullptr != pDb, );
    // Keys are forgotten before the close, since the address may be reused by a later open.
    qvx::shares::ForgetKeysTakenOut(pDb);
    qvx::shares::DbSetClose(kShareDbSet, pDb);
}
