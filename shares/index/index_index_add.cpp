// Tells the media indexer of one change: the program runs once per change
// and is waited for.
#include <cstring>
#include <string>

#include "core/err.h"
#include "index_internal.h"
#include "qvx/run.h"
#include "shares/index.h"

namespace {

const char* Flag(int mode)
{
    switch (mode) {
    case 1:
        return "-a";
    case 2:
        return "-D";
    case 3:
        return "-A";
    case 7:
        return "-D";
    case 8:
        return "-O";
    case 9:
        return "-o";
    default:
        return nullptr;
    }
}

}  // namespace

void TENVIndexIndexAdd(const char* szPath, int mode)
{
    if (!IndexSwitchesGet().media || szPath == nullptr) {
        return;
    }
    std::string path(szPath);
    if (mode != 8 && mode != 9) {
        // Homes are reached through a link; the indexer knows the real folders.
        constexpr char kHomes[] = "/var/services/homes/";
        path = qvx::shares::IndexAbsPath(szPath, strncmp(szPath, kHomes, sizeof(kHomes) - 1) == 0);
        if (INDEXIIsPathIndexed(path.c_str(), nullptr) != 1) {
            return;
        }
    }
    const char* flag = Flag(mode);
    if (flag == nullptr) {
        TLIBC_LOG_ERR("unknow index mode. (%d)", mode);
        return;
    }
    // The runner holds SIGCHLD at its default while it waits, so an inherited
    // SA_NOCLDWAIT cannot take the indexer's status.
    const qvx::RunResult r = qvx::Run(qvx::Program({"/usr/tenv/bin/tenvindex", flag, path}));
    if (r.start != qvx::RunResult::Start::kRan) {
        TLIBC_LOG_ERR("Failed to run tenvindex, mode=%d. reason = %s", mode, strerror(r.error));
    }
}
