// Switches a share's file index: a new database from the schema and a full
// rebuild when on, the daemon stopped and its files removed when off.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/err.h"
#include "index_internal.h"
#include "qvx/held_file.h"
#include "qvx/io.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "shares/ea.h"
#include "shares/index.h"
#include "shares/share.h"

namespace {

bool Below(const char* szPath, const char* szTop) { return strncmp(szPath, szTop, strlen(szTop)) == 0; }

constexpr char kCopyPrefix[] = TENV_FINDEX_DB ".~";

// The built database copied into the companion folder under a private name
// of root's, opened to all on its descriptor and renamed over the
// database's name; what stands there (an old database, a link, a file) is
// replaced, never followed. 0 or -1.
int Install(int dirFd, const std::string& dir, const std::string& built)
{
    qvx::Fd in;
    if (qvx::OpenRegular(built.c_str(), O_RDONLY, qvx::Trust::kRootOnly, &in) != qvx::Opened::kOk) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    qvx::RemoveUnheld(
        dirFd, [](std::string_view name) { return name.substr(0, sizeof(kCopyPrefix) - 1) == kCopyPrefix; },
        "left by a database switch that did not finish");
    std::string name;
    qvx::Fd out;
    for (int n = 0; !out && n < 100; ++n) {
        name = kCopyPrefix + std::to_string(getpid()) + "." + std::to_string(n);
        out = qvx::CreateHeld(dirFd, name.c_str(), 0600);
        if (!out && errno != EEXIST && errno != EAGAIN) {
            break;
        }
    }
    if (!out) {
        TLIBC_LOG_ERR("Failed to create a copy in %s %m", dir.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    char buf[65536];
    ssize_t n;
    bool copied = true;
    while (copied && (n = read(in.get(), buf, sizeof(buf))) != 0) {
        copied = n > 0 ? qvx::WriteAll(out.get(), buf, static_cast<size_t>(n)) : errno == EINTR;
    }
    struct stat made {};
    struct stat there {};
    // The old database's journal is no journal of the new one.
    unlinkat(dirFd, TENV_FINDEX_DB "-journal", 0);
    if (copied && fchmod(out.get(), 0777) == 0 && fsync(out.get()) == 0 && fstat(out.get(), &made) == 0 &&
        renameat(dirFd, name.c_str(), dirFd, TENV_FINDEX_DB) == 0) {
        // Someone may have moved the copy away and put something of theirs
        // at its name: then that was renamed, and the database is not this.
        if (fstatat(dirFd, TENV_FINDEX_DB, &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_ino == made.st_ino &&
            there.st_dev == made.st_dev) {
            fsync(dirFd);
            return 0;
        }
        TLIBC_LOG_ERR("%s/%s is not the database made", dir.c_str(), TENV_FINDEX_DB);
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        return -1;
    }
    TLIBC_LOG_ERR("Failed to create %s/%s %m", dir.c_str(), TENV_FINDEX_DB);
    TLIBC_ERR_SET(TLIBC_ERR_WRITE);
    unlinkat(dirFd, name.c_str(), 0);
    return -1;
}

// The schema goes in on standard input, the path as its own argument: no
// shell ever reads the share's path. The tool opens the name it is given
// (after links) and makes its journal beside it, so it works in a private
// folder of root's, never in the companion folder anyone may write.
int DbCreate(int dirFd, const std::string& dir)
{
    qvx::Fd schema(open(TENV_FINDEX_SCHEMA, O_RDONLY | O_CLOEXEC));
    if (!schema) {
        TLIBC_LOG_ERR("Failed to open %s %m", TENV_FINDEX_SCHEMA);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    char work[] = "/tmp/findex.XXXXXX";
    if (mkdtemp(work) == nullptr) {
        TLIBC_LOG_ERR("Failed to create %s %m", work);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    const std::string built = std::string(work) + "/" TENV_FINDEX_DB;
    qvx::RunOptions opt;
    opt.inFd = schema.get();
    const qvx::RunResult r = qvx::Run(qvx::Program({"/usr/tenv/bin/sqlite3", built}), opt);
    int rc = -1;
    if (!r.Ok()) {
        TLIBC_LOG_ERR("Failed to create %s/%s", dir.c_str(), TENV_FINDEX_DB);
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
    } else {
        rc = Install(dirFd, dir, built);
    }
    qvx::RemoveTree(work);
    return rc;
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
    if (EAPath(0, share->szPath, TENV_FINDEX_DB, db, sizeof(db)) != 0) {
        return -1;
    }
    // The files live in the share folder's own folder in "@eaDir", which
    // anyone may write: root acts there only through its descriptor, and
    // only in a folder of its own.
    const std::string dir = std::string(db).substr(0, std::string(db).rfind('/'));
    if (mode != TENV_FINDEX_ON) {
        TENVIndexFindexNotify(szName, TENV_FINDEX_STOP);
        qvx::Fd at = qvx::shares::IndexCompanionOpen(dir, false);
        for (const std::string& name : {std::string(TENV_FINDEX_DB), std::string(TENV_FINDEX_DB "-journal"),
                                        std::string(TENV_FINDEX_QUEUE), std::string(TENV_FINDEX_QUEUE ".tmp")}) {
            if (at && unlinkat(at.get(), name.c_str(), 0) != 0 && errno == EISDIR) {
                qvx::RemoveTree((dir + "/" + name).c_str());
            }
        }
        return 0;
    }
    qvx::Fd at = qvx::shares::IndexCompanionOpen(dir, true);
    if (!at) {
        TLIBC_LOG_ERR("Failed to open %s", dir.c_str());
        return -1;
    }
    if (DbCreate(at.get(), dir) != 0) {
        return -1;
    }
    TENVIndexFindexAdd(share->szPath, nullptr, TENV_INDEX_REBUILD);
    TENVIndexFindexNotify(szName, TENV_FINDEX_START);
    return 0;
}
