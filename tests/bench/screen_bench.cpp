// The page flip against the plain copy of the 130,880 bytes of picture it moves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

static void copy_anchor(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
}

static void BM_copy_130880_bytes(benchmark::State& state) {
    std::vector<uint8_t> from(130880, 0x5A), to(130880);
    for (auto _ : state) copy_anchor(to, from);
}
BENCHMARK(BM_copy_130880_bytes);

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One flip and one copy in each iteration, each timed by the steady clock, so that both meet
// the same machine load; the counters give the medians in nanoseconds and their ratio.  Every
// line of the page counts as drawn before each flip, so that the flip copies all of it: the
// most a flip costs (one after drawing a few cells copies only their lines).
static void BM_pageflip_against_copy(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    pc_reset();
    avio_init();
    std::vector<uint8_t> from(130880, 0x5A), to(130880);
    std::vector<double> flip_ns, copy_ns;
    for (auto _ : state) {
        vga_memory_written();
        auto t0 = clock::now();
        avio_pageflip();
        auto t1 = clock::now();
        copy_anchor(to, from);
        auto t2 = clock::now();
        flip_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        copy_ns.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    avio_exit();
    double flip = median(flip_ns), copy = median(copy_ns);
    state.counters["flip_ns"] = flip;
    state.counters["memcpy_ns"] = copy;
    state.counters["ratio"] = flip / copy;
}
BENCHMARK(BM_pageflip_against_copy);

static void BM_flyback(benchmark::State& state) {
    pc_reset();
    avio_init();
    for (auto _ : state) avio_flyback();
    avio_exit();
}
BENCHMARK(BM_flyback);
