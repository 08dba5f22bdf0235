// ZOLT - a full-screen editor for ASCII/JIS text files, built on AVIO.
//
// State: the text store (two 64 KiB byte planes of 16-bit cells, 120 cells a line), the file
// buffer, their counters, the file name, and the DOS block that holds the three 64 KiB regions.
//
// A cell is high byte * 256 + low byte: high byte 0 is a one-cell character (blank is 0x0020);
// internal code + 256 is the left half of a kana or kanji, 0xFFFF the right half after it.
#include <cctype>
#include <cstring>

#include "avio.h"

// ---- state -------------------------------------------------------------------------------------

static far_ptr<uint8_t> TMSB;            // high bytes of the text store's cells
static far_ptr<uint8_t> TLSB;            // low bytes of the text store's cells
static far_ptr<uint8_t> FBUF;            // 64 KiB for a file's bytes while read or written
static uint16_t maxline;                 // document lines
static uint16_t storeptr;                // cells in use, from cell 0
static uint16_t allocated_DOS_segment;   // the block of the three regions
static NEAR_ARRAY(char, fname, 80);      // current file name, upper case; DOS reads it

enum : uint16_t {
    DOS_BLOCK_PARAGRAPHS = 0x3000,  // three regions of 64 KiB
    REGION_PARAGRAPHS = 0x1000,
    REGION_OFFSET = 0x0010,         // indices 0..FFEFh are offsets 10h..FFFFh, then they wrap
    LAST_CELL = 65534,              // no operation addresses cell 65,535
    KEY_ESC = 0x011B
};
enum : size_t { NAME_LIMIT = 14 };  // a name argument is taken when shorter than this

// ---- start-up ----------------------------------------------------------------------------------

static void blank_store(void) {
    for (uint32_t i = 0; i <= LAST_CELL; i++) {
        TMSB[uint16_t(i)] = 0;
        TLSB[uint16_t(i)] = 0x20;
    }
    maxline = 0;
    storeptr = 0;
}

// Takes the set-up screen down once ESC has been pressed twice in a row.
static void wait_for_exit(void) {
    uint8_t hot = 0;  // 1 after one ESC
    for (;;) {
        while (!bioskey(1)) {
        }
        uint16_t key = uint16_t(bioskey(0));
        if (key != KEY_ESC) {
            hot = 0;
        } else if (hot) {
            return;
        } else {
            hot = 1;
        }
    }
}

int main(int argc, char* argv[]) {
    if (avio_init()) return 0;
    if (dosalloc(DOS_BLOCK_PARAGRAPHS, &allocated_DOS_segment)) {
        avio_exit();
        return 0;
    }
    // The library releases the block at shut-down, so a normal run ends with status 0 and the
    // memory is given back, rather than reporting the failed release of a block never named.
    avio_dosmemseg = allocated_DOS_segment;
    TMSB = MK_FP(allocated_DOS_segment, REGION_OFFSET);
    TLSB = MK_FP(uint16_t(allocated_DOS_segment + REGION_PARAGRAPHS), REGION_OFFSET);
    FBUF = MK_FP(uint16_t(allocated_DOS_segment + 2 * REGION_PARAGRAPHS), REGION_OFFSET);

    if (argc == 1)
        std::strcpy(fname, "noname.txt");
    else if (argc == 2 && std::strlen(argv[1]) < NAME_LIMIT)
        std::strcpy(fname, argv[1]);

    blank_store();
    for (char* c = fname; *c; c++) *c = char(std::toupper(static_cast<unsigned char>(*c)));

    wait_for_exit();
    return avio_exit();
}
