// Switches a share's file index: a new database from the schema and a full
// rebuild when on, the daemon stopped and its files removed when off.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "../ea/ea_internal.h"
#include "core/err.h"
#include "index_internal.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "shares/ea.h"
#include "shares/index.h"
#include "shares/share.h"

namespace {

bool Below(const char* szPath, const char* szTop) { return strncmp(szPath, szTop, strlen(szTop)) == 0; }

// The database's folder, made as a metadata-stream folder when missing or
// when something else stands there.
int DirEnsure(const std::string& db)
{
    const std::string dir = db.substr(0, db.rfind('/'));
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return 0;
    }
    if (unlink(dir.c_str()) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("Failed to remove %s %m", dir.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        return -1;
    }
    return EAMkdir(1, dir.c_str());
}

// The schema goes in on standard input, the path as its own argument: no
// shell ever reads the share's path.
int DbCreate(const std::string& db)
{
    qvx::Fd schema(open(TENV_FINDEX_SCHEMA, O_RDONLY | O_CLOEXEC));
    if (!schema) {
        TLIBC_LOG_ERR("Failed to open %s %m", TENV_FINDEX_SCHEMA);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    qvx::RunOptions opt;
    opt.inFd = schema.get();
    const qvx::RunResult r = qvx::Run(qvx::Program({"/usr/tenv/bin/sqlite3", db}), opt);
    if (!r.Ok()) {
        TLIBC_LOG_ERR("Failed to create %s", db.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    return 0;
}

}  // namespace

int TENVShareFindexSet(int mode, const char* szName)
{
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    if (!IndexSwitchesGet().fileIndex) {
        TLIBC_ERR_SET(TENV_ERR_INDEX_OFF);
        return -1;
    }
    qvx::Malloced<TENV_SHARE> share;
    {
        TENV_SHARE* s = nullptr;
        const int rc = TENVShareGet(szName, &s);
        share.reset(s);
        if (rc != 0) {
            return -1;
        }
    }
    // External disks come and go: they get no index.
    if (Below(share->szPath, "/volumeUSB") || Below(share->szPath, "/volumeSATA")) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    char db[4096];
    char queue[4096];
    if (EAPath(0, share->szPath, TENV_FINDEX_DB, db, sizeof(db)) != 0 ||
        EAPath(0, share->szPath, TENV_FINDEX_QUEUE, queue, sizeof(queue)) != 0) {
        return -1;
    }
    // The files live in the share folder's own folder in "@eaDir": one reached
    // through a link is not theirs, and nothing is removed there.
    const std::string dir = std::string(db).substr(0, std::string(db).rfind('/'));
    const qvx::Reach at = ea::CompanionAt(share->szPath, dir.c_str());
    if (mode != TENV_FINDEX_ON) {
        TENVIndexFindexNotify(szName, TENV_FINDEX_STOP);
        if (at == qvx::Reach::kDir) {
            const std::string d(db), q(queue);
            for (const std::string& path : {d, d + "-journal", q, q + ".tmp"}) {
                qvx::RemoveTree(path.c_str());
            }
        }
        return 0;
    }
    if (at == qvx::Reach::kOutside) {
        TLIBC_LOG_ERR("Failed to remove %s", dir.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        return -1;
    }
    if (DirEnsure(db) != 0) {
        return -1;
    }
    if (unlink(db) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("Failed to remove %s %m", db);
    }
    if (DbCreate(db) != 0) {
        return -1;
    }
    if (chmod(db, 0777) != 0) {
        TLIBC_LOG_ERR("chmod(%s) fail %m", db);
    }
    TENVIndexFindexAdd(share->szPath, nullptr, TENV_INDEX_REBUILD);
    TENVIndexFindexNotify(szName, TENV_FINDEX_START);
    return 0;
}
