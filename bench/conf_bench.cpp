// Configuration files of 100, 2,000 and 20,000 lines: reading a key, setting
// a key (the whole rewrite: copy, fsync, rename, directory fsync) and reading
// a section. Each counts its heap allocations per operation, which must not
// grow with the file. Files are made in a private folder below the current
// directory (or $QVX_BENCH_DIR) and removed at the end.
//
//   make bench && build/bench/bench/bench_conf_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// lines key=value lines; every eleventh line a section header when sections.
std::string MakeFile(int lines, bool sections)
{
    std::string path = Folder() + "/f" + std::to_string(lines) + (sections ? "s" : "k") + ".conf";
    FILE* fp = fopen(path.c_str(), "w");
    for (int i = 0; i < lines; i++) {
        if (sections && i % 11 == 0) {
            fprintf(fp, "[section%d]\n", i / 11);
        } else {
            fprintf(fp, "key%d = \"value of key %d\"\n", i, i);
        }
    }
    fclose(fp);
    return path;
}

void BM_GetKeyValue(benchmark::State& state)
{
    int lines = static_cast<int>(state.range(0));
    std::string path = MakeFile(lines, false);
    std::string key = "key" + std::to_string(lines - 1);  // the last line: a whole pass
    char buf[64];
    size_t allocs = g_allocs;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TLIBCFileGetKeyValue(path.c_str(), key.c_str(), buf, sizeof(buf), 0));
    }
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(g_allocs - allocs), benchmark::Counter::kAvgIterations);
    state.SetComplexityN(lines);
}

void BM_SetKeyValue(benchmark::State& state)
{
    int lines = static_cast<int>(state.range(0));
    std::string path = MakeFile(lines, false);
    std::string key = "key" + std::to_string(lines / 2);
    int n = 0;
    size_t allocs = g_allocs;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            TLIBCFileSetKeyValue(path.c_str(), key.c_str(), (n++ & 1) ? "one" : "two", "%s=\"%s\"\n"));
    }
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(g_allocs - allocs), benchmark::Counter::kAvgIterations);
    state.SetComplexityN(lines);
}

void BM_GetSection(benchmark::State& state)
{
    int lines = static_cast<int>(state.range(0));
    std::string path = MakeFile(lines, true);
    std::string section = "section" + std::to_string((lines - 1) / 11);  // the last one
    TLIBSZHASH* hash = TLIBCSzHashAlloc(1024);
    size_t allocs = g_allocs;
    for (auto _ : state) {
        TLIBCSzHashRemoveAll(hash);
        benchmark::DoNotOptimize(TLIBCFileGetSection(path.c_str(), section.c_str(), &hash));
    }
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(g_allocs - allocs), benchmark::Counter::kAvgIterations);
    state.SetComplexityN(lines);
    TLIBCSzHashFree(hash);
}

}  // namespace

BENCHMARK(BM_GetKeyValue)->Arg(100)->Arg(2000)->Arg(20000)->Complexity(benchmark::oN);
BENCHMARK(BM_SetKeyValue)->Arg(100)->Arg(2000)->Arg(20000)->Complexity(benchmark::oN);
BENCHMARK(BM_GetSection)->Arg(100)->Arg(2000)->Arg(20000)->Complexity(benchmark::oN);
