// kanatransl per word over 100,000 generated romaji words, against the plain table-order search
// it replaced (every key of kana_info tried in turn with strncmp), on the same words in the same
// run; prints both medians and their ratio.
//
//   romakana_bench [benchmark flags]
//   romakana_bench --words=PATH    writes the words to PATH, one a line, for anchors run elsewhere
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avio.h"
#include "romaji_reference.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "temp_folder.h"

namespace {

// The old search, as the tests hold the new one to it.
uint8_t table_order_kanatransl(const char* input, uint16_t* out) {
    return reference_kanatransl(input, out);
}

constexpr int WORDS = 100000;

// Words of 1 to 5 keys of one case (lower case three times in four), a doubling mark before a
// key now and then, and one word in twenty with a letter replaced by one that begins no key; fixed seed.
const std::vector<std::string>& words() {
    static std::vector<std::string> list;
    if (!list.empty()) return list;
    std::vector<const char*> lower, upper;
    for (const kana_record* r = kana_info; r->kana != 0xFFFF; r++)
        (std::isupper(static_cast<unsigned char>(r->romaji[0])) ? upper : lower)
            .push_back(r->romaji);
    std::mt19937 rng(1);
    for (int w = 0; w < WORDS; w++) {
        const std::vector<const char*>& keys = rng() % 4 ? lower : upper;
        std::string word;
        for (int n = 1 + int(rng() % 5); n > 0; n--) {
            if (rng() % 8 == 0) word += '\'';
            word += keys[rng() % keys.size()];
        }
        if (rng() % 20 == 0) word[rng() % word.size()] = 'l';
        list.push_back(word);
    }
    return list;
}

template <uint8_t (*convert)(const char*, uint16_t*)>
void per_word(benchmark::State& state) {
    const std::vector<std::string>& list = words();
    uint16_t out[256];
    for (auto _ : state) {
        unsigned sum = 0;
        for (const std::string& w : list) {
            sum += convert(w.c_str(), out);
            sum += out[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * WORDS);
}

// Keeps the medians of the repeated runs, in nanoseconds a word, next to the usual console table.
struct MedianReporter : benchmark::ConsoleReporter {
    double ours = 0, old_way = 0;
    MedianReporter() : ConsoleReporter(OO_Tabular) {}  // no colour codes: the output is often kept
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            double ns = run.GetAdjustedRealTime() / WORDS;  // the time unit is ns
            (run.benchmark_name().find("table_order") != std::string::npos ? old_way : ours) = ns;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--words=", 8) == 0) {
            std::string text;
            for (const std::string& w : words()) text += w + "\n";
            if (write_whole(argv[i] + 8, text)) return 0;
            std::fprintf(stderr, "romakana_bench: cannot write %s\n", argv[i] + 8);
            return 1;
        }
    words();
    benchmark::RegisterBenchmark("kanatransl", per_word<kanatransl>)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("table_order_search", per_word<table_order_kanatransl>)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.ours > 0) std::printf("kanatransl %.1f ns a word\n", reporter.ours);
    if (reporter.ours > 0 && reporter.old_way > 0)
        std::printf(
            "kanatransl %.1f ns a word, table-order search %.1f ns a word: %.1f times faster\n",
            reporter.ours, reporter.old_way, reporter.old_way / reporter.ours);
    benchmark::Shutdown();
    return 0;
}
