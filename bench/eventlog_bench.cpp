// The event log: TENVLogSet1 of a 100-byte event record, 10,000 writes into a
// full, wrapping ring of 64 KiB and of 1 MiB, on tmpfs (/tmp) and on ext4
// (/volume1, a loop device), beside the same 100 bytes written and fsynced,
// appended to a plain file in the same folder, timed in turn. Counters per
// write: lib_us, plain_us, ratio (lib / plain); lib_first_us and lib_last_us
// are the first and last 1,000 writes, which shows whether the cost grows
// with the record count. Writes the appliance's log configuration: run it in
// the sim only.
//
//   sim/appliance -- $PWD/build/bench/bench/bench_eventlog_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/eventlog.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWrites = 10000;
constexpr int kRecordBytes = 100;
constexpr int kSlice = 1000;
const char kFillDir[] = "/tmp/evbench-fill";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool WriteAll(const std::string& path, const std::string& data, bool sync)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && (!sync || fsync(fd) == 0);
    return close(fd) == 0 && ok;
}

// The bench rewrites /etc: refuse to run outside the simulated appliance.
void RequireSim()
{
    const char* id = getenv("QVX_SIM_ID");
    std::string marker = ReadAll("/.qvx-sim/marker");
    while (!marker.empty() && marker.back() == '\n') {
        marker.pop_back();
    }
    if (id == nullptr || marker != id) {
        fprintf(stderr, "run inside sim/appliance only\n");
        exit(2);
    }
}

// The system class writes to the configured path under the configured
// maximum. The class's own default file exists (small), as on an appliance,
// so that the size check finds it and does nothing.
void Configure(const std::string& ring, int max)
{
    const std::string conf = "syslogfile=\"" + ring + "\"\nsyslogfilesize_MAX=\"" + std::to_string(max) + "\"\n";
    if (!WriteAll(TENV_LOG_CONF, conf, false) || !WriteAll("/var/log/tenvsys.log", "", false)) {
        abort();
    }
}

// Texts that make the record exactly kRecordBytes long for this process's
// name and user.
std::string Text1()
{
    unsigned char* rec = nullptr;
    const int base = LOGIRecordCompose(&rec, TENV_LOG_INFO, 0x11800D14, "", "x", "x", "x");
    free(rec);
    if (base <= 0 || base > kRecordBytes) {
        abort();
    }
    return std::string(kRecordBytes - base, 'e');
}

uint32_t Le32(const std::string& b, size_t off)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(b[off])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[off + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[off + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[off + 3])) << 24;
}

// A ring of the maximum filled by the library until it wrapped (the next
// write lies before the oldest record), made once per maximum on tmpfs.
const std::string& FullRing(int max, const std::string& text1)
{
    static std::string rings[2];
    std::string& ring = rings[max > 65536 ? 1 : 0];
    if (!ring.empty()) {
        return ring;
    }
    mkdir(kFillDir, 0700);
    const std::string path = std::string(kFillDir) + "/ring.log";
    unlink(path.c_str());
    Configure(path, max);
    for (int i = 0;; ++i) {
        if (TENVLogSet1(1, TENV_LOG_INFO, 0x11800D14, text1.c_str(), "x", "x", "x") != 0) {
            abort();
        }
        if (i % 16 == 0) {
            ring = ReadAll(path);
            if (Le32(ring, TENV_LOG_END_OFF) < Le32(ring, TENV_LOG_FIRST_OFF)) {
                break;
            }
        }
    }
    ring = ReadAll(path);
    unlink(path.c_str());
    return ring;
}

void BM_LogSet1VsAppendFsync(benchmark::State& state)
{
    RequireSim();
    const std::string dir = state.range(0) == 0 ? "/tmp/evbench" : "/volume1/evbench";
    const int max = static_cast<int>(state.range(1));
    state.SetLabel((state.range(0) == 0 ? "tmpfs " : "ext4 ") + std::to_string(max / 1024) + " KiB");
    const std::string text1 = Text1();
    const std::string ring = dir + "/ring.log";
    const std::string plain = dir + "/plain.log";
    mkdir(dir.c_str(), 0700);
    const std::string& full = FullRing(max, text1);
    const std::string record(kRecordBytes, 'r');

    Clock::duration lib{}, libFirst{}, libLast{}, plainTime{};
    for (auto _ : state) {
        state.PauseTiming();
        if (!WriteAll(ring, full, true)) {
            state.SkipWithError("cannot lay out the full ring");
            return;
        }
        unlink(plain.c_str());
        Configure(ring, max);
        state.ResumeTiming();

        const auto t0 = Clock::now();
        auto slice = t0;
        for (int i = 0; i < kWrites; ++i) {
            if (TENVLogSet1(1, TENV_LOG_INFO, 0x11800D14, text1.c_str(), "x", "x", "x") != 0) {
                state.SkipWithError("TENVLogSet1 failed");
                return;
            }
            if (i == kSlice - 1) {
                libFirst += Clock::now() - t0;
            } else if (i == kWrites - kSlice - 1) {
                slice = Clock::now();
            }
        }
        const auto t1 = Clock::now();
        libLast += t1 - slice;
        int fd = open(plain.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            state.SkipWithError("cannot open the plain file");
            return;
        }
        for (int i = 0; i < kWrites; ++i) {
            if (write(fd, record.data(), record.size()) != kRecordBytes || fsync(fd) != 0) {
                state.SkipWithError("plain append failed");
                close(fd);
                return;
            }
        }
        close(fd);
        const auto t2 = Clock::now();
        lib += t1 - t0;
        plainTime += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    auto us = [n](Clock::duration d, int writes) {
        return std::chrono::duration<double, std::micro>(d).count() / n / writes;
    };
    state.counters["lib_us"] = us(lib, kWrites);
    state.counters["plain_us"] = us(plainTime, kWrites);
    state.counters["ratio"] =
        std::chrono::duration<double>(lib).count() / std::chrono::duration<double>(plainTime).count();
    state.counters["lib_first_us"] = us(libFirst, kSlice);
    state.counters["lib_last_us"] = us(libLast, kSlice);
    struct stat st {};
    state.counters["ring_bytes"] = stat(ring.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : -1;
}
// Folder (0 tmpfs, 1 ext4) and maximum.
BENCHMARK(BM_LogSet1VsAppendFsync)
    ->ArgsProduct({{0, 1}, {65536, 1048576}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
