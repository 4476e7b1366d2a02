/*
 * Runs a program with up to four arguments, with detach set and an environment built from the
 * caller's PATH alone, and returns its exit code. A program that cannot be executed gives 255, and
 * a child that did not exit normally gives -1 with TLIBC_ERR_CHILD.
 */
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "core/err.h"
#include "core/proc.h"
#include "proc/proc_child.h"
#include "qvx/run.h"

// Arguments after the program; later ones are not passed.
static constexpr int kMaxArgs = 4;

int TLIBCProcExec(const char* prog, ...)
{
    const char* argv[kMaxArgs + 2];
    va_list ap;
    va_start(ap, prog);
    int argc = qvx::CollectArgs(prog, ap, argv, kMaxArgs);
    va_end(ap);

    qvx::RunOptions opt;
    opt.detach = true;
    opt.env.emplace();
    if (const char* path = getenv("PATH"); path != nullptr) {
        opt.env->push_back(std::string("PATH=") + path);
    }
    // A null prog or argument is passed as an empty string, never as a null pointer.
    qvx::Command cmd{prog != nullptr ? prog : "", {}};
    for (int i = 0; i < argc; ++i) {
        cmd.argv.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    qvx::RunResult r = qvx::Run(cmd, opt);
    if (r.start == qvx::RunResult::Start::kNotExecuted) {
        // The child that could not run the program ends with 255.
        return 255;
    }
    if (!r.Exited()) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    return r.ExitCode();
}
