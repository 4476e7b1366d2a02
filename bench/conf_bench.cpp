// Configuration files of 100, 2,000 and 20,000 `key_N="value number N"`
// lines: each reader and editor beside the least any program must do for the
// same answer, timed in turn within each iteration of the same run.
//
//   GetKeyValue      TLIBCFileGetKeyValue        plain: one read() of the
//                                                 whole file, memchr and memcmp
//   GetSectionValue  TLIBCFileGetSectionValue    plain: the same, header first
//   SetKeyValue      TLIBCFileSetKeyValue        plain: read + scan + write of a
//                                                 copy and rename, no fsync
//   Fsyncs           fsync of the copy and of its folder, what the editor adds
//                    to the plain copy for durability (reported apart)
//
// The second argument is the key looked up: 0 the first, 1 the last, 2 a
// missing one. Counters: lib_us and plain_us per call, ratio (lib / plain),
// and the library's heap allocations per call. Files are made in a private
// folder below the current directory (or $QVX_BENCH_DIR; use a tmpfs such as
// /dev/shm to time the code rather than the disk) and removed at the end.
//
//   make bench && QVX_BENCH_DIR=/dev/shm build/bench/bench/bench_conf_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "core/conf.h"

// Every heap allocation of the process, counted.
static size_t g_allocs = 0;
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n)
{
    g_allocs++;
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m)
{
    g_allocs++;
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n)
{
    g_allocs++;
    return __libc_realloc(p, n);
}
}

namespace {

using Clock = std::chrono::steady_clock;

// Lines in one section of the section files (its header included).
constexpr int kSectionLines = 50;

std::string Folder()
{
    static std::string dir = [] {
        const char* base = getenv("QVX_BENCH_DIR");
        std::string tmpl = std::string(base != nullptr ? base : ".") + "/qvx-bench-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) {
            perror("mkdtemp");
            exit(1);
        }
        std::string made = tmpl;
        atexit([] { std::filesystem::remove_all(dir); });
        return made;
    }();
    return dir;
}

std::string Content(int lines, bool sections)
{
    std::string text;
    for (int i = 0; i < lines; i++) {
        if (sections && i % kSectionLines == 0) {
            text += "[section_" + std::to_string(i / kSectionLines) + "]\n";
        } else {
            text += "key_" + std::to_string(i) + "=\"value number " + std::to_string(i) + "\"\n";
        }
    }
    return text;
}

void Put(const std::string& path, const std::string& content)
{
    FILE* fp = fopen(path.c_str(), "w");
    if (fp == nullptr || fwrite(content.data(), 1, content.size(), fp) != content.size() || fclose(fp) != 0) {
        perror(path.c_str());
        exit(1);
    }
}

// The key looked up: 0 the first key line, 1 the last, 2 none of the file.
std::string KeyOf(int lines, int which, bool sections)
{
    switch (which) {
    case 0:
        return sections ? "key_1" : "key_0";
    case 1:
        return "key_" + std::to_string(lines - 1);
    default:
        return "key_none";
    }
}

// The whole file in one read().
bool ReadWhole(const char* path, std::vector<char>& buf, size_t* len)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    fstat(fd, &st);
    buf.resize(static_cast<size_t>(st.st_size) + 1);
    ssize_t n = read(fd, buf.data(), buf.size());
    close(fd);
    *len = n > 0 ? static_cast<size_t>(n) : 0;
    return n >= 0;
}

// The offset of the first line at or after from that starts with prefix
// (stopping at a line that starts with stop, when given); len when none.
size_t FindLine(const char* p, size_t from, size_t len, const std::string& prefix, char stop = '\0')
{
    size_t at = from;
    while (at < len) {
        if (stop != '\0' && p[at] == stop) {
            return len;
        }
        if (len - at >= prefix.size() && memcmp(p + at, prefix.data(), prefix.size()) == 0) {
            return at;
        }
        const void* nl = memchr(p + at, '\n', len - at);
        at = nl == nullptr ? len : static_cast<size_t>(static_cast<const char*>(nl) - p) + 1;
    }
    return len;
}

// The least a reader does: the value of key (or of key in section).
int PlainGet(const char* path, const std::string& section, const std::string& key, char* out, size_t cb)
{
    static std::vector<char> buf;
    size_t len = 0;
    if (!ReadWhole(path, buf, &len)) {
        return -1;
    }
    const char* p = buf.data();
    size_t from = 0;
    if (!section.empty()) {
        from = FindLine(p, 0, len, "[" + section + "]\n");
        if (from == len) {
            return 0;
        }
        from = static_cast<size_t>(static_cast<const char*>(memchr(p + from, '\n', len - from)) - p) + 1;
    }
    size_t at = FindLine(p, from, len, key + "=", section.empty() ? '\0' : '[');
    if (at == len) {
        return 0;
    }
    const char* v = p + at + key.size() + 1;
    const char* end = static_cast<const char*>(memchr(v, '\n', static_cast<size_t>(p + len - v)));
    size_t n = std::min(static_cast<size_t>(end - v), cb - 1);
    memcpy(out, v, n);
    out[n] = '\0';
    return static_cast<int>(n) + 1;
}

// The least an editor does: read, find the line, write a copy with the line
// replaced (or added) and put it in place by rename; no fsync.
bool PlainSet(const std::string& path, const std::string& key, const std::string& line)
{
    static std::vector<char> buf;
    size_t len = 0;
    if (!ReadWhole(path.c_str(), buf, &len)) {
        return false;
    }
    const char* p = buf.data();
    size_t at = FindLine(p, 0, len, key + "=");
    size_t next = at;
    if (at < len) {
        const void* nl = memchr(p + at, '\n', len - at);
        next = nl == nullptr ? len : static_cast<size_t>(static_cast<const char*>(nl) - p) + 1;
    }
    std::string tmp = path + ".plain";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    iovec iov[3] = {{const_cast<char*>(p), at},
                    {const_cast<char*>(line.data()), line.size()},
                    {const_cast<char*>(p + next), len - next}};
    bool ok = writev(fd, iov, 3) == static_cast<ssize_t>(len - (next - at) + line.size());
    ok = close(fd) == 0 && ok;
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

double Micros(Clock::duration d, benchmark::State& state)
{
    return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
}

void Report(benchmark::State& state, Clock::duration lib, Clock::duration plain, size_t allocs)
{
    state.counters["lib_us"] = Micros(lib, state);
    state.counters["plain_us"] = Micros(plain, state);
    state.counters["ratio"] = std::chrono::duration<double>(lib).count() / std::chrono::duration<double>(plain).count();
    state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}

void BM_GetKeyValue(benchmark::State& state)
{
    int lines = static_cast<int>(state.range(0));
    std::string path = Folder() + "/k" + std::to_string(lines) + ".conf";
    Put(path, Content(lines, false));
    std::string key = KeyOf(lines, static_cast<int>(state.range(1)), false);
    char buf[64];
    Clock::duration lib{}, plain{};
    size_t allocs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        size_t a0 = g_allocs;
        int rc = TLIBCFileGetKeyValue(path.c_str(), key.c_str(), buf, sizeof(buf), 0);
        allocs += g_allocs - a0;
        auto t1 = Clock::now();
        int plainRc = PlainGet(path.c_str(), "", key, buf, sizeof(buf));
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(rc + plainRc);
        lib += t1 - t0;
        plain += t2 - t1;
    }
    Report(state, lib, plain, allocs);
}

void BM_GetSectionValue(benchmark::State& state)
{
    int lines = static_cast<int>(state.range(0));
    std::string path = Folder() + "/s" + std::to_string(lines) + ".conf";
    Put(path, Content(lines, true));
    int which = static_cast<int>(state.range(1));
    std::string key = KeyOf(lines, which, true);
    // The first key's section is the first; the last and the missing key are
    // looked up in the last section.
    std::string section = "section_" + std::to_string(which == 0 ? 0 : (lines - 1) / kSectionLines);
    char buf[64];
    Clock::duration lib{}, plain{};
    size_t allocs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        size_t a0 = g_allocs;
        int rc = TLIBCFileGetSectionValue(path.c_str(), section.c_str(), key.c_str(), buf, sizeof(buf));
        allocs += g_allocs - a0;
        auto t1 = Clock::now();
        int plainRc = PlainGet(path.c_str(), section, key, buf, sizeof(buf));
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(rc + plainRc);
        lib += t1 - t0;
        plain += t2 - t1;
    }
    Report(state, lib, plain, allocs);
}

void BM_SetKeyValue(benchmark::State& state)
{
    int lines = static_cast<int>(state.range(0));
    std::string path = Folder() + "/e" + std::to_string(lines) + ".conf";
    const std::string content = Content(lines, false);
    Put(path, content);
    int which = static_cast<int>(state.range(1));
    std::string key = KeyOf(lines, which, false);
    Clock::duration lib{}, plain{};
    size_t allocs = 0;
    int n = 0;
    for (auto _ : state) {
        const char* value = (n++ & 1) ? "one" : "two";
        std::string line = key + "=\"" + value + "\"\n";
        auto t0 = Clock::now();
        size_t a0 = g_allocs;
        int rc = TLIBCFileSetKeyValue(path.c_str(), key.c_str(), value, "%s=\"%s\"\n");
        allocs += g_allocs - a0;
        auto t1 = Clock::now();
        if (which == 2) {
            state.PauseTiming();
            Put(path, content);  // the appended key goes again
            state.ResumeTiming();
        }
        auto t2 = Clock::now();
        bool ok = PlainSet(path, key, line);
        auto t3 = Clock::now();
        if (which == 2) {
            state.PauseTiming();
            Put(path, content);
            state.ResumeTiming();
        }
        if (rc != 1 || !ok) {
            state.SkipWithError("writing failed");
            break;
        }
        lib += t1 - t0;
        plain += t3 - t2;
    }
    Report(state, lib, plain, allocs);
}

// What durability adds to the plain copy: fsync of the copy and of its folder.
void BM_Fsyncs(benchmark::State& state)
{
    int lines = static_cast<int>(state.range(0));
    std::string path = Folder() + "/y" + std::to_string(lines) + ".conf";
    Put(path, Content(lines, false));
    Clock::duration file{}, dir{};
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        int dfd = open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Dirty the file again, as a fresh copy is.
        state.PauseTiming();
        pwrite(fd, "k", 1, 0);
        state.ResumeTiming();
        auto t0 = Clock::now();
        fsync(fd);
        auto t1 = Clock::now();
        fsync(dfd);
        auto t2 = Clock::now();
        close(fd);
        close(dfd);
        file += t1 - t0;
        dir += t2 - t1;
    }
    state.counters["file_us"] = Micros(file, state);
    state.counters["dir_us"] = Micros(dir, state);
}

void Table(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"lines", "key"});
    for (int lines : {100, 2000, 20000}) {
        for (int which : {0, 1, 2}) {
            b->Args({lines, which});
        }
    }
}

}  // namespace

BENCHMARK(BM_GetKeyValue)->Apply(Table);
BENCHMARK(BM_GetSectionValue)->Apply(Table);
BENCHMARK(BM_SetKeyValue)->Apply(Table);
BENCHMARK(BM_Fsyncs)->Arg(100)->Arg(2000)->Arg(20000);
