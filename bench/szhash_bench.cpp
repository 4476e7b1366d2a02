// String hashes next to std::unordered_map<std::string, std::string>: set,
// get and remove at 1,000, 10,000 and 100,000 keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/szhash.h"

namespace {

// keys[i] goes with values[i]; the two vectors always have the same length.
struct Pairs {
    std::vector<std::string> keys;
    std::vector<std::string> values;
};

// Seeded with n, so every run at one size gets the same pairs; the index in each key makes all
// keys distinct, the random suffix staying below 1,000.
Pairs MakePairs(size_t n)
{
    Pairs p;
    std::mt19937 rng(static_cast<unsigned>(n));
    for (size_t i = 0; i < n; ++i) {
        char key[32];
        char value[48];
        snprintf(key, sizeof key, "key_%zu_%u", i, static_cast<unsigned>(rng() % 1000));
        snprintf(value, sizeof value, "value-%08u", static_cast<unsigned>(rng()));
        p.keys.emplace_back(key);
        p.values.emplace_back(value);
    }
    return p;
}

// Starts from an empty hash and sets the n pairs in order; the caller frees it.
TLIBSZHASH* Filled(const Pairs& p)
{
    TLIBSZHASH* h = TLIBCSzHashAlloc(0);
    for (size_t i = 0; i < p.keys.size(); ++i) {
        TLIBCSzHashSetValue(&h, p.keys[i].c_str(), p.values[i].c_str());
    }
    return h;
}

// Allocation, n insertions and the free are all timed; items processed is iterations times n, so
// rates are per key.
void HashSet(benchmark::State& state)
{
    Pairs p = MakePairs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        TLIBSZHASH* h = Filled(p);
        benchmark::DoNotOptimize(h);
        TLIBCSzHashFree(h);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void MapSet(benchmark::State& state)
{
    Pairs p = MakePairs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // The map is built and destroyed inside the timed body, matching HashSet's allocate and
        // free.
        std::unordered_map<std::string, std::string> m;
        for (size_t i = 0; i < p.keys.size(); ++i) {
            m[p.keys[i]] = p.values[i];
        }
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HashGet(benchmark::State& state)
{
    Pairs p = MakePairs(static_cast<size_t>(state.range(0)));
    // Built once before timing; each iteration looks up all n keys, every one present.
    TLIBSZHASH* h = Filled(p);
    for (auto _ : state) {
        for (const std::string& k : p.keys) {
            benchmark::DoNotOptimize(TLIBCSzHashGetValue(h, k.c_str()));
        }
    }
    TLIBCSzHashFree(h);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void MapGet(benchmark::State& state)
{
    Pairs p = MakePairs(static_cast<size_t>(state.range(0)));
    std::unordered_map<std::string, std::string> m;
    for (size_t i = 0; i < p.keys.size(); ++i) {
        m[p.keys[i]] = p.values[i];
    }
    for (auto _ : state) {
        for (const std::string& k : p.keys) {
            // Every key is present; the iterator goes to DoNotOptimize so the lookups are kept.
            benchmark::DoNotOptimize(m.find(k));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HashRemove(benchmark::State& state)
{
    Pairs p = MakePairs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Timing pauses around the fill and the free, so only the n removals are measured.
        state.PauseTiming();
        TLIBSZHASH* h = Filled(p);
        state.ResumeTiming();
        for (const std::string& k : p.keys) {
            benchmark::DoNotOptimize(TLIBCSzHashRemoveKey(h, k.c_str()));
        }
        state.PauseTiming();
        TLIBCSzHashFree(h);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void MapRemove(benchmark::State& state)
{
    Pairs p = MakePairs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Filled with timing paused; the map's destruction at the end of the body runs with timing
        // on, after all its keys are erased.
        std::unordered_map<std::string, std::string> m;
        for (size_t i = 0; i < p.keys.size(); ++i) {
            m[p.keys[i]] = p.values[i];
        }
        state.ResumeTiming();
        for (const std::string& k : p.keys) {
            benchmark::DoNotOptimize(m.erase(k));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Each benchmark below runs at 1,000, 10,000 and 100,000 keys, reported in microseconds.
#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(HashSet) SIZES;
BENCHMARK(MapSet) SIZES;
BENCHMARK(HashGet) SIZES;
BENCHMARK(MapGet) SIZES;
BENCHMARK(HashRemove) SIZES;
BENCHMARK(MapRemove) SIZES;
