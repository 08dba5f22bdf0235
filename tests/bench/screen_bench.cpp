// The page flip against the plain copy of the 130,880 bytes of picture it moves.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "avio.h"
#include "machine.h"

static void BM_pageflip(benchmark::State& state) {
    pc_reset();
    avio_init();
    for (auto _ : state) avio_pageflip();
    avio_exit();
}
BENCHMARK(BM_pageflip);

static void BM_copy_130880_bytes(benchmark::State& state) {
    std::vector<uint8_t> from(130880, 0x5A), to(130880);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copy_130880_bytes);

static void BM_flyback(benchmark::State& state) {
    pc_reset();
    avio_init();
    for (auto _ : state) avio_flyback();
    avio_exit();
}
BENCHMARK(BM_flyback);
