#include <cstdarg>

#include "core/err.h"
#include "core/proc.h"
#include "proc/proc_child.h"
#include "qvx/run.h"

static constexpr int kMaxArgs = 30;

int TLIBCProcTimedExecWithEnv(unsigned ulSecTimeout, const char* szfProg, ...)
{
    TLIBC_CHECK_ARG(0 < ulSecTimeout, -1);
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szfProg, -1);
    // clang-format on
    TLIBC_CHECK_ARG(0 != *szfProg, -1);

    const char* argv[kMaxArgs + 2];
    va_list ap;
    va_start(ap, szfProg);
    int argc = qvx::CollectArgs(szfProg, ap, argv, kMaxArgs);
    va_end(ap);

    qvx::Command cmd{szfProg, {argv, argv + argc}};
    qvx::RunOptions opt;
    opt.detach = true;
    opt.limitMs = static_cast<long long>(ulSecTimeout) * 1000;
    qvx::RunResult r = qvx::Run(cmd, opt);
    if (r.timedOut) {
        TLIBC_ERR_SET(TLIBC_ERR_TIMEOUT);
        return -1;
    }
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
