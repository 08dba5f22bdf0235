// kanatransl per word over 100,000 generated romaji words, against the plain table-order search
// it replaced (every key of kana_info tried in turn with strncmp), on the same words in the same
// run; prints both medians and their ratio.
//
//   romakana_bench [benchmark flags]
//   romakana_bench --words=PATH    writes the words to PATH, one a line, for anchors run elsewhere
//   romakana_bench --convert       converts the words on standard input, one a line, and writes
//                                  each one's kana in UTF-8 on a line, or an empty line where
//                                  kanatransl refuses the word (romaji_agreement.js compares them)
//   romakana_bench --keys          writes kana_info's keys and their kana, one key a line
//   romakana_bench --spellings     writes kana_spelling's keys, one a line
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

// The UTF-8 of a kana or mark (U+0800..U+FFFF); a '?' for any other code point, a fault that the
// comparison then shows.
void append_utf8(uint32_t uc, std::string& text) {
    if (uc < 0x800 || uc > 0xFFFF) {
        text += '?';
        return;
    }
    text += char(0xE0 | uc >> 12);
    text += char(0x80 | (uc >> 6 & 0x3F));
    text += char(0x80 | (uc & 0x3F));
}

// Every word on standard input, converted; see the top.
int convert_lines() {
    char line[1024];
    uint16_t out[1024];
    std::string text;
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (std::strlen(line) <= 254 && kanatransl(line, out) == 0)
            for (uint16_t i = 1; i < out[0]; i++) append_utf8(avio_code_uc(out[i]), text);
        text += '\n';
    }
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && !std::fflush(stdout)
               ? 0
               : 1;
}

// kana_info's keys and their kana, one a line; see the top.
void list_keys() {
    for (const kana_record* r = kana_info; r->kana != 0xFFFF; r++) {
        std::string line = std::string(r->romaji) + " ";
        if (r->kana < 256) {
            append_utf8(kana2uc[r->kana], line);
        } else {
            append_utf8(kana2uc[r->kana >> 8], line);
            append_utf8(kana2uc[r->kana & 0xFF], line);
        }
        std::puts(line.c_str());
    }
}

int main(int argc, char** argv) {
    if (argc == 2 && !std::strcmp(argv[1], "--convert")) return convert_lines();
    if (argc == 2 && !std::strcmp(argv[1], "--keys")) {
        list_keys();
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "--spellings")) {
        for (const spelling_record* s = kana_spelling; s->kana; s++) std::puts(s->romaji);
        return 0;
    }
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
