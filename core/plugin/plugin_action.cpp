/*
 * Runs a plug-in's scripts for the pre or post phase in a forked child, which gets the handle's
 * arguments as its whole environment, and waits for that child. The child runs every script in
 * turn under a time limit, logs each one that fails, and exits 0 once its environment is set. The
 * parent's error therefore means a failed fork, a failed wait, a failed export or the child's
 * death by signal. The public entry logs a failure and puts back the caller's error code.
 */
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "core/err.h"
#include "core/file.h"
#include "core/plugin.h"
#include "core/proc.h"
#include "qvx/raii.h"
#include "qvx/run.h"

static constexpr unsigned kScriptLimitSec = 2;

static const char kScriptPath[] =
    "/sbin:/bin:/usr/sbin:/usr/bin:/usr/tenv/sbin:/usr/tenv/bin:/usr/local/sbin:/usr/local/bin";

// Scripts see the change only through their environment.
static bool ExportArgs(const TLIBSZHASH* args)
{
    // Only the child runs this, so wiping the environment leaves the parent's untouched, and PATH
    // is the one variable set besides the arguments.
    clearenv();
    if (setenv("PATH", kScriptPath, 1) != 0) {
        return false;
    }
    TLIBSZLIST* names = TLIBCSzListAlloc(512);
    if (names == nullptr) {
        return false;
    }
    // A failed enumeration or setenv stops the loop and fails the whole export.
    bool ok = TLIBCSzHashEnumKey(args, &names) >= 0;
    for (int i = 0; ok && i < names->nItem; ++i) {
        const char* name = TLIBCSzListGet(names, i);
        ok = setenv(name, TLIBCSzHashGetValue(args, name), 1) == 0;
    }
    TLIBCSzListFree(names);
    return ok;
}

[[noreturn]] static void RunScripts(int phase, const TLIBPLUGIN* h)
{
    if (!ExportArgs(h->args)) {
        _exit(1);
    }
    const char* arg = phase == TLIBC_PLUGIN_PRE ? "--pre" : "--post";
    for (int i = 0; i < h->scripts->nItem; ++i) {
        const char* script = TLIBCSzListGet(h->scripts, i);
        bool failed = false;
        if (!TLIBCFileExist(script)) {
            TLIBC_ERR_SET(TLIBC_ERR_NOENT);
            failed = true;
        } else {
            // A script's own exit status is its business; only one that cannot
            // be run or overruns its time counts as a failure.
            failed = TLIBCProcTimedExecWithEnv(kScriptLimitSec, script, arg, nullptr) == -1;
        }
        if (failed) {
            TLIBC_LOG_ERR("Fail to execute service plugin script (%s %d) [0x%04X %s:%d]", script, phase, TLIBCErrGet(),
                          TLIBCErrGetFile(), TLIBCErrGetLine());
        }
    }
    _exit(0);
}

static int PluginAction(int phase, TLIBPLUGIN* h)
{
    if ((phase != TLIBC_PLUGIN_PRE && phase != TLIBC_PLUGIN_POST) || h == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (!h->ready) {
        return 0;
    }
    qvx::SigchldDefault sigchld;
    pid_t pid = TLIBCProcFork();
    if (pid < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_PLUGIN_FORK);
        return -1;
    }
    if (pid == 0) {
        RunScripts(phase, h);
    }
    int status = 0;
    // A child killed by a signal, or one exiting 1 after a failed export, counts as a failed
    // operation.
    if (qvx::WaitChild(pid, &status) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        return -1;
    }
    return 0;
}

int TLIBCPluginAction(int phase, TLIBPLUGIN* h)
{
    int saved = TLIBCErrGet();
    int ret = PluginAction(phase, h);
    if (ret != 0) {
        TLIBC_LOG_ERR("Plugin action Failed [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
    }
    // The caller's error code is put back even on failure, so the fault survives only in the log.
    TLIBC_ERR_SET(saved);
    return ret;
}
