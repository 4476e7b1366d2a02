// Starting /bin/true through the child-process runner (qvx::Run) beside a
// bare posix_spawn and waitpid of the same program. RunnerVsSpawn times both
// in turn within each iteration and gives their ratio (runner / spawn).
#include <benchmark/benchmark.h>

#include <chrono>
#include <spawn.h>
#include <sys/wait.h>

#include "qvx/run.h"

extern char** environ;

namespace {

const char kProgram[] = "/bin/true";

bool SpawnTrue()
{
    char* argv[] = {const_cast<char*>(kProgram), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunTrue(const qvx::RunOptions& opt) { return qvx::Run(qvx::Program({kProgram}), opt).Ok(); }

void PosixSpawn(benchmark::State& state)
{
    for (auto _ : state) {
        if (!SpawnTrue()) {
            state.SkipWithError("posix_spawn of /bin/true failed");
            break;
        }
    }
}
BENCHMARK(PosixSpawn)->Unit(benchmark::kMicrosecond);

// Standard streams on /dev/null, SIGCHLD at its default around the wait.
void Runner(benchmark::State& state)
{
    for (auto _ : state) {
        if (!RunTrue({})) {
            state.SkipWithError("the runner could not run /bin/true");
            break;
        }
    }
}
BENCHMARK(Runner)->Unit(benchmark::kMicrosecond);

// With a time limit: the wait sleeps in poll until SIGCHLD wakes it.
void RunnerWithTimeLimit(benchmark::State& state)
{
    qvx::RunOptions opt;
    opt.limitMs = 10000;
    for (auto _ : state) {
        if (!RunTrue(opt)) {
            state.SkipWithError("the runner could not run /bin/true");
            break;
        }
    }
}
BENCHMARK(RunnerWithTimeLimit)->Unit(benchmark::kMicrosecond);

void RunnerVsSpawn(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration spawn{};
    Clock::duration runner{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        bool ok = SpawnTrue();
        auto t1 = Clock::now();
        ok = RunTrue({}) && ok;
        auto t2 = Clock::now();
        if (!ok) {
            state.SkipWithError("/bin/true did not run");
            break;
        }
        spawn += t1 - t0;
        runner += t2 - t1;
    }
    using Us = std::chrono::duration<double, std::micro>;
    double n = static_cast<double>(state.iterations());
    if (n > 0 && spawn.count() > 0) {
        state.counters["spawn_us"] = Us(spawn).count() / n;
        state.counters["runner_us"] = Us(runner).count() / n;
        state.counters["ratio"] = Us(runner).count() / Us(spawn).count();
    }
}
BENCHMARK(RunnerVsSpawn)->Unit(benchmark::kMicrosecond);

}  // namespace
