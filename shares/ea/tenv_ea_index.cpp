// Handing a change to the media indexer. The indexer may take long over a
// folder, so it runs as a grandchild the caller never waits for: the child
// starts it in a session of its own and ends at once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "../index/index_internal.h"
#include "core/err.h"
#include "qvx/run.h"
#include "shares/ea.h"
#include "shares/err.h"
#include "shares/index.h"

namespace {

// Maps an operation to its tenvindex flag. An unknown op gives nullptr, which TENVEAIndex refuses
// as a bad parameter.
const char* Flag(int op)
{
    switch (op) {
    case TENV_EA_INDEX_ADD:
        return "-a";
    case TENV_EA_INDEX_DELETE:
        return "-d";
    case TENV_EA_INDEX_ADD_TREE:
        return "-A";
    case TENV_EA_INDEX_RENAME:
        return "-N";
    case TENV_EA_INDEX_DELETE_DIR:
        return "-D";
    default:
        return nullptr;
    }
}

bool Indexed(const std::string& path) { return INDEXIIsPathIndexed(path.c_str(), nullptr) == 1; }

}  // namespace

int TENVEAIndex(const char* szPath, const char* szOldPath, int op)
{
    // Without media support every call succeeds at once, before the arguments are even checked.
    if (TENVIndexIsMediaSupported() != 1) {
        return 0;
    }
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    std::string path = qvx::shares::IndexAbsPath(szPath, true);
    if (path.size() > 4095) {
        TLIBC_ERR_SET(TENV_ERR_EA_NAME_TOO_LONG);
        return -1;
    }
    std::string old;
    if (op == TENV_EA_INDEX_RENAME) {
        if (szOldPath == nullptr) {
            syslog(LOG_ERR, "%s (%d) Require both old and new names.", __FILE_NAME__, __LINE__);
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            return -1;
        }
        old = qvx::shares::IndexAbsPath(szOldPath, true);
        // A rename is chosen by which side the indexer covers. If both are covered, it stays -N
        // with new and old paths. If only the old is covered, the old path is deleted. If only the
        // new is covered, the new tree is added with -A.
        const bool newIndexed = Indexed(path), oldIndexed = Indexed(old);
        if (!newIndexed && !oldIndexed) {
            return 0;
        }
        if (!newIndexed) {
            // Moved out of what the indexer covers: it only has to forget it.
            struct stat st;
            // The new path is stat'ed because the file already stands there. A directory needs -D,
            // anything else -d.
            op = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? TENV_EA_INDEX_DELETE_DIR : TENV_EA_INDEX_DELETE;
            path = old;
        } else if (!oldIndexed) {
            op = TENV_EA_INDEX_ADD_TREE;
        }
    } else if (!Indexed(path)) {
        return 0;
    }
    const char* flag = Flag(op);
    if (flag == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // The program, its flag and the path come first, and the old path is appended last only for a
    // rename.
    std::vector<std::string> argv{"/usr/tenv/bin/tenvindex", flag, path};
    if (op == TENV_EA_INDEX_RENAME) {
        argv.push_back(old);
    }
    const qvx::Command cmd = qvx::Program(std::move(argv));
    const pid_t pid = qvx::Fork(qvx::Stream::kNull);
    if (pid < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_PLUGIN_FORK);
        return -1;
    }
    if (pid == 0) {
        qvx::Child indexer;
        qvx::RunOptions opt;
        opt.detach = true;
        if (!indexer.Start(cmd, opt)) {
            syslog(LOG_ERR, "%s (%d) Failed to run exec. (%s)", __FILE_NAME__, __LINE__,
                   strerror(indexer.result().error));
            // The child exits 1 only when no grandchild was made. Any other start failure exits 0,
            // so the caller still returns 0.
            _exit(indexer.result().start == qvx::RunResult::Start::kNoChild ? 1 : 0);
        }
        // The grandchild is let go so the child can end at once without waiting for the indexer.
        indexer.Release();
        _exit(0);
    }
    int status = 0;
    // Only the short-lived child is waited for. A signal or a nonzero exit counts as a failed
    // fork.
    if (qvx::WaitChild(pid, &status) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_PLUGIN_FORK);
        return -1;
    }
    return 0;
}
