// The boot-event runs of the boot scripts, `updater -c EVENT -p FILE` with a
// saved build above every step's threshold, for each of the four events,
// with every row of both tables in place: the threshold-0 rows and the rows
// of the event run. Each is a whole process: wall time (the median run) and
// peak resident size, side by side in the same sim with a bare dynamically linked C++
// program that only starts and exits, and how many processes the run starts
// (the rows' programs and shells).
//
//   make bench && sim/appliance -- build/bench/bench/bench_boot_event_bench
//
// With QVX_BENCH_BASELINE set to another updater program (one built from an
// earlier commit, at a path the sim sees), every iteration also runs that
// one for the same event, the two in alternating order, and the table gives
// both side by side ("/ this": its wall time over this updater's): a change
// is judged against the code before it in one run, on a machine whose load
// swings between runs.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "appliance.h"
#include "watched_run.h"

namespace {

using qvxtest::ApplianceTest;

// Saved before the last update: a build above every step's threshold.
constexpr const char* kSavedVersion = "/tmp/bench-saved-VERSION";
const std::vector<std::string> kEvents = {"before_network_start", "before_space_assemble", "before_scemd_start",
                                          "before_service_start"};

struct Totals {
    std::vector<double> walls;  // one a run
    long peakRssKb = 0;
    long runs = 0;
    long started = -1;  // processes the program starts, once counted
    // The median run: a run that another process's burst of work stalled
    // moves it as little as any other run does, where it would pull a mean.
    double Median() const
    {
        if (walls.empty()) {
            return 0;
        }
        std::vector<double> sorted = walls;
        std::sort(sorted.begin(), sorted.end());
        const size_t mid = sorted.size() / 2;
        return sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    }
};
// By event: the updater, the bare program timed in the same iterations, and
// the baseline updater when one is given.
std::map<std::string, Totals> gTotals;
std::map<std::string, Totals> gBare;
std::map<std::string, Totals> gBaseline;
const char* gBaselinePath = nullptr;

// The process id the next fork gets. The sim is a PID namespace of its own
// where ids are handed out in order, so the difference of two such ids
// counts the processes made in between.
pid_t NextPid()
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

// How many processes one run of argv makes, itself included.
long ProcessesOf(const std::vector<std::string>& argv)
{
    pid_t before = NextPid();
    qvxtest::RunWatched(argv);
    return long(NextPid() - before) - 1;
}

// One whole run into totals; false (the benchmark skipped) when it failed.
bool TimedRun(benchmark::State& state, const std::vector<std::string>& argv, Totals& totals, double* wall)
{
    qvxtest::WatchedRun run = qvxtest::RunWatched(argv, {}, qvxtest::Measure::kAtExit);
    if (run.exitCode != 0) {
        state.SkipWithError((argv[0] + ": exit status " + std::to_string(run.exitCode) + ": " + run.err).c_str());
        return false;
    }
    *wall = run.wallSeconds;
    totals.walls.push_back(run.wallSeconds);
    totals.peakRssKb = std::max(totals.peakRssKb, run.peakRssKb);
    ++totals.runs;
    return true;
}

// Each iteration runs every program once, each of them first in turn, so
// that a swing of the machine's load falls on all of them alike; the
// iteration's time is the first program's.
void Measure(benchmark::State& state, const std::vector<std::vector<std::string>>& programs,
             const std::vector<Totals*>& totals)
{
    size_t first = 0;
    for (auto _ : state) {
        double wall = 0;
        for (size_t k = 0; k < programs.size(); ++k) {
            const size_t i = (first + k) % programs.size();
            double one = 0;
            if (!TimedRun(state, programs[i], *totals[i], &one)) {
                return;
            }
            if (i == 0) {
                wall = one;
            }
        }
        first = (first + 1) % programs.size();
        state.SetIterationTime(wall);
    }
    for (size_t i = 0; i < programs.size(); ++i) {
        if (totals[i]->started < 0) {
            totals[i]->started = ProcessesOf(programs[i]);
        }
    }
    state.counters["peak_rss_kB"] = double(totals[0]->peakRssKb);
    state.counters["processes"] = double(totals[0]->started - totals[1]->started);
}

void BM_BootEvent(benchmark::State& state, const std::string& event)
{
    std::vector<std::vector<std::string>> programs = {{QVX_UPDATER_PATH, "-c", event, "-p", kSavedVersion},
                                                      {QVX_BARE_PATH}};
    std::vector<Totals*> totals = {&gTotals[event], &gBare[event]};
    if (gBaselinePath != nullptr) {
        programs.push_back({gBaselinePath, "-c", event, "-p", kSavedVersion});
        totals.push_back(&gBaseline[event]);
    }
    Measure(state, programs, totals);
}

// What the threshold-0 rows and the boot-event rows read, in the state a
// second boot finds it: every run does the rows' whole work and succeeds.
void Seed()
{
    ApplianceTest::WriteFile(kSavedVersion, "buildnumber=\"3300\"\n");
    // The model's LAN ports; a model without Wi-Fi, whose files go.
    ApplianceTest::WriteFile("/etc.defaults/tenvinfo.conf",
                             ApplianceTest::ReadFile("/etc.defaults/tenvinfo.conf") + "maxlanport=\"2\"\n");
    // A workgroup member on a model without domain support; both share
    // configurations without "max protocol".
    for (const char* smb : {"/usr/tenv/etc.defaults/smb.conf", "/usr/tenv/etc/smb.conf"}) {
        ApplianceTest::WriteFile(smb, "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n\tserver string=NAS\n");
    }
    // A crontab of ordinary lines for the crontab row to read through.
    std::string crontab;
    for (int i = 0; i < 20; ++i) {
        crontab += std::to_string(i) + " 3 * * * root /usr/tenv/bin/report " + std::to_string(i) + "\n";
    }
    ApplianceTest::WriteFile("/etc/crontab", crontab);
}

}  // namespace

int main(int argc, char** argv)
{
    ApplianceTest::RequireAppliance();
    gBaselinePath = getenv("QVX_BENCH_BASELINE");
    ApplianceTest::ResetAppliance();
    Seed();
    for (const std::string& event : kEvents) {
        benchmark::RegisterBenchmark(("BM_BootEvent/" + event).c_str(), BM_BootEvent, event)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n%-22s %10s %10s %7s %10s %7s %10s\n", "event", "wall ms", "bare ms", "/ bare", "peak kB", "/ bare",
           "processes");
    for (const std::string& event : kEvents) {
        const Totals& t = gTotals[event];
        const Totals& bare = gBare[event];
        if (t.runs == 0 || bare.runs == 0) {
            continue;
        }
        // The processes the run starts: its own count less the bare program's.
        printf("%-22s %10.3f %10.3f %7.2f %10ld %7.2f %10ld\n", event.c_str(), t.Median() * 1e3, bare.Median() * 1e3,
               t.Median() / bare.Median(), t.peakRssKb, double(t.peakRssKb) / double(bare.peakRssKb),
               t.started - bare.started);
    }
    if (gBaselinePath == nullptr) {
        return 0;
    }
    printf("\nbaseline %s\n%-22s %10s %7s %10s %7s\n", gBaselinePath, "event", "wall ms", "/ bare", "peak kB",
           "/ this");
    for (const std::string& event : kEvents) {
        const Totals& b = gBaseline[event];
        const Totals& bare = gBare[event];
        if (b.runs == 0 || bare.runs == 0 || gTotals[event].runs == 0) {
            continue;
        }
        printf("%-22s %10.3f %7.2f %10ld %7.2f\n", event.c_str(), b.Median() * 1e3, b.Median() / bare.Median(),
               b.peakRssKb, b.Median() / gTotals[event].Median());
    }
    return 0;
}
