#include "core/proc.h"
#include "qvx/run.h"

int TLIBCProcExecv(const char* path, char* const argv[], int wait)
{
    qvx::Command cmd{path != nullptr ? path : "", {}};
    for (int i = 0; argv != nullptr && argv[i] != nullptr; ++i) {
        cmd.argv.emplace_back(argv[i]);
    }
    qvx::Child child;
    if (!child.Start(cmd)) {
        // A program that could not be executed counts as a child that ended
        // abnormally: never an exit status of the program. A caller that does
        // not wait only learns that a child was made.
        return !wait && child.result().start == qvx::RunResult::Start::kNotExecuted ? 0 : -1;
    }
    if (!wait) {
        child.Release();
        return 0;
    }
    const qvx::RunResult& r = child.Wait();
    return r.Exited() ? r.ExitCode() : -1;
}
