// Any bytes as a JIS file: loading ends, keeps the store's rules (whole wide characters, no CR,
// TAB or ESC cell), and what it loaded saves and loads back to the same store without LOSS.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZOLT.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "editor_fixture.h"
#include "temp_folder.h"

// The scratch file is named by its whole path, so the working folder stays the one libFuzzer was
// started in (its corpus and crash files are named relative to it); the folder goes at exit.
static TempFolder* folder;
static std::string scratch;

static void set_up(void) {
    // Each input is saved with an fsync: in memory where the machine has it.
    folder = new TempFolder("jisfile_fuzz_", TempFolder::STAY, fast_temp_base());
    if (!editor_boot() || !folder->made()) std::abort();
    std::atexit([] { delete folder; });
    scratch = (folder->path() / "F.TXT").string();
    if (scratch.size() >= sizeof fname) std::abort();
    std::snprintf(fname, sizeof fname, "%s", scratch.c_str());
}

// The store's cells of the document's lines into `cells`, read from the PC's memory directly:
// the target reads the store twice a run, and doing it a byte at a time through the memory
// routines was a fifth of each run.
static void store(std::vector<uint16_t>* cells) {
    cells->resize(size_t(maxline) * LINE_CELLS);
    const uint16_t ms = FP_SEG(TMSB), mo = FP_OFF(TMSB), ls = FP_SEG(TLSB), lo = FP_OFF(TLSB);
    for (size_t i = 0; i < cells->size(); i++)
        (*cells)[i] = uint16_t(pc_detail::mem[pc_detail::linear(ms, uint16_t(mo + i))] << 8 |
                               pc_detail::mem[pc_detail::linear(ls, uint16_t(lo + i))]);
}

// Once, before the first input (libFuzzer and the seeds' driver both call it).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    remove_backups_of(scratch);  // each a run of its own
    FILE* f = std::fopen(scratch.c_str(), "wb");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    loss = 0;
    TopSCR = 0;
    const uint32_t before = storeptr;  // the last document's end
    uint16_t loaded = load_jis();
    if (loaded != storeptr || storeptr != maxline * LINE_CELLS || maxline > LOAD_LINES)
        std::abort();
    // Past the document the store is blank, also where the last, longer document was.
    for (uint32_t i = storeptr; i < std::min<uint32_t>(before + LINE_CELLS, LAST_CELL + 1); i++)
        if (store_cell(i) != BLANK) std::abort();
    static std::vector<uint16_t> first, again;  // kept between runs: no allocation a run
    store(&first);
    for (size_t line = 0; line < maxline; line++)  // every right half follows its left half
        if (broken_wide_character(&first[line * LINE_CELLS], LINE_CELLS) >= 0) std::abort();
    for (uint16_t v : first)  // no cell the writer would write as a line end, a TAB or an escape
        if (v == 0x0D || v == 0x09 || v == 0x1B) std::abort();
    if (!storeptr) return 0;
    paging(0, SCREEN_ROWS, 1);  // the grid as the editor would hold it
    if (save_jis() != 0) std::abort();
    loss = 0;
    if (load_jis() != loaded || loss) std::abort();
    store(&again);
    if (again != first) std::abort();
    return 0;
}
