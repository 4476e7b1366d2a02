// String lists next to std::vector<std::string>: push, sorted insert, find
// and sort at 1,000, 10,000 and 100,000 items.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/szlist.h"

namespace {

// Seeded with n, so each size gets the same texts every run, in random rather than sorted order,
// each share- plus at least eight digits.
std::vector<std::string> Texts(size_t n)
{
    std::vector<std::string> v;
    v.reserve(n);
    std::mt19937 rng(static_cast<unsigned>(n));
    for (size_t i = 0; i < n; ++i) {
        char buf[32];
        snprintf(buf, sizeof buf, "share-%08u", static_cast<unsigned>(rng()));
        v.emplace_back(buf);
    }
    return v;
}

// Pushes every text in the given order, then sorts with the given mode; the caller frees the list.
TLIBSZLIST* Filled(const std::vector<std::string>& texts, int mode)
{
    TLIBSZLIST* l = TLIBCSzListAlloc(0);
    for (const std::string& s : texts) {
        TLIBCSzListPush(&l, s.c_str());
    }
    TLIBCSzListSort(l, mode);
    return l;
}

void ListPush(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Allocation, n pushes and the free are all timed.
        TLIBSZLIST* l = TLIBCSzListAlloc(0);
        for (const std::string& s : texts) {
            TLIBCSzListPush(&l, s.c_str());
        }
        benchmark::DoNotOptimize(l);
        TLIBCSzListFree(l);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void VectorPush(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // No reserve, so the vector's growth is in the timed work too.
        std::vector<std::string> v;
        for (const std::string& s : texts) {
            v.push_back(s);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ListSortedInsert(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        TLIBSZLIST* l = TLIBCSzListAlloc(0);
        // The sort call is made on the still-empty list, before any push, and the n pushes that
        // follow are timed with it.
        TLIBCSzListSort(l, 1);
        for (const std::string& s : texts) {
            TLIBCSzListPush(&l, s.c_str());
        }
        benchmark::DoNotOptimize(l);
        TLIBCSzListFree(l);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void VectorSortedInsert(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> v;
        for (const std::string& s : texts) {
            // Inserting at lower_bound keeps v sorted; each insert shifts the elements after it,
            // about half of them on average, so the moves grow with the square of n.
            v.insert(std::lower_bound(v.begin(), v.end(), s), s);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ListFindSorted(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    // Built and sorted once outside timing; each iteration finds all n texts, in their original
    // random order.
    TLIBSZLIST* l = Filled(texts, 1);
    for (auto _ : state) {
        for (const std::string& s : texts) {
            benchmark::DoNotOptimize(TLIBCSzListFind(l, s.c_str()));
        }
    }
    TLIBCSzListFree(l);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void VectorFindSorted(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    // A sorted copy is searched while the loop walks texts in unsorted order, as ListFindSorted
    // does.
    std::vector<std::string> v = texts;
    std::sort(v.begin(), v.end());
    for (auto _ : state) {
        for (const std::string& s : texts) {
            benchmark::DoNotOptimize(std::lower_bound(v.begin(), v.end(), s));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Unsorted lists are scanned: 100 searches per round whatever the size.
void ListFindUnsorted(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    TLIBSZLIST* l = Filled(texts, 0);
    for (auto _ : state) {
        for (size_t i = 0; i < 100; ++i) {
            // The targets are the last 100 texts, at indices n - 1 down to n - 100; every size is
            // at least 1,000, so the index stays in range.
            benchmark::DoNotOptimize(TLIBCSzListFind(l, texts[texts.size() - 1 - i].c_str()));
        }
    }
    TLIBCSzListFree(l);
    // Items are the 100 searches, not n, so rates are per search.
    state.SetItemsProcessed(state.iterations() * 100);
}

void VectorFindUnsorted(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (size_t i = 0; i < 100; ++i) {
            // std::find scans texts from the front, so each target near the end costs close to n
            // comparisons unless an equal text comes earlier.
            benchmark::DoNotOptimize(std::find(texts.begin(), texts.end(), texts[texts.size() - 1 - i]));
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

void ListSort(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Filling is paused, so only the sort call is timed; the free is paused too.
        state.PauseTiming();
        TLIBSZLIST* l = Filled(texts, 0);
        state.ResumeTiming();
        TLIBCSzListSort(l, 1);
        benchmark::DoNotOptimize(l);
        state.PauseTiming();
        TLIBCSzListFree(l);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ListCaseSort(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        TLIBSZLIST* l = Filled(texts, 0);
        state.ResumeTiming();
        // Same as ListSort except for the mode passed.
        TLIBCSzListSort(l, 0x10);
        benchmark::DoNotOptimize(l);
        state.PauseTiming();
        TLIBCSzListFree(l);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void VectorSort(benchmark::State& state)
{
    auto texts = Texts(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is made with timing paused; unlike ListSort, v is destroyed with timing on, so
        // its free is measured.
        std::vector<std::string> v = texts;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// SIZES appends the three sizes and microsecond units to each registration.
#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(ListPush) SIZES;
BENCHMARK(VectorPush) SIZES;
BENCHMARK(ListSortedInsert) SIZES;
BENCHMARK(VectorSortedInsert) SIZES;
BENCHMARK(ListFindSorted) SIZES;
BENCHMARK(VectorFindSorted) SIZES;
BENCHMARK(ListFindUnsorted) SIZES;
BENCHMARK(VectorFindUnsorted) SIZES;
BENCHMARK(ListSort) SIZES;
BENCHMARK(VectorSort) SIZES;
BENCHMARK(ListCaseSort) SIZES;
