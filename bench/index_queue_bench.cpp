// The file-index queue: TENVIndexFindexAdd of 1,000 records beside the same
// lines appended by a plain synchronous writer (open with O_APPEND|O_SYNC,
// write, close, per line), timed in turn within each iteration. Counters:
// lib_us and plain_us per 1,000 records, ratio (lib / plain). The queue lies
// on the appliance's /volume1 (ext4 on a loop device): run it in the sim only.
//
//   sim/appliance -- $PWD/build/bench/bench/bench_index_queue_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "appliance.h"
#include "shares/index.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 1000;
const char kQueue[] = "/volume1/@eaDir/data/TENV@file_index_queue";
const char kPlain[] = "/volume1/@eaDir/data/plain_queue";

void Write(const char* path, const std::string& text)
{
    if (!qvxtest::ApplianceTest::WriteFile(path, text)) {
        abort();
    }
}

// The share "data" with its file index on, among 20 others.
void Setup()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    qvxtest::ApplianceTest::RequireAppliance();
    Write("/etc.defaults/tenvinfo.conf", "supportfileindex=\"yes\"\n");
    Write("/etc/passwd", "root:x:0:0::/root:/bin/sh\n");
    Write("/etc/shadow", "root:*:19000:0:99999:7:::\n");
    Write("/etc/tenvuser.conf", "");
    Write("/etc/tenvappprivilege.conf", "");
    Write("/usr/tenv/etc/private/smbpasswd", "");
    Write("/etc/group", "users:x:100:\n");
    Write("/etc/group_desc", "users:all\n");
    std::string conf = "[global]\n\tworkgroup = EXAMPLE\n";
    for (int i = 0; i < 20; i++) {
        const std::string name = i == 10 ? "data" : "share" + std::to_string(i);
        conf += "[" + name + "]\n\tpath=/volume1/" + name +
                "\n\tguest ok=yes\n\twriteable=yes\n\tfileindex=" + (i == 10 ? "yes" : "no") + "\n";
    }
    Write("/usr/tenv/etc/smb.conf", conf);
    if (system("mkdir -p /volume1/data/dir /volume1/@eaDir/data") != 0) {
        abort();
    }
}

void BM_FindexAddVsPlainAppend(benchmark::State& state)
{
    Setup();
    std::vector<std::string> paths, lines;
    for (int i = 0; i < kRecords; i++) {
        paths.push_back("/volume1/data/dir/file" + std::to_string(i) + ".txt");
        lines.push_back("a:dir/file" + std::to_string(i) + ".txt\n");
    }
    Clock::duration lib{}, plain{};
    for (auto _ : state) {
        unlink(kQueue);
        unlink(kPlain);
        auto t0 = Clock::now();
        for (const std::string& p : paths) {
            if (TENVIndexFindexAdd(p.c_str(), nullptr, TENV_INDEX_ADD) != 0) {
                state.SkipWithError("TENVIndexFindexAdd failed");
                return;
            }
        }
        auto t1 = Clock::now();
        for (const std::string& l : lines) {
            int fd = open(kPlain, O_WRONLY | O_APPEND | O_CREAT | O_SYNC | O_CLOEXEC, 0777);
            if (fd < 0 || write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
                state.SkipWithError("plain append failed");
                return;
            }
            close(fd);
        }
        auto t2 = Clock::now();
        lib += t1 - t0;
        plain += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lib_us"] = std::chrono::duration<double, std::micro>(lib).count() / n;
    state.counters["plain_us"] = std::chrono::duration<double, std::micro>(plain).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(lib).count() / std::chrono::duration<double>(plain).count();
}
BENCHMARK(BM_FindexAddVsPlainAppend)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
