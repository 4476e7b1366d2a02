// A boot-event run with nothing to migrate, `updater -c before_service_start
// -p FILE` (a saved build above every threshold), as a whole process: wall
// time and peak resident size, side by side in the same sim with a bare
// dynamically linked C++ program that only starts and exits.
//
//   make bench && sim/appliance -- build/bench/bench/bench_boot_event_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "appliance.h"
#include "watched_run.h"

namespace {

// Saved before the last update: a build above every step's threshold.
constexpr const char* kSavedVersion = "/tmp/bench-saved-VERSION";

struct Totals {
    double wall = 0;
    long peakRssKb = 0;
    long runs = 0;
    double Mean() const { return runs > 0 ? wall / double(runs) : 0; }
};
Totals gBare;
Totals gBootEvent;

void Measure(benchmark::State& state, const std::vector<std::string>& argv, Totals& totals)
{
    for (auto _ : state) {
        qvxtest::WatchedRun run = qvxtest::RunWatched(argv, {}, qvxtest::Measure::kAtExit);
        if (run.exitCode != 0) {
            state.SkipWithError(("exit status " + std::to_string(run.exitCode) + ": " + run.err).c_str());
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        totals.wall += run.wallSeconds;
        totals.peakRssKb = std::max(totals.peakRssKb, run.peakRssKb);
        ++totals.runs;
    }
    state.counters["peak_rss_kB"] = double(totals.peakRssKb);
}

void BM_BareProgram(benchmark::State& state) { Measure(state, {QVX_BARE_PATH}, gBare); }

void BM_BootEventNothingToMigrate(benchmark::State& state)
{
    Measure(state, {QVX_UPDATER_PATH, "-c", "before_service_start", "-p", kSavedVersion}, gBootEvent);
}

BENCHMARK(BM_BareProgram)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BootEventNothingToMigrate)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qvxtest::ApplianceTest::RequireAppliance();
    qvxtest::ApplianceTest::ResetAppliance();
    qvxtest::ApplianceTest::WriteFile(kSavedVersion, "buildnumber=\"3300\"\n");
    // The share configurations the boot-event steps read; without them the
    // run would fail. Neither holds anything to migrate.
    for (const char* smb : {"/usr/tenv/etc.defaults/smb.conf", "/usr/tenv/etc/smb.conf"}) {
        qvxtest::ApplianceTest::WriteFile(smb, "[global]\n\tworkgroup=WORKGROUP\n");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gBare.runs > 0 && gBootEvent.runs > 0) {
        printf("\nboot-event run / bare program: wall %.3f ms / %.3f ms = %.2f, peak RSS %ld kB / %ld kB = %.2f\n",
               gBootEvent.Mean() * 1e3, gBare.Mean() * 1e3, gBootEvent.Mean() / gBare.Mean(), gBootEvent.peakRssKb,
               gBare.peakRssKb, double(gBootEvent.peakRssKb) / double(gBare.peakRssKb));
    }
    return 0;
}
