// Cost per record of the key/value database files: building a cache (set
// and close), looking every record up, and one full cursor walk, at 1,000,
// 10,000 and 100,000 records with 100-byte scrambled values. The cost per
// record must stay flat within the B-tree's log factor.
//
// Run inside the simulated appliance: sim/appliance -- build/bench/bench_bdb
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/bdb.h"

namespace {

// Gives each benchmark a private temporary folder for cache.db and removes the file and the folder
// when it goes out of scope.
class Scratch {
public:
    Scratch()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-bdb-XXXXXX").string();
        // mkdtemp replaces the XXXXXX of tmpl in place, so on success tmpl names the new folder;
        // on failure the file goes in the current directory.
        dir_ = mkdtemp(tmpl.data()) != nullptr ? tmpl : ".";
        path_ = dir_ + "/cache.db";
    }
    ~Scratch()
    {
        // The file goes first because rmdir removes only an empty folder.
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const char* path() const { return path_.c_str(); }

private:
    std::string dir_;
    std::string path_;
};

// Zero-pads to eight digits, e.g. Key(42) gives "user00000042", so every key has the same length
// and keys sort in numeric order.
std::string Key(int i)
{
    char k[32];
    snprintf(k, sizeof(k), "user%08d", i);
    return k;
}

const std::string& Value()
{
    // Built once, on the first call: 100 bytes cycling through a to z, so byte 27 is 'b'.
    static const std::string v = [] {
        std::string s(100, '\0');
        for (size_t i = 0; i < s.size(); ++i) {
            s[i] = static_cast<char>('a' + i % 26);
        }
        return s;
    }();
    return v;
}

// Keys are inserted in a shuffled order, as a rebuild from a configuration
// file would meet them.
std::vector<std::string> ShuffledKeys(int n)
{
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        keys.push_back(Key(i));
    }
    // The fixed seed 42 gives the same order in every run and in all three benchmarks, so their
    // figures compare.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

bool Fill(const char* path, const std::vector<std::string>& keys)
{
    // Removing the old file makes every fill start empty instead of overwriting the previous
    // iteration's records.
    unlink(path);
    TLIBBDB* db = TLIBCBdbOpen(path, O_RDWR | O_CREAT, 0);
    if (db == nullptr) {
        return false;
    }
    for (const std::string& k : keys) {
        // A failed set closes the handle before reporting failure; a full fill counts as success
        // only if the close also returns 0.
        if (TLIBCBdbSet(db, k.data(), static_cast<int>(k.size()), Value().data(), Value().size()) != 0) {
            TLIBCBdbClose(db);
            return false;
        }
    }
    return TLIBCBdbClose(db) == 0;
}

void PerRecord(benchmark::State& state, int n)
{
    // A rate over n × iterations records, inverted, reports time per record; e.g. 2 s over 10
    // iterations of 1,000 records gives 200 µs.
    state.counters["per_record"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Set(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Scratch scratch;
    const std::vector<std::string> keys = ShuffledKeys(n);
    // Each iteration rebuilds the whole file, so its time includes the open, every set and the
    // close.
    for (auto _ : state) {
        if (!Fill(scratch.path(), keys)) {
            state.SkipWithError("set failed");
            break;
        }
    }
    PerRecord(state, n);
}

void BM_Get(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Scratch scratch;
    const std::vector<std::string> keys = ShuffledKeys(n);
    if (!Fill(scratch.path(), keys)) {
        state.SkipWithError("set failed");
        return;
    }
    // Reopened read-only after Fill has closed it, so only lookups are timed.
    TLIBBDB* db = TLIBCBdbOpen(scratch.path(), O_RDONLY, 0);
    void* data = nullptr;
    size_t cb = 0;
    for (auto _ : state) {
        for (const std::string& k : keys) {
            // data and cb are reused for every lookup and handed to TLIBCBdbFree once, after the
            // loop.
            if (TLIBCBdbGet(db, k.data(), static_cast<int>(k.size()), &data, &cb) != 0) {
                state.SkipWithError("get failed");
                break;
            }
        }
    }
    TLIBCBdbFree(data);
    TLIBCBdbClose(db);
    PerRecord(state, n);
}

void BM_Walk(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Scratch scratch;
    if (!Fill(scratch.path(), ShuffledKeys(n))) {
        state.SkipWithError("set failed");
        return;
    }
    TLIBBDB* db = TLIBCBdbOpen(scratch.path(), O_RDONLY, 0);
    void* key = nullptr;
    void* data = nullptr;
    size_t cbKey = 0;
    size_t cbData = 0;
    for (auto _ : state) {
        // Each iteration points the cursor at the first record, then switches it to NEXT after
        // each successful get; the walk ends at the first nonzero result.
        TLIBCBdbCursorSetType(db, TLIBC_BDB_CURSOR_FIRST);
        int seen = 0;
        while (TLIBCBdbCursorGet(db, 1, &key, &cbKey, &data, &cbData) == 0) {
            TLIBCBdbCursorSetType(db, TLIBC_BDB_CURSOR_NEXT);
            ++seen;
        }
        // The keys are distinct, so a complete walk sees exactly n records.
        if (seen != n) {
            state.SkipWithError("walk missed records");
            break;
        }
    }
    TLIBCBdbFree(key);
    TLIBCBdbFree(data);
    TLIBCBdbClose(db);
    PerRecord(state, n);
}

}  // namespace

// Three sizes, each ten times the last, so per_record across them shows how the cost grows with n.
BENCHMARK(BM_Set)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Get)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
