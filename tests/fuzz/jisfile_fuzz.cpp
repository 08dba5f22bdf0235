// Any bytes as a JIS file: loading ends, keeps the store's rules, and what it loaded saves and
// loads back to the same store.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ZOLT.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "editor_fixture.h"
#include "temp_folder.h"

static void set_up(void) {
    static TempFolder folder("jisfile_fuzz_", TempFolder::ENTER);
    if (!editor_boot() || !folder.made()) std::abort();
    std::snprintf(fname, sizeof fname, "%s", "F.TXT");
}

static std::vector<uint16_t> store(void) {
    std::vector<uint16_t> cells(size_t(maxline) * LINE_CELLS);
    for (size_t i = 0; i < cells.size(); i++) cells[i] = store_cell(uint32_t(i));
    return cells;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        set_up();
        ready = true;
    }
    FILE* f = std::fopen("F.TXT", "wb");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    loss = 0;
    TopSCR = 0;
    uint16_t loaded = load_jis();
    if (loaded != storeptr || storeptr != maxline * LINE_CELLS || maxline > LOAD_LINES)
        std::abort();
    std::vector<uint16_t> first = store();
    for (size_t line = 0; line < maxline; line++)  // every right half follows its left half
        if (broken_wide_character(&first[line * LINE_CELLS], LINE_CELLS) >= 0) std::abort();
    if (!storeptr) return 0;
    paging(0, SCREEN_ROWS, 1);  // the grid as the editor would hold it
    if (save_jis() != 0) std::abort();
    if (load_jis() != loaded || store() != first) std::abort();
    return 0;
}
