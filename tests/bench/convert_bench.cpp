// internal over a JIS string of all 1945 kanji codes, in JIS order.
#include <benchmark/benchmark.h>

#include <vector>

#include "avio.h"

static void BM_internal_all_kanji(benchmark::State& state) {
    std::vector<uint16_t> codes = {1946};
    for (int k = 0; k < 1945; k++) codes.push_back(joyo2jis[k]);
    std::vector<uint16_t> s(codes.size());
    for (auto _ : state) {
        s = codes;
        benchmark::DoNotOptimize(internal(s.data()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1945);
}
BENCHMARK(BM_internal_all_kanji);

// The same string through the plain linear search that defines the result, for comparison.
static void BM_linear_search_all_kanji(benchmark::State& state) {
    std::vector<uint16_t> codes;
    for (int k = 0; k < 1945; k++) codes.push_back(joyo2jis[k]);
    for (auto _ : state) {
        unsigned sum = 0;
        for (uint16_t j : codes) {
            int k = 0;
            while (joyo2jis[k] != 0xFFFF && joyo2jis[k] != j) k++;
            sum += unsigned(k);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1945);
}
BENCHMARK(BM_linear_search_all_kanji);
