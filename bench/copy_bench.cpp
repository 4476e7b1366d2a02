// The copy engine between two ext4 volumes beside "cp -a" of the same data,
// timed in the same run; TENVCopyFileCopyFd beside a plain read/write loop
// with the same 8 MiB buffer. Writes the appliance's /tmp, /dev and mounts:
// run it in the sim only.
//
//   BigFile/engine, BigFile/cp   one file of QVX_BENCH_BIG_MB MiB (default 1024)
//   Tree/K/N                     N files of 4 KiB in folders of 100: the
//                                engine with (K 0) and without (K 1) the
//                                file-index notices, and cp -a (K 2); the
//                                per-file cost shows apart
//   CopyFd/engine, CopyFd/plain  the big file's bytes between descriptors
//
// The volumes are loop devices over images in the appliance's /tmp (memory):
// leave room for twice the big file.
//
//   sim/appliance -- $PWD/build/bench/bench/bench_copy_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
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
    // Each tree twice: below a share folder (the metadata copies tell the
    // file index) and directly at the volume root (they do not).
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

void Clean() { ApplianceTest::RunChecked({"rm", "-rf", "/volume3/c"}); }

void BM_BigFile(benchmark::State& state)
{
    Setup();
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        state.ResumeTiming();
        if (state.range(0) == 0) {
            TENVCopyFileCopyDirectory("/volume2/s/big", "/volume3/c", nullptr);
        } else {
            ApplianceTest::Run({"cp", "-a", "/volume2/s/big", "/volume3/c"});
        }
        sync();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bigBytes));
    state.SetLabel(state.range(0) == 0 ? "engine" : "cp -a");
}
BENCHMARK(BM_BigFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Tree of N files: 0 engine with index notices, 1 engine without, 2 cp -a.
void BM_Tree(benchmark::State& state)
{
    Setup();
    const int files = static_cast<int>(state.range(1));
    const std::string src = (state.range(0) == 1 ? "/volume2/t" : "/volume2/s/t") + std::to_string(files);
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        state.ResumeTiming();
        if (state.range(0) == 2) {
            ApplianceTest::Run({"cp", "-a", src, "/volume3/c"});
        } else {
            TENVCopyFileCopyDirectory(src.c_str(), "/volume3/c", nullptr);
        }
        sync();
    }
    state.counters["per_file"] =
        benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    const char* labels[] = {"engine, index notices", "engine, no notices", "cp -a"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_Tree)
    ->ArgsProduct({{0, 1, 2}, {1000, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_CopyFd(benchmark::State& state)
{
    Setup();
    std::vector<char> buf(TENV_COPY_BUF_SIZE);
    for (auto _ : state) {
        qvx::Fd in(open("/volume2/s/big/f", O_RDONLY | O_CLOEXEC));
        qvx::Fd out(open("/volume3/fd", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (state.range(0) == 0) {
            TENVCopyFileCopyFd(in.get(), out.get(), g_bigBytes, nullptr, nullptr);
        } else {
            ssize_t n;
            while ((n = read(in.get(), buf.data(), buf.size())) > 0) {
                if (write(out.get(), buf.data(), static_cast<size_t>(n)) != n) {
                    break;
                }
            }
        }
        fsync(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bigBytes));
    state.SetLabel(state.range(0) == 0 ? "TENVCopyFileCopyFd" : "read/write loop");
}
BENCHMARK(BM_CopyFd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
