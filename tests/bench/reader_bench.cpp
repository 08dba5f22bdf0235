// The screen reader on a full screen of mixed text (ASCII, kana, kanji, inverse cells, a status
// line), split into the snapshot it starts from and the matching; the text dump; and the
// terminal's drawing of it, whole and when nothing changed (what each key costs in a terminal).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "avio.h"
#include "machine.h"
#include "picture.h"
#include "reader.h"
#include "ttydraw.h"
#include "ttyframe.h"

// Every row full: ASCII rows, kana rows and kanji rows in turn, a fifth of them inverse.
static void draw_mixed_screen(void) {
    pc_reset();
    avio_init();
    uint16_t kana = 0, kanji = 0;
    for (uint8_t row = 0; row < 25; row++) {
        for (uint8_t col = 0; col < 80;) {
            TINV = col / 2 % 5 == 2;
            switch (row % 3) {
            case 0:
                avio_put8(uint8_t(0x20 + (row * 80 + col) % 95), col, row, 2);
                col++;
                break;
            case 1:
                avio_put16(uint16_t(AVIO_KANA_BASE + kana++ % AVIO_KANA_COUNT), col, row, 2);
                col += 2;
                break;
            default:
                avio_put16(uint16_t(kanji++ * 7 % AVIO_JOYO_COUNT), col, row, 2);
                col += 2;
                break;
            }
        }
    }
    TINV = 0;
    avio_prstat("NONAME.TXT  line 1  column 1  insert", 0, 0x04);
    avio_prstat("ZOLT", 76, 0x04);
    avio_prstat("ZOLT", 76, 0x08);
    avio_pageflip();
}

static void BM_reader_read(benchmark::State& state) {
    draw_mixed_screen();
    auto s = std::make_unique<reader_screen>();
    for (auto _ : state) {
        reader_read(s.get());
        benchmark::DoNotOptimize(s.get());
        benchmark::ClobberMemory();
    }
    // Reported so that a screen that no longer reads as drawn shows in the figures.
    int unknown = 0, inverse = 0;
    for (const auto& row : s->text)
        for (const reader_cell& c : row) {
            unknown += c.kind == READER_UNKNOWN;
            inverse += c.inverse;
        }
    state.counters["unknown"] = unknown;
    state.counters["inverse"] = inverse;
}
BENCHMARK(BM_reader_read);

static void BM_vga_snapshot(benchmark::State& state) {
    draw_mixed_screen();
    std::vector<uint8_t> pixels(640 * 480);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vga_snapshot(pixels.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_vga_snapshot);

static void BM_reader_read_pixels(benchmark::State& state) {
    draw_mixed_screen();
    std::vector<uint8_t> pixels(640 * 480);
    int lines = vga_snapshot(pixels.data());
    auto s = std::make_unique<reader_screen>();
    for (auto _ : state) {
        reader_read_pixels(pixels.data(), lines, s.get());
        benchmark::DoNotOptimize(s.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_reader_read_pixels);

static void BM_reader_read_blank_screen(benchmark::State& state) {
    pc_reset();
    avio_init();
    auto s = std::make_unique<reader_screen>();
    for (auto _ : state) {
        reader_read(s.get());
        benchmark::DoNotOptimize(s.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_reader_read_blank_screen);

static void BM_reader_text(benchmark::State& state) {
    draw_mixed_screen();
    auto s = std::make_unique<reader_screen>();
    reader_read(s.get());
    std::string text;
    for (auto _ : state) {
        reader_text(*s, &text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_reader_text);

// The picture's rows as terminal cells.
static void rows_of(const reader_screen& s, const uint8_t* pixels, int lines,
                    const uint8_t rgb[16][3], tty_cell (*rows)[TTY_COLUMNS]) {
    for (int r = 0; r < AVIO_TEXT_ROWS; r++) ttydraw_row(s.text[r], r, pixels, lines, rgb, rows[r]);
    ttydraw_row(s.status, TTY_STATUS_ROW, pixels, lines, rgb, rows[TTY_STATUS_ROW]);
}

// A whole frame, as after a resize: every row built and sent.
static void BM_ttydraw_whole_screen(benchmark::State& state) {
    draw_mixed_screen();
    std::vector<uint8_t> pixels(640 * 480);
    int lines = vga_snapshot(pixels.data());
    auto s = std::make_unique<reader_screen>();
    reader_read_pixels(pixels.data(), lines, s.get());
    uint8_t rgb[16][3];
    picture_colours(rgb);
    auto rows = std::make_unique<tty_cell[][TTY_COLUMNS]>(TTY_ROWS);
    auto term = std::make_unique<ttydraw_terminal>();
    std::string out;
    for (auto _ : state) {
        rows_of(*s, pixels.data(), lines, rgb, rows.get());
        *term = ttydraw_terminal{};
        out.clear();
        ttydraw_update(rows.get(), TTY_ROWS, -1, 0, false, state.range(0) != 0, term.get(), &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_ttydraw_whole_screen)->Arg(1)->Arg(0);

// A frame in which nothing changed, as the terminal front end sees it: the marks of every row's
// display memory compared with those last drawn.
static void BM_ttydraw_unchanged(benchmark::State& state) {
    draw_mixed_screen();
    std::vector<uint64_t> seen(AVIO_PAGE_LINES);
    vga_lines_changed(0, AVIO_PAGE_LINES, seen.data());
    for (auto _ : state) {
        bool any = false;
        for (int r = 0; r < AVIO_TEXT_ROWS; r++)
            any |= vga_lines_changed(r * AVIO_CELL_LINES, AVIO_CELL_LINES, seen.data());
        any |= vga_lines_changed(AVIO_STATUS_MARGIN_LINE, 9, seen.data());
        benchmark::DoNotOptimize(any);
    }
}
BENCHMARK(BM_ttydraw_unchanged);

// What the terminal front end does for one key of an editor: the cursor (an inverse cell) moves
// one cell on along a row of text and the status line shows its column, the page flips, and the
// frame is built.  With state.range(0) = n, n MiB of other data is run through first (not timed),
// as when a key wakes the program on a processor that ran other work: 4 leaves the data in the
// shared cache, 64 pushes it out of every cache.
static void BM_ttyframe_key(benchmark::State& state) {
    draw_mixed_screen();
    avio_pageflip();
    ttyframe_start();
    ttyframe_forget(80);
    std::string out;
    ttyframe_next(26, false, false, &out);
    std::vector<uint8_t> other(size_t(state.range(0)) << 20);
    uint8_t col = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        if (state.range(0)) {
            state.PauseTiming();
            for (size_t i = 0; i < other.size(); i += 64) other[i]++;
            benchmark::ClobberMemory();
            state.ResumeTiming();
        }
        avio_put8(uint8_t('a' + col % 26), col, 3, 2);
        col = uint8_t((col + 1) % 80);
        TINV = 1;
        avio_put8(uint8_t('a' + col % 26), col, 3, 2);
        TINV = 0;
        char status[16];
        std::snprintf(status, sizeof status, "%-3d", col + 1);
        avio_prstat(status, 0, 0x04);
        avio_pageflip();
        out.clear();
        ttyframe_next(26, false, false, &out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_ttyframe_key)->Arg(0)->Arg(4)->Arg(64);

// The frame after a scroll by a line, as an editor's Down on its bottom row draws it: every text
// row drawn again with the row below it, the cursor (an inverse cell) on the bottom row, the line
// number in the status line.  With state.range(0) the terminal moves rows (the scroll region), as
// xterm and tmux can; without it, the rows are drawn again.  state.range(1) MiB of other data are
// run through first, as in BM_ttyframe_key.  The drawing is not timed.
static void BM_ttyframe_scroll(benchmark::State& state) {
    draw_mixed_screen();
    ttyframe_start();
    ttyframe_forget(80, state.range(0) ? TTY_MOVE_REGION : 0);
    std::string out;
    ttyframe_next(26, false, false, &out);
    int top = 0;
    size_t bytes = 0;
    std::vector<uint8_t> other(size_t(state.range(1)) << 20);
    for (auto _ : state) {
        state.PauseTiming();
        top++;
        for (uint8_t row = 0; row < 25; row++) {
            int line = top + row;
            for (uint8_t col = 0; col < 80; col++) {
                TINV = row == 24 && col == 5;
                avio_put8(uint8_t(0x21 + (line * 7 + col * (line % 5 + 1)) % 94), col, row, 2);
            }
        }
        TINV = 0;
        char status[16];
        std::snprintf(status, sizeof status, "%-5d", top + 25);
        avio_prstat(status, 0, 0x04);
        avio_pageflip();
        for (size_t i = 0; i < other.size(); i += 64) other[i]++;
        benchmark::ClobberMemory();
        state.ResumeTiming();
        out.clear();
        ttyframe_next(26, false, false, &out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_ttyframe_scroll)->Args({0, 0})->Args({1, 0})->Args({1, 4})->Args({1, 64});

// The frame after a page: every text row shows text it did not show before (the next 25 lines of
// mixed ASCII, kana and kanji), the status line the new line number.  state.range(0) MiB of other
// data are run through first, as in BM_ttyframe_key.  The drawing is not timed.
static void BM_ttyframe_page(benchmark::State& state) {
    draw_mixed_screen();
    ttyframe_start();
    ttyframe_forget(80, TTY_MOVE_REGION | TTY_MOVE_LINES);
    std::string out;
    ttyframe_next(26, false, false, &out);
    int page = 0;
    size_t bytes = 0;
    std::vector<uint8_t> other(size_t(state.range(0)) << 20);
    for (auto _ : state) {
        state.PauseTiming();
        page++;
        for (uint8_t row = 0; row < 25; row++) {
            int line = page * 25 + row;
            for (uint8_t col = 0; col < 80;) {
                TINV = row == 12 && col == 10;
                int kind = (line * 7 + col / 10) % 4;
                if (kind == 0 || col == 79) {
                    avio_put8(uint8_t(0x21 + (line * 13 + col * 3) % 94), col, row, 2);
                    col++;
                } else {
                    uint16_t code = kind == 1
                                        ? uint16_t(AVIO_KANA_BASE + (line + col) % AVIO_KANA_COUNT)
                                        : uint16_t((line * 31 + col * 17) % AVIO_JOYO_COUNT);
                    avio_put16(code, col, row, 2);
                    col += 2;
                }
            }
        }
        TINV = 0;
        char status[16];
        std::snprintf(status, sizeof status, "%-5d", page * 25 + 1);
        avio_prstat(status, 0, 0x04);
        avio_pageflip();
        for (size_t i = 0; i < other.size(); i += 64) other[i]++;
        benchmark::ClobberMemory();
        state.ResumeTiming();
        out.clear();
        ttyframe_next(26, false, false, &out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_ttyframe_page)->Arg(0)->Arg(4)->Arg(64);
