// The copy engine between two ext4 volumes beside "cp -a" of the same data;
// TENVCopyFileCopyFd beside a plain read/write loop with the same 8 MiB
// buffer. Each iteration times both sides in turn (the order alternates), so
// a machine busy with other work moves both alike: compare the ratios.
// Writes the appliance's /tmp, /dev and mounts: run it in the sim only.
//
//   BigFile        one file of QVX_BENCH_BIG_MB MiB (default 1024): engine_ms,
//                  cp_ms, ratio (engine / cp), cpu_ratio (processor time)
//   Tree/N         N files of 4 KiB in folders of 100, per file: the engine
//                  with file-index notices (notices_us, a tree below a share
//                  folder into the indexed share "s" of /volume3), without
//                  them (engine_us, volume root to volume root), cp -a
//                  (cp_us); ratio (engine_us / cp_us); the processor time of
//                  the copy alone (engine_cpu_us, cp_cpu_us: cp's own and its
//                  start, not the sync) and cpu_ratio
//   CopyFd         the big file's bytes between descriptors: engine_ms,
//                  plain_ms, ratio (engine / plain)
//
// Every side ends with sync(), so the writes reach the volume in its time. A
// side that fails (the engine's result, an entry it reported failing, cp's
// exit status) stops its benchmark with the error, and the program exits 1:
// a failed copy gives no figure.
// The volumes are loop devices over images in the appliance's /tmp (memory):
// leave room for twice the big file.
//
//   sim/appliance -- $PWD/build/bench/bench/bench_copy_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appliance.h"
#include "loopdev.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "shares/copy.h"

namespace {

using qvxtest::ApplianceTest;

std::vector<std::unique_ptr<qvxtest::LoopDevice>>* g_vols = nullptr;
const char kQueue[] = "/volume3/@eaDir/s/TENV@file_index_queue";
uint64_t g_bigBytes = 0;

uint64_t BigBytes()
{
    const char* mb = getenv("QVX_BENCH_BIG_MB");
    return (mb != nullptr ? strtoull(mb, nullptr, 10) : 1024ULL) << 20;
}

void Volume(const std::string& dir, uint64_t bytes)
{
    const std::string image = "/tmp/bench" + std::to_string(g_vols->size()) + ".img";
    qvxtest::MakeImage(image, bytes, "ext4");
    auto dev = std::make_unique<qvxtest::LoopDevice>();
    dev->Attach(image);
    dev->Mount(dir);
    g_vols->push_back(std::move(dev));
}

// /volume2 with the sources, /volume3 for the copies; made once.
void Setup()
{
    if (g_vols != nullptr) {
        return;
    }
    ApplianceTest::RequireAppliance();
    ApplianceTest::ResetAppliance();
    g_vols = new std::vector<std::unique_ptr<qvxtest::LoopDevice>>();
    g_bigBytes = BigBytes();
    const uint64_t room = g_bigBytes + (256ULL << 20);
    Volume("/volume2", room);
    Volume("/volume3", room);
    ApplianceTest::RunChecked({"mkdir", "-p", "/volume2/s/big"});
    ApplianceTest::RunChecked({"dd", "if=/dev/urandom", "of=/volume2/s/big/f", "bs=1M",
                               "count=" + std::to_string(g_bigBytes >> 20), "status=none"});
    // The file index on, for the share "s" on /volume3 only: a copy below a
    // share folder into it queues one record per entry (a synchronous
    // append); a copy at the volume roots queues none.
    ApplianceTest::WriteFile("/etc.defaults/tenvinfo.conf", "supportfileindex=\"yes\"\n");
    ApplianceTest::WriteFile("/usr/tenv/etc/smb.conf",
                             "[global]\n\tworkgroup = EXAMPLE\n[s]\n\tpath=/volume3/s\n\tfileindex=yes\n");
    ApplianceTest::RunChecked({"mkdir", "-p", "/volume3/s", "/volume3/@eaDir/s"});
    // Each tree twice: below a share folder and directly at the volume root.
    const std::string page(4096, 'p');
    for (const char* top : {"/volume2/s/t", "/volume2/t"}) {
        for (int files : {1000, 10000}) {
            for (int i = 0; i < files; ++i) {
                const std::string dir = top + std::to_string(files) + "/d" + std::to_string(i / 100);
                if (i % 100 == 0) {
                    ApplianceTest::RunChecked({"mkdir", "-p", dir});
                }
                ApplianceTest::WriteFile(dir + "/f" + std::to_string(i % 100), page);
            }
        }
    }
    sync();
}

void Clean() { ApplianceTest::RunChecked({"rm", "-rf", "/volume3/c", "/volume3/s/c", kQueue}); }

using Clock = std::chrono::steady_clock;

// A side of a comparison: "" when it did its job, else what failed.
using Side = std::function<std::string()>;

bool g_failed = false;

int g_entryErrors = 0;
void CountError(const char*, int) { ++g_entryErrors; }

// The engine's copy of a tree: "" or what failed, also an entry it skipped
// as failed (the copy still ends with 0 then).
std::string EngineCopy(const char* szSrc, const char* szDst)
{
    TENV_COPY_OPT opt{};
    opt.pfnError = CountError;
    g_entryErrors = 0;
    TLIBCErrSetCode(0);
    const int rc = TENVCopyFileCopyDirectory(szSrc, szDst, &opt);
    if (rc != 0 || g_entryErrors != 0) {
        char what[160];
        snprintf(what, sizeof what, "engine copy of %s failed: result %d, %d entries, code 0x%04X", szSrc, rc,
                 g_entryErrors, TLIBCErrGet());
        return what;
    }
    return "";
}

std::string CpCopy(const std::string& src, const std::string& dst)
{
    const auto r = ApplianceTest::Run({"cp", "-a", src, dst});
    return r.exitCode == 0 ? "" : "cp -a " + src + " failed: " + r.err;
}

// The processor time of this process and of the children it waited for.
double CpuMs()
{
    double ms = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage ru {};
        getrusage(who, &ru);
        for (const struct timeval& t : {ru.ru_utime, ru.ru_stime}) {
            ms += static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
        }
    }
    return ms;
}

// What one side took: the time with its writes synced, and the processor
// time of the copy itself (the sync's apart).
struct Took {
    double ms = 0;
    double cpuMs = 0;
};

// One side timed; the destination is cleaned first, untimed. *pFailure: what
// failed, when it did.
Took Timed(const Side& side, std::string* pFailure)
{
    Clean();
    sync();
    const auto t0 = Clock::now();
    const double cpu0 = CpuMs();
    *pFailure = side();
    const double cpu1 = CpuMs();
    sync();
    return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), cpu1 - cpu0};
}

// Sides timed in turn, first to last on even iterations and last to first on
// odd ones; the mean of each, or nothing when a side failed (the benchmark
// then ends with the error).
std::vector<Took> InTurn(benchmark::State& state, const std::vector<Side>& sides)
{
    std::string failure;
    auto failed = [&] {
        if (failure.empty()) {
            return false;
        }
        state.SkipWithError(failure.c_str());
        g_failed = true;
        return true;
    };
    // One untimed round first: the first writes to a fresh volume also fill
    // the sparse image below it in memory, which no later copy pays.
    for (const auto& side : sides) {
        Timed(side, &failure);
        if (failed()) {
            return {};
        }
    }
    std::vector<Took> total(sides.size());
    int64_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t i = round % 2 == 0 ? k : sides.size() - 1 - k;
            const Took t = Timed(sides[i], &failure);
            if (failed()) {
                return {};
            }
            total[i].ms += t.ms;
            total[i].cpuMs += t.cpuMs;
        }
        ++round;
    }
    for (Took& t : total) {
        t.ms /= static_cast<double>(round);
        t.cpuMs /= static_cast<double>(round);
    }
    return total;
}

void BM_BigFile(benchmark::State& state)
{
    Setup();
    const auto took = InTurn(state, {[] { return EngineCopy("/volume2/s/big", "/volume3/c"); },
                                     [] { return CpCopy("/volume2/s/big", "/volume3/c"); }});
    if (took.empty()) {
        return;
    }
    state.counters["engine_ms"] = took[0].ms;
    state.counters["cp_ms"] = took[1].ms;
    state.counters["ratio"] = took[0].ms / took[1].ms;
    state.counters["cpu_ratio"] = took[0].cpuMs / took[1].cpuMs;
}
BENCHMARK(BM_BigFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_Tree(benchmark::State& state)
{
    Setup();
    const std::string n = std::to_string(state.range(0));
    const std::string indexed = "/volume2/s/t" + n, plain = "/volume2/t" + n;
    const auto took = InTurn(
        state, {[&] { return EngineCopy(indexed.c_str(), "/volume3/s/c"); },
                [&] { return EngineCopy(plain.c_str(), "/volume3/c"); }, [&] { return CpCopy(plain, "/volume3/c"); }});
    if (took.empty()) {
        return;
    }
    const double perFile = 1000.0 / static_cast<double>(state.range(0));
    state.counters["notices_us"] = took[0].ms * perFile;
    state.counters["engine_us"] = took[1].ms * perFile;
    state.counters["cp_us"] = took[2].ms * perFile;
    state.counters["ratio"] = took[1].ms / took[2].ms;
    state.counters["engine_cpu_us"] = took[1].cpuMs * perFile;
    state.counters["cp_cpu_us"] = took[2].cpuMs * perFile;
    state.counters["cpu_ratio"] = took[1].cpuMs / took[2].cpuMs;
}
BENCHMARK(BM_Tree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_CopyFd(benchmark::State& state)
{
    Setup();
    std::vector<char> buf(TENV_COPY_BUF_SIZE);
    auto copy = [&](bool engine) -> std::string {
        qvx::Fd in(open("/volume2/s/big/f", O_RDONLY | O_CLOEXEC));
        qvx::Fd out(open("/volume3/c", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!in || !out) {
            return "cannot open the big file or its copy";
        }
        if (engine) {
            return TENVCopyFileCopyFd(in.get(), out.get(), g_bigBytes, nullptr, nullptr) == 0
                       ? ""
                       : "TENVCopyFileCopyFd failed";
        }
        ssize_t n;
        while ((n = read(in.get(), buf.data(), buf.size())) > 0) {
            if (write(out.get(), buf.data(), static_cast<size_t>(n)) != n) {
                return "the plain loop's write failed";
            }
        }
        return n == 0 ? "" : "the plain loop's read failed";
    };
    const auto took = InTurn(state, {[&] { return copy(true); }, [&] { return copy(false); }});
    if (took.empty()) {
        return;
    }
    state.counters["engine_ms"] = took[0].ms;
    state.counters["plain_ms"] = took[1].ms;
    state.counters["ratio"] = took[0].ms / took[1].ms;
}
BENCHMARK(BM_CopyFd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
