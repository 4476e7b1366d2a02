// The copy engine between two ext4 volumes beside "cp -a" of the same data;
// TENVCopyFileCopyFd beside a plain read/write loop with the same 8 MiB
// buffer. Each iteration times both sides in turn (the order alternates), so
// a machine busy with other work moves both alike: compare the ratios.
// Writes the appliance's /tmp, /dev and mounts: run it in the sim only.
//
//   BigFile        one file of QVX_BENCH_BIG_MB MiB (default 1024): engine_ms,
//                  cp_ms, ratio (engine / cp)
//   Tree/N         N files of 4 KiB in folders of 100, per file: the engine
//                  with file-index notices (notices_us, a tree below a share
//                  folder into the indexed share "s" of /volume3), without
//                  them (engine_us, volume root to volume root), cp -a
//                  (cp_us); ratio (engine_us / cp_us)
//   CopyFd         the big file's bytes between descriptors: engine_ms,
//                  plain_ms, ratio (engine / plain)
//
// Every side ends with sync(), so the writes reach the volume in its time.
// The volumes are loop devices over images in the appliance's /tmp (memory):
// leave room for twice the big file.
//
//   sim/appliance -- $PWD/build/bench/bench/bench_copy_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appliance.h"
#include "loopdev.h"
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

// The time one side takes, its writes synced; the destination is cleaned
// first, untimed.
template <typename Fn>
double TimedMs(Fn fn)
{
    Clean();
    sync();
    const auto t0 = Clock::now();
    fn();
    sync();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sides timed in turn, first to last on even iterations and last to first on
// odd ones; the mean time of each.
std::vector<double> InTurn(benchmark::State& state, const std::vector<std::function<void()>>& sides)
{
    // One untimed round first: the first writes to a fresh volume also fill
    // the sparse image below it in memory, which no later copy pays.
    for (const auto& side : sides) {
        TimedMs(side);
    }
    std::vector<double> total(sides.size(), 0.0);
    int64_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t i = round % 2 == 0 ? k : sides.size() - 1 - k;
            total[i] += TimedMs(sides[i]);
        }
        ++round;
    }
    for (double& t : total) {
        t /= static_cast<double>(round);
    }
    return total;
}

void BM_BigFile(benchmark::State& state)
{
    Setup();
    const auto ms = InTurn(state, {[] { TENVCopyFileCopyDirectory("/volume2/s/big", "/volume3/c", nullptr); },
                                   [] {
                                       ApplianceTest::Run({"cp", "-a", "/volume2/s/big", "/volume3/c"});
                                   }});
    state.counters["engine_ms"] = ms[0];
    state.counters["cp_ms"] = ms[1];
    state.counters["ratio"] = ms[0] / ms[1];
}
BENCHMARK(BM_BigFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_Tree(benchmark::State& state)
{
    Setup();
    const std::string n = std::to_string(state.range(0));
    const std::string indexed = "/volume2/s/t" + n, plain = "/volume2/t" + n;
    const auto ms = InTurn(state, {[&] { TENVCopyFileCopyDirectory(indexed.c_str(), "/volume3/s/c", nullptr); },
                                   [&] { TENVCopyFileCopyDirectory(plain.c_str(), "/volume3/c", nullptr); },
                                   [&] {
                                       ApplianceTest::Run({"cp", "-a", plain, "/volume3/c"});
                                   }});
    const double perFile = 1000.0 / static_cast<double>(state.range(0));
    state.counters["notices_us"] = ms[0] * perFile;
    state.counters["engine_us"] = ms[1] * perFile;
    state.counters["cp_us"] = ms[2] * perFile;
    state.counters["ratio"] = ms[1] / ms[2];
}
BENCHMARK(BM_Tree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_CopyFd(benchmark::State& state)
{
    Setup();
    std::vector<char> buf(TENV_COPY_BUF_SIZE);
    auto copy = [&](bool engine) {
        qvx::Fd in(open("/volume2/s/big/f", O_RDONLY | O_CLOEXEC));
        qvx::Fd out(open("/volume3/c", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (engine) {
            TENVCopyFileCopyFd(in.get(), out.get(), g_bigBytes, nullptr, nullptr);
            return;
        }
        ssize_t n;
        while ((n = read(in.get(), buf.data(), buf.size())) > 0) {
            if (write(out.get(), buf.data(), static_cast<size_t>(n)) != n) {
                break;
            }
        }
    };
    const auto ms = InTurn(state, {[&] { copy(true); }, [&] { copy(false); }});
    state.counters["engine_ms"] = ms[0];
    state.counters["plain_ms"] = ms[1];
    state.counters["ratio"] = ms[0] / ms[1];
}
BENCHMARK(BM_CopyFd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace
