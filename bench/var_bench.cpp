// Building, copying and destroying a list and a dict of 100,000 numbers and strings.
#include <benchmark/benchmark.h>

#include <string>

#include "ryn_var.h"

namespace {

// Both builders loop to this count and every benchmark multiplies its iterations by it, so the
// items-per-second figures stay right when it changes.
const int kCount = 100000;

// Alternating numbers and short strings.
var element(int i) { return (i & 1) ? var("item " + std::to_string(i)) : var(i * 0.5); }

var build_list() {
    var list(3, 0);
    // Even i gives i * 0.5 and odd i a string: 0.0, "item 1", 1.0, "item 3" and so on, half of
    // each kind.
    for (int i = 0; i < kCount; i++) list_append(list, element(i));
    return list;
}

var build_dict() {
    var dict(4, 0);
    // Keys run from "key0" to "key99999" with no repeats, so each call adds an entry and none
    // overwrites one. Making the key text is part of the measured build time.
    for (int i = 0; i < kCount; i++) dict.__set__(var("key" + std::to_string(i)), element(i));
    return dict;
}

void BM_ListBuild(benchmark::State& state) {
    for (auto _ : state) {
        var list = build_list();
        benchmark::DoNotOptimize(list._obj);
        // Destroying happens with the clock stopped, so that only the building counts.
        state.PauseTiming();
        list.__destroy__();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ListCopy(benchmark::State& state) {
    // One source serves all iterations and is built before the loop, outside the timing.
    var list = build_list();
    for (auto _ : state) {
        var copy = list.__copy__();
        benchmark::DoNotOptimize(copy._obj);
        state.PauseTiming();
        copy.__destroy__();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The reverse of the build case: each iteration needs a new list, made while the clock is stopped,
// because destroying uses it up.
void BM_ListDestroy(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        var list = build_list();
        state.ResumeTiming();
        list.__destroy__();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_DictBuild(benchmark::State& state) {
    for (auto _ : state) {
        var dict = build_dict();
        benchmark::DoNotOptimize(dict._obj);
        state.PauseTiming();
        dict.__destroy__();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_DictCopy(benchmark::State& state) {
    var dict = build_dict();
    for (auto _ : state) {
        var copy = dict.__copy__();
        // Keeps the compiler from dropping a copy whose contents are never read.
        benchmark::DoNotOptimize(copy._obj);
        state.PauseTiming();
        copy.__destroy__();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_DictDestroy(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        var dict = build_dict();
        state.ResumeTiming();
        dict.__destroy__();
    }
    // Ten iterations, for example, count as 1,000,000 items.
    state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_ListBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDestroy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictDestroy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
