// The edit loop's keys, headless and in process, on a document of 540 lines made here: a scroll
// (Down on the bottom row, Up on the top row), a page (PgDn, PgUp, Home, End, F3), an edit key
// (typing, Backspace, Right, Left), and Enter splitting a line and the Backspace that joins it
// again.  The editor runs its own loop (edit) with a key source of the benchmark's that gives one
// key each time the loop asks, as a person types; a key's time runs from the moment the loop takes
// it to the moment it takes the next, so it holds the key's work and the next pass's cursor,
// status line and page flip.  Each benchmark reports the median of its kinds of key, in
// microseconds, as counters (scroll_us, PgDn_us, ...); the keys that only bring the cursor to
// where a kind is measured count in none.  Beside each, in the same iterations, in turn, the same
// keys drawn plainly (draw_plainly: every window cell by cell, every paging key, Enter and join
// followed by a redraw of the whole window), the way whose picture the quicker ways give:
// scroll_plain_us, ....
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ZOLT.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "editor_fixture.h"
#include "screen.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr uint32_t DOCUMENT_LINES = 540;

// ---- the document ------------------------------------------------------------------------------

// Lines of 20 to 59 cells, as prose is written: letters, spaces and digits, and a third of them
// kana and kanji (whole, in their two cells).  Two lines joined always fit in one.  The same
// document every run.
void make_document() {
    std::mt19937 rng(28);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (uint32_t line = 0; line < DOCUMENT_LINES; line++) {
        uint32_t used = 20 + pick(40);
        for (uint32_t c = 0; c < LINE_CELLS; c++) {
            uint32_t i = line * LINE_CELLS + c;
            if (c >= used) {
                set_store_cell(i, BLANK);
            } else if (c + 1 < used && pick(3) == 0) {
                uint32_t code =
                    pick(2) ? pick(AVIO_JOYO_COUNT) : AVIO_KANA_BASE + pick(AVIO_KANA_COUNT);
                set_store_cell(i, uint16_t(CELL_BIAS + code));
                set_store_cell(i + 1, RIGHT_HALF);
                c++;
            } else {
                set_store_cell(i, pick(6) == 0 ? uint16_t(BLANK) : uint16_t('!' + pick(94)));
            }
        }
    }
    maxline = DOCUMENT_LINES;
    storeptr = uint16_t(DOCUMENT_LINES * uint32_t(LINE_CELLS));
}

// ---- the keyboard --------------------------------------------------------------------------------

// A key and the kind it is measured as; null for a key that only brings the cursor into place.
struct Key {
    uint16_t key;
    const char* kind;
};

std::vector<Key> script;                    // the keys of the run, then ESC ESC
size_t script_next;                         // the next key to give
std::vector<clock_type::time_point> taken;  // when the loop took each key

bool keys_open(void) { return true; }
void keys_nothing(void) {}
// One key each time the loop finds none waiting: the next of the run.
void keys_fill(int) {
    if (script_next < script.size()) bios_key_push(script[script_next++].key);
}
void keys_taken(void) { taken.push_back(clock_type::now()); }
const screen_frontend key_source = {"keys",     keys_open,    keys_nothing, keys_fill,
                                    keys_taken, keys_nothing, nullptr};

// ---- a run -------------------------------------------------------------------------------------

// Where a run starts: the document's line in screen row 0, the cursor, the window.
struct Place {
    uint16_t top;
    uint8_t row, column, window;
};

// The document in the store, the editor at its place with the window drawn and shown, as the
// edit loop finds it after a key.
void start_at(const Place& p) {
    grid_to_store();
    editor_show(p.top);
    cl = p.row;
    x = p.column;
    scrpos = uint8_t(1 - p.window);
    flip();
    avio_pageflip();
    avio_clrstat();
    changed = 0;
}

// One run of the edit loop over keys, from place, drawn plainly or not; each key's time goes to
// the list of its kind (with "_plain" after it when drawn plainly).
void run(const Place& place, const std::vector<Key>& keys, bool plainly,
         std::vector<std::pair<std::string, std::vector<double>>>* times) {
    draw_plainly = plainly;
    start_at(place);
    script = keys;
    script.push_back({KEY_ESC, nullptr});
    script.push_back({KEY_ESC, nullptr});
    script_next = 0;
    taken.clear();
    screen = &key_source;
    edit();
    screen = nullptr;
    draw_plainly = 0;
    for (size_t k = 0; k + 1 < taken.size() && k < keys.size(); k++) {
        if (!keys[k].kind) continue;
        double us = std::chrono::duration<double, std::micro>(taken[k + 1] - taken[k]).count();
        std::string kind = std::string(keys[k].kind) + (plainly ? "_plain" : "");
        auto at = std::find_if(times->begin(), times->end(),
                               [&](const auto& t) { return t.first == kind; });
        if (at == times->end()) at = times->insert(times->end(), {kind, {}});
        at->second.push_back(us);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The benchmark: the same run again and again, the medians of each kind as counters.
void measure(benchmark::State& state, const Place& place, const std::vector<Key>& keys) {
    if (!editor_boot()) {
        state.SkipWithError("the library or DOS refused");
        return;
    }
    make_document();
    // The grid holds the document's first lines, so that the first run's write-back (start_at)
    // puts them back rather than the booted editor's blank grid over them.
    editor_show(0);
    std::vector<std::pair<std::string, std::vector<double>>> times;
    for (auto _ : state) {
        run(place, keys, false, &times);
        run(place, keys, true, &times);
    }
    for (const auto& [kind, us] : times) state.counters[kind + "_us"] = median(us);
    avio_exit();
}

void repeat(std::vector<Key>* keys, int n, Key k) { keys->insert(keys->end(), size_t(n), k); }

// ---- the kinds of key --------------------------------------------------------------------------

// Down on the bottom row 200 times, the cursor up to the top row, then Up there 200 times.
void BM_keys_scroll(benchmark::State& state) {
    std::vector<Key> keys;
    repeat(&keys, 200, {KEY_DOWN, "scroll"});
    repeat(&keys, SCREEN_ROWS - 1, {KEY_UP, nullptr});
    repeat(&keys, 200, {KEY_UP, "scroll"});
    measure(state, {100, SCREEN_ROWS - 1, 10, 0}, keys);
}
BENCHMARK(BM_keys_scroll)->Unit(benchmark::kMillisecond);

// A page each way, the first and the last page, and the other window and back.
void BM_keys_page(benchmark::State& state) {
    std::vector<Key> keys;
    for (int i = 0; i < 20; i++) {
        repeat(&keys, 3, {KEY_PGDN, "PgDn"});
        repeat(&keys, 3, {KEY_PGUP, "PgUp"});
        keys.push_back({KEY_END, "End"});
        keys.push_back({KEY_HOME, "Home"});
        repeat(&keys, 2, {KEY_F3, "F3"});
        repeat(&keys, 3, {KEY_PGDN, "PgDn"});
    }
    measure(state, {0, 12, 10, 0}, keys);
}
BENCHMARK(BM_keys_page)->Unit(benchmark::kMillisecond);

// A letter typed and taken back, the cursor right and left again, in the middle of a row.
void BM_keys_edit(benchmark::State& state) {
    std::vector<Key> keys;
    for (int i = 0; i < 100; i++) {
        keys.push_back({uint16_t(0x1E61), "type"});  // a
        keys.push_back({KEY_BACKSPACE, "Backspace"});
        keys.push_back({KEY_RIGHT, "Right"});
        keys.push_back({KEY_LEFT, "Left"});
    }
    measure(state, {100, 12, 10, 0}, keys);
}
BENCHMARK(BM_keys_edit)->Unit(benchmark::kMillisecond);

// Backspace in column 0 joins the row to the one above (the document has 539 lines then), and
// Enter at the join splits it again: the document is as before after each pair.
void BM_keys_enter_join(benchmark::State& state) {
    std::vector<Key> keys;
    for (int i = 0; i < 100; i++) {
        keys.push_back({KEY_BACKSPACE, "join"});
        keys.push_back({KEY_ENTER, "Enter"});
    }
    measure(state, {100, 13, 0, 0}, keys);
}
BENCHMARK(BM_keys_enter_join)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
