#include "run/run.h"

#include <unistd.h>

#include <cstdio>

#include "core/err.h"
#include "qvx/run.h"

namespace {

constexpr const char* kBootScript = "uboot_do_upd.sh";

}  // namespace

// Only a shell that cannot be started fails; the script's own status is not
// looked at. The script programs the bootloader: it runs holding the update
// lock's second part, which it and all it starts keep across exec, so that
// a run killed meanwhile leaves every later run out until the last of them
// has ended, rather than letting one write the flash beside them. No run
// kills it: a writer stopped part way tears the bootloader.
int TENVRedBootUpdCheckAndApply()
{
    if (access(kBootScript, F_OK) != 0) {
        TLIBC_LOG_ERR("%s(%d):No %s, skip bootloader update", __func__, __LINE__, kBootScript);
        return 0;
    }
    char cmd[64];
    snprintf(cmd, sizeof(cmd), "/bin/sh %s", kBootScript);
    qvx::Fd lock = qvx::updater::TakeScriptLock();
    qvx::RunOptions opt;
    opt.in = opt.out = opt.err = qvx::Stream::kInherit;
    opt.ignoreInterrupts = true;
    opt.keepFd = lock.get();
    qvx::Child script;
    if (lock) {
        script.Start(qvx::ShellLine(cmd), opt);
    }
    // The script holds it now: no child this run forks later keeps it.
    lock.reset();
    if (script.pid() < 0 || script.Wait().SystemStatus() < 0) {
        TLIBC_LOG_ERR("%s(%d):Execute %s Error", __func__, __LINE__, cmd);
        return -1;
    }
    return 0;
}
