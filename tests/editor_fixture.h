// editor_fixture.h - ZOLT's editor in process, for the tests, the benchmark and the fuzz target
// that call its routines directly: the library started, the DOS block of the store's three
// regions allocated and placed as ZOLT's main places them, and an empty document on a blank grid
// with every editor flag cleared; then the grid filled from the store as the editor fills it, and
// a line's cells checked for whole wide characters.  editor_boot() does it all on a freshly reset
// PC without GoogleTest; the EditorMachine fixture does it before each test.  Programs built
// without GoogleTest define TEST_HELPERS_WITHOUT_GTEST before including this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZOLT.h"
#include "machine.h"

// The editing state as ZOLT's start leaves it: line 0 at the top of the left window, the cursor
// home, insert mode, no ESC pending, nothing typed in column 79, nothing lost in loading, no
// marker, no scratch text, no search text and no kept block.
inline void editor_reset_flags() {
    TopSCR = 0;
    x = 0;
    cl = 0;
    repl = 0;
    hot = 0;
    exceeds = 0;
    loss = 0;
    changed = 0;
    markers = 0;
    strbuf[0] = 0;
    findlen = 0;
    kept_lines = 0;
    word_forget();
    undo_forget();
}

// An empty document: every cell of the store blank, no lines, a blank grid showing line 0 in the
// left window, the cursor home, insert mode, no ESC pending, nothing typed in column 79, no file
// name, nothing lost in loading, no marker.
inline void editor_reset() {
    for (uint32_t i = 0; i <= LAST_CELL; i++) set_store_cell(i, BLANK);
    maxline = 0;
    storeptr = 0;
    for (int c = 0; c < LINE_CELLS; c++)
        for (int r = 0; r < SCREEN_ROWS; r++) set_grid_cell(c, r, BLANK);
    scrpos = 0;
    fname[0] = 0;
    editor_reset_flags();
}

// Starts the library on the PC as it is and gives the editor its store, as ZOLT's main does, then
// an empty document (editor_reset).  False when the library or DOS refused.
inline bool editor_start() {
    if (avio_init() != 0) return false;
    if (dosalloc(DOS_BLOCK_PARAGRAPHS, &allocated_DOS_segment) != 0) return false;
    take_regions(allocated_DOS_segment);
    editor_reset();
    return true;
}

// editor_start() on a freshly reset PC with a VGA.
inline bool editor_boot() {
    pc_set_vga(true);
    pc_reset();
    return editor_start();
}

// The screen at document line top: TopSCR set and the grid's rows filled from the store as the
// editor fills them, the cells from storeptr on blank.
inline void editor_show(uint16_t top) {
    TopSCR = top;
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < LINE_CELLS; c++) {
            uint32_t i = (uint32_t(top) + uint32_t(r)) * LINE_CELLS + uint32_t(c);
            set_grid_cell(c, r, i < storeptr ? store_cell(i) : uint16_t(BLANK));
        }
}

// The first of a line's n cells that breaks a wide character: a left half not followed by its
// right half, or a right half that follows no left half; -1 when every wide character is whole.
inline int broken_wide_character(const uint16_t* cells, size_t n) {
    auto left = [&](size_t c) { return cells[c] > 0xFF && cells[c] != RIGHT_HALF; };
    for (size_t c = 0; c < n; c++) {
        if (left(c) && (c + 1 >= n || cells[c + 1] != RIGHT_HALF)) return int(c);
        if (cells[c] == RIGHT_HALF && (c == 0 || !left(c - 1))) return int(c);
    }
    return -1;
}

#ifndef TEST_HELPERS_WITHOUT_GTEST
#include "machine_fixture.h"

// A freshly reset PC and library (Machine) with the editor started on it: an empty document.
class EditorMachine : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        ASSERT_TRUE(editor_start()) << "the library or DOS refused";
    }
};
#endif
