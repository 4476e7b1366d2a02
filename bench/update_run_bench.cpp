// The complete update run of the demo package (make demo's run 1) on the
// 8-partition flash appliance: wall time by stage (A, P, C, R, taken from
// the progress records as they appear), the updater's own CPU time and
// peak resident size, the CPU time of the programs it runs, and the passes
// over each partition from the kernel double's record.
//
//   make bench && sim/appliance -- build/bench/bench/bench_update_run_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "appliance.h"
#include "flash.h"
#include "flash_traffic.h"
#include "kdouble.h"
#include "package.h"
#include "system_disk.h"
#include "watched_run.h"

namespace {

using qvxtest::ApplianceTest;

constexpr const char* kUpdateDir = "/volume1/upd@te";
const std::string kStages = "APCR";

std::vector<qvxtest::FisEntry> gFis;
std::map<std::string, qvxtest::MtdTraffic> gTraffic;

// Seconds spent in each stage: from its first record seen to the next
// stage's (A from the start, R to the end).
bool StageTimes(const qvxtest::WatchedRun& run, double out[4])
{
    double first[5] = {0, -1, -1, -1, run.wallSeconds};
    for (const qvxtest::ProgressRecord& r : run.progress) {
        size_t s = kStages.find(r.stage);
        if (s != 0 && s != std::string::npos && first[s] < 0) {
            first[s] = r.seconds;
        }
    }
    for (int s = 0; s < 4; ++s) {
        if (first[s] < 0 || first[s + 1] < first[s]) {
            return false;
        }
        out[s] = first[s + 1] - first[s];
    }
    return true;
}

void BM_UpdateRun(benchmark::State& state)
{
    qvxtest::PackageSpec spec = qvxtest::PackageFor("flash8");
    spec.updaterProgram = QVX_UPDATER_PATH;
    double sums[4] = {};
    double cpu = 0;
    double childCpu = 0;
    long peak = 0;
    long runs = 0;
    for (auto _ : state) {
        ApplianceTest::ResetAppliance();
        if (!qvxtest::PrepareSystemDisk() || !qvxtest::BuildPackage(kUpdateDir, spec)) {
            state.SkipWithError("cannot prepare the appliance");
            return;
        }
        qvxtest::KDouble::ClearRecords();
        qvxtest::WatchedRun run =
            qvxtest::RunWatched({std::string(kUpdateDir) + "/updater"}, {}, qvxtest::Measure::kAtExit);
        double stages[4];
        if (run.exitCode != 0 || !StageTimes(run, stages)) {
            state.SkipWithError(("exit status " + std::to_string(run.exitCode) + ", or a stage not seen").c_str());
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        for (int s = 0; s < 4; ++s) {
            sums[s] += stages[s];
        }
        cpu += run.cpuSeconds;
        childCpu += run.childCpuSeconds;
        peak = std::max(peak, run.peakRssKb);
        ++runs;
        gTraffic = qvxtest::FlashTraffic(qvxtest::KDouble::Records());
        gFis = qvxtest::FlashChip::Fis();
    }
    for (int s = 0; s < 4; ++s) {
        state.counters[std::string(1, kStages[s]) + "_ms"] = sums[s] * 1e3 / double(runs);
    }
    state.counters["cpu_ms"] = cpu * 1e3 / double(runs);
    state.counters["child_cpu_ms"] = childCpu * 1e3 / double(runs);
    state.counters["peak_rss_kB"] = double(peak);
}

BENCHMARK(BM_UpdateRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    ApplianceTest::RequireAppliance();
    if (ApplianceTest::Profile() != "flash8") {
        fprintf(stderr, "run it on the flash8 appliance\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gFis.empty()) {
        printf("\nPasses over each partition in the last run (a pass: a sweep from its first byte):\n");
        printf("%-10s %-15s %10s %6s %11s %11s %11s\n", "device", "partition", "data len", "erases", "read passes",
               "KiB read", "write passes");
        for (size_t i = 0; i < gFis.size(); ++i) {
            std::string dev = "/dev/mtd" + std::to_string(i);
            const qvxtest::MtdTraffic& t = gTraffic[dev];
            printf("%-10s %-15s %10u %6d %11ld %11ld %11ld\n", dev.c_str(), gFis[i].name.c_str(), gFis[i].dataLength,
                   t.erases, t.readPasses, t.readBytes / 1024, t.writePasses);
        }
    }
    return 0;
}
