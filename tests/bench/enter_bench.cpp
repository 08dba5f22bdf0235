// The keys that add or take away a line, in process, on a document of 539 lines (Enter makes it
// the 540 the store can hold) with the cursor near the top: Enter that splits a line, Backspace in
// column 0 and Del after a row's text that join it again, and a typed character and the Backspace
// that takes it back, each carried out as the edit loop carries it out (do_key), undo step and
// redraw included; and the Enter undone (F5) and done again (F6).  Beside them in every iteration, for scale: the redraw alone (what an Enter or a
// join draws) and a memmove of the store's two planes below the screen, the least a line's move
// costs.  The counters give each one's median in nanoseconds.
//
// The document differs from the text as loaded in its last line only (a character typed there
// first), so that every key's check of the changes mark reads as far as it can.
//
//   enter_bench [benchmark flags]     (pin it: taskset -c N)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "ZOLT.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "editor_fixture.h"
#include "random_document.h"

namespace {

enum : uint16_t { DOC_LINES = MAX_LINES - 1 };
enum : uint8_t { ROW = 2, COLUMN = 20 };  // where the line is split and joined again

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The generated document in the store as the loader leaves one, the first window drawn, the
// history empty; then a character typed into its last line, and the first page shown again.
void start_document(void) {
    editor_boot();
    std::mt19937 rng(28);
    auto doc = random_document(rng, DOC_LINES, LINES_OF_EVERY_LENGTH);
    // Row ROW's text reaches past COLUMN and leaves room for the split's join to fit again.
    for (int c = 0; c < LINE_CELLS; c++)
        doc[ROW][c] = c < 60 ? uint16_t('a' + c % 26) : uint16_t(BLANK);
    for (uint32_t l = 0; l < DOC_LINES; l++)
        for (uint32_t c = 0; c < LINE_CELLS; c++) set_store_cell(l * LINE_CELLS + c, doc[l][c]);
    maxline = DOC_LINES;
    storeptr = uint16_t(uint32_t(DOC_LINES) * LINE_CELLS);
    init();
    do_key(KEY_END);
    cl = SCREEN_ROWS - 1;
    x = 0;
    do_key('#');
    do_key(KEY_HOME);
    cl = ROW;
    x = COLUMN;
}

struct Timer {
    using clock = std::chrono::steady_clock;
    clock::time_point t0 = clock::now();
    double lap(void) {
        clock::time_point t1 = clock::now();
        double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        t0 = t1;
        return ns;
    }
};

void BM_line_keys(benchmark::State& state) {
    start_document();
    std::vector<double> enter, undo_enter, redo_enter, backspace_join, del_join, typed, backspace;
    std::vector<double> draw, floor;
    const uint32_t below = uint32_t(SCREEN_ROWS) * LINE_CELLS;
    const size_t plane = size_t(DOC_LINES) * LINE_CELLS - below;
    std::vector<uint8_t> msb(size_t(LAST_CELL) + 1), lsb(size_t(LAST_CELL) + 1);
    for (auto _ : state) {
        Timer t;
        do_key(KEY_ENTER);  // row ROW split at COLUMN; the cursor at the new row's start
        enter.push_back(t.lap());
        do_key(KEY_F5);  // the split undone, and done again
        undo_enter.push_back(t.lap());
        do_key(KEY_F6);
        redo_enter.push_back(t.lap());
        do_key(KEY_BACKSPACE);  // joined again; the cursor at the join
        backspace_join.push_back(t.lap());
        do_key(KEY_ENTER);
        cl = ROW;  // after the row's text: Del joins the next row
        x = COLUMN;
        t.lap();
        do_key(KEY_DEL);
        del_join.push_back(t.lap());
        do_key('z');
        typed.push_back(t.lap());
        do_key(KEY_BACKSPACE);
        backspace.push_back(t.lap());
        redraw();
        draw.push_back(t.lap());
        std::memmove(msb.data() + below + LINE_CELLS, msb.data() + below, plane);
        std::memmove(lsb.data() + below + LINE_CELLS, lsb.data() + below, plane);
        benchmark::ClobberMemory();
        floor.push_back(t.lap());
        if (cl != ROW || x != COLUMN || maxline != DOC_LINES) {
            state.SkipWithError("the keys did not leave the cursor and the document as they were");
            break;
        }
    }
    state.counters["enter_ns"] = median(enter);
    state.counters["undo_enter_ns"] = median(undo_enter);
    state.counters["redo_enter_ns"] = median(redo_enter);
    state.counters["backspace_join_ns"] = median(backspace_join);
    state.counters["del_join_ns"] = median(del_join);
    state.counters["typed_ns"] = median(typed);
    state.counters["backspace_ns"] = median(backspace);
    state.counters["redraw_ns"] = median(draw);
    state.counters["memmove_ns"] = median(floor);
}
BENCHMARK(BM_line_keys)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
