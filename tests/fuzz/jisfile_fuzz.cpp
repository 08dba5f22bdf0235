// Any bytes as a JIS file: loading ends, keeps the store's rules, and what it loaded saves and
// loads back to the same store.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "machine.h"

static std::string folder;

static void set_up(void) {
    pc_set_vga(true);
    pc_reset();
    avio_init();
    dosalloc(0x3000, &allocated_DOS_segment);
    TMSB = MK_FP(allocated_DOS_segment, 0x10);
    TLSB = MK_FP(uint16_t(allocated_DOS_segment + 0x1000), 0x10);
    FBUF = MK_FP(uint16_t(allocated_DOS_segment + 0x2000), 0x10);
    char tmpl[] = "/tmp/jisfile_fuzz_XXXXXX";
    folder = mkdtemp(tmpl);
    std::snprintf(fname, sizeof fname, "%s", "F.TXT");
    if (chdir(folder.c_str()) != 0) std::abort();
}

static std::vector<uint16_t> store(void) {
    std::vector<uint16_t> cells(size_t(maxline) * LINE_CELLS);
    for (size_t i = 0; i < cells.size(); i++)
        cells[i] = uint16_t(TMSB[uint16_t(i)] << 8 | TLSB[uint16_t(i)]);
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
    if (loaded != storeptr || storeptr != maxline * LINE_CELLS || maxline > LOAD_LINES) std::abort();
    std::vector<uint16_t> first = store();
    for (size_t i = 0; i < first.size(); i++) {  // every right half follows its left half
        bool right = first[i] == RIGHT_HALF;
        bool left = first[i] > 0x00FF && !right;
        if (left && (i % LINE_CELLS == LINE_CELLS - 1 || first[i + 1] != RIGHT_HALF)) std::abort();
        if (right && (i % LINE_CELLS == 0 || first[i - 1] <= 0x00FF || first[i - 1] == RIGHT_HALF)) std::abort();
    }
    if (!storeptr) return 0;
    paging(0, SCREEN_ROWS, 1);  // the grid as the editor would hold it
    if (save_jis() != 0) std::abort();
    if (load_jis() != loaded || store() != first) std::abort();
    return 0;
}
