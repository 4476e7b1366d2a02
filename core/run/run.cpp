/*
 * Entry points built on Child: a command from an argument list or a /bin/sh -c line, a blocking
 * Run that starts and then waits, a run like system() with inherited streams and interrupts
 * ignored, and the two status forms that system() and a shell report.
 */
#include "run/run_internal.h"

namespace qvx {

Command Program(std::vector<std::string> argv)
{
    Command cmd;
    if (!argv.empty()) {
        cmd.path = argv.front();
    }
    cmd.argv = std::move(argv);
    return cmd;
}

Command ShellLine(std::string line) { return Command{"/bin/sh", {"sh", "-c", std::move(line)}}; }

int RunResult::SystemStatus() const
{
    if (start == Start::kNotExecuted) {
        // A child that could not exec reports as system() does, with exit code 127.
        return W_EXITCODE(127, 0);
    }
    return reaped ? status : -1;
}

int RunResult::ShellStatus() const
{
    int st = SystemStatus();
    if (st == -1) {
        return -1;
    }
    // A child killed by a signal maps to 128 plus the signal: SIGKILL (9) gives 137.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

RunResult Run(const Command& cmd, const RunOptions& opt)
{
    Child child;
    // When Start fails, its result already holds the start kind and the error.
    if (child.Start(cmd, opt)) {
        child.Wait();
    }
    return child.result();
}

RunResult RunLikeSystem(const char* line)
{
    RunOptions opt;
    opt.in = opt.out = opt.err = Stream::kInherit;
    opt.ignoreInterrupts = true;
    return Run(ShellLine(line), opt);
}

int ShellStatus(const std::string& line) { return RunLikeSystem(line.c_str()).ShellStatus(); }

}  // namespace qvx
