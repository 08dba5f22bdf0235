// jisfile_test.cpp - ZOLT's JIS text files in process: load_jis, save_jis and validate_JIS called
// directly on a freshly reset machine with the editor's store allocated as ZOLT allocates it,
// each test in an empty temporary directory that is the current one.  Files are put and read on
// the host; the store, the counters, the flag and the status line are looked at afterwards.
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "editor_fixture.h"
#include "jis_text.h"
#include "random_document.h"
#include "reader.h"
#include "temp_folder.h"

// The emulated DOS puts a created file in place with renameat(2) when its handle is closed.  A
// test makes that fail, so that the close reports it while every write went through.
static bool g_fail_rename = false;
extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
    if (g_fail_rename) {
        errno = EIO;
        return -1;
    }
    return int(syscall(SYS_renameat2, from_dir, from, to_dir, to, 0));
}

namespace {

// ---- cells as text -----------------------------------------------------------------------------
//
// A line is written as a u16string of its cells, trailing blanks left off: ASCII as itself, a
// kana or kanji as its left-half cell (internal code + 256) followed by u'\uFFFF'.

constexpr char16_t A_ = 0x0100;       // 亜, joyo index 0, JIS 3021h
constexpr char16_t AI = 0x0102;       // 愛, joyo index 2, JIS 3026h
constexpr char16_t KA = 0x08D0;       // あ, kana index 0 (internal code 2000), JIS 2422h
constexpr char16_t RH = 0xFFFF;       // a right half
const std::u16string ANE = {A_, RH};  // 亜 as its two cells
const std::u16string AIE = {AI, RH};  // 愛

std::u16string cells(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}
std::u16string run(size_t n, char16_t c = u'a') { return std::u16string(n, c); }
std::string bytes_run(size_t n, char c = 'a') { return std::string(n, c); }
std::string label(int n) {  // "L" and the number: line n of a numbered document
    std::string s = std::to_string(n);
    s.insert(s.begin(), 'L');
    return s;
}

const std::string SJIS = "\x1B$@", SASC = "\x1B(J";  // what the writer writes

// A line's cells as written here, trailing blanks left off.
std::u16string as_line(const std::vector<uint16_t>& cells) {
    std::u16string s(cells.begin(), cells.end());
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return s;
}

// Line n of the store, trailing blanks left off.
std::u16string stored_line(int n) {
    std::vector<uint16_t> cells;
    for (int c = 0; c < LINE_CELLS; c++) cells.push_back(store_cell(uint32_t(n * LINE_CELLS + c)));
    return as_line(cells);
}

std::string show(const std::u16string& line) {
    std::ostringstream os;
    for (char16_t c : line) {
        if (c >= 0x21 && c < 0x7F)
            os << char(c);
        else
            os << '<' << std::hex << unsigned(c) << std::dec << '>';
    }
    return os.str();
}

std::string show_bytes(const std::string& b) {
    std::ostringstream os;
    for (unsigned char c : b) {
        if (c >= 0x21 && c < 0x7F)
            os << c;
        else
            os << '<' << std::hex << unsigned(c) << std::dec << '>';
    }
    return os.str();
}

// ---- the editor's store in a temporary directory -----------------------------------------------

class JisFile : public EditorMachine {
protected:
    std::optional<TempFolder> folder_;

    void SetUp() override {
        EditorMachine::SetUp();
        folder_.emplace("zolt_jisfile_", TempFolder::ENTER);
        ASSERT_TRUE(folder_->made());
        name("T.JIS");
    }
    void TearDown() override {
        g_fail_rename = false;
        EXPECT_TRUE(folder_->leave());
        folder_.reset();
        EditorMachine::TearDown();
    }

    static void name(const char* file) {
        ASSERT_LT(std::strlen(file), sizeof fname);
        std::strcpy(fname, file);
    }

    static void put(const std::string& b) { write_whole(fname, b); }
    static std::string bytes() { return read_whole(fname); }

    // Loads fname into a store that held something else: a store just taken, of which nothing
    // is known.
    static uint16_t load() {
        for (uint32_t i = 0; i <= 0xFFFF; i++) set_store_cell(i, 0x4142);
        jis_new_store();
        maxline = storeptr = 777;
        loss = 0;
        uint16_t got = load_jis();
        EXPECT_EQ(got, storeptr) << "the result is the cells stored";
        return got;
    }

    // The document as the store holds it: maxline lines.
    static std::vector<std::u16string> document() {
        std::vector<std::u16string> lines;
        for (int n = 0; n < maxline; n++) lines.push_back(stored_line(n));
        return lines;
    }

    // Puts lines into the store (each line's cells from column 0, the rest blank) and the first
    // 25 of them from TopSCR into the grid, as the edit screen holds them.
    static void set_document(const std::vector<std::u16string>& lines) {
        for (uint32_t i = 0; i < 65535; i++) set_store_cell(i, BLANK);
        for (size_t n = 0; n < lines.size(); n++)
            for (size_t c = 0; c < lines[n].size() && c < LINE_CELLS; c++)
                set_store_cell(uint32_t(n * LINE_CELLS + c), lines[n][c]);
        maxline = uint16_t(lines.size());
        storeptr = uint16_t(lines.size() * LINE_CELLS);
        editor_show(TopSCR);
    }

    // The status line's places from column, as shown after a page flip; the status line is
    // cleared first by clear_status.
    static void clear_status() { avio_clrstat(); }
    static std::string status(int column, int n) {
        avio_pageflip();
        reader_screen s;
        reader_read(&s);
        std::string out;
        for (int k = column; k < column + n; k++)
            out += char(s.status[k].ch ? s.status[k].ch : '?');
        return out;
    }
    // Saves, expecting `want` and the status text that goes with it.
    static void save_expecting(uint8_t want) {
        clear_status();
        uint16_t sp = storeptr, ml = maxline, top = TopSCR;
        EXPECT_EQ(save_jis(), want);
        EXPECT_EQ(storeptr, sp);
        EXPECT_EQ(maxline, ml);
        EXPECT_EQ(TopSCR, top);
        EXPECT_EQ(status(STATUS_SAVED, 5), want == 0 ? "SAVE " : "     ");
    }
};

// ---- validate_JIS ------------------------------------------------------------------------------

TEST(ValidateJis, ChosenCodes) {
    struct Case {
        uint16_t jis, cell;
        const char* what;
    };
    // clang-format off
    const Case cases[] = {
        {0x3021, 0x0100, "亜, the first joyo kanji"},
        {0x3026, 0x0102, "愛"},
        {joyo2jis[AVIO_JOYO_COUNT - 1], AVIO_JOYO_COUNT - 1 + 256, "the last joyo kanji"},
        {0x2422, 0x08D0, "あ, kana index 0"},
        {kana2jis[AVIO_KANA_COUNT - 1], AVIO_KANA_BASE + AVIO_KANA_COUNT - 1 + 256, "the last kana"},
        {0x2139, 0, "々, the kana table's one code of row 1"},
        {0x2121, 3000 + 256, "the ideographic space, the first of the rest of JIS X 0208"},
        {0x2574, 3209 + 256, "ヴ"},
        {0x3022, 3356 + 256, "a kanji that is not joyo"},
        {0x2330, 3146 + 256, "a digit of row 3"},
        {0x7426, 7765 + 256, "the last code of JIS X 0208"},
        {0x222F, 0x20, "a place of row 2 that JIS X 0208 leaves empty"},
        {0x4F54, 0x20, "the place after the last kanji of level 1"},
        {0x2921, 0x20, "row 9, empty"},
        {0x2FFF, 0x20, "below the kanji rows"},
        {0x3000, 0x20, "the first code searched among the kanji"},
        {0xFFFF, 0x20, "the end marker's value"},
        {0x0000, 0x20, "zero"},
        {0x1B41, 0x20, "a lone escape in two-byte mode"},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        uint16_t want = k.cell;
        if (k.jis == 0x2139) {  // wherever the kana table has it
            uint16_t i = 0;
            while (kana2jis[i] != 0x2139) i++;
            want = uint16_t(AVIO_KANA_BASE + i + 256);
        }
        EXPECT_EQ(validate_JIS(k.jis), want);
    }
}

// Every 16-bit code against the definition: a linear search of the kanji, kana and other tables,
// first match, independent of the 94 x 94 table the loader goes through.
TEST(ValidateJis, EveryCodeAsTheLinearSearchGivesIt) {
    std::map<uint16_t, uint16_t> first;
    for (uint16_t k = AVIO_EXTRA_COUNT; k-- > 0;)
        first[extra2jis[k]] = uint16_t(AVIO_EXTRA_BASE + k + 256);
    for (uint16_t k = AVIO_KANA_COUNT; k-- > 0;)
        first[kana2jis[k]] = uint16_t(AVIO_KANA_BASE + k + 256);
    for (uint16_t k = AVIO_JOYO_COUNT; k-- > 0;) first[joyo2jis[k]] = uint16_t(k + 256);
    EXPECT_EQ(first.size(), 6879u) << "every character of JIS X 0208 once";
    for (uint32_t j = 0; j <= 0xFFFF; j++) {
        auto it = first.find(uint16_t(j));
        uint16_t want = it == first.end() ? 0x20 : it->second;
        ASSERT_EQ(validate_JIS(uint16_t(j)), want) << "JIS " << std::hex << j;
    }
}

// ---- loading -----------------------------------------------------------------------------------

struct LoadCase {
    const char* what;
    std::string file;
    std::vector<std::u16string> lines;  // each line's cells, trailing blanks left off
    bool loss;
};

void check_loaded(const LoadCase& k, uint16_t got) {
    EXPECT_EQ(maxline, k.lines.size());
    EXPECT_EQ(got, k.lines.size() * LINE_CELLS);
    EXPECT_EQ(loss, k.loss ? 1 : 0);
    std::vector<std::u16string> doc;
    for (int n = 0; n < maxline; n++) doc.push_back(stored_line(n));
    for (size_t n = 0; n < doc.size() && n < k.lines.size(); n++)
        EXPECT_EQ(show(doc[n]), show(k.lines[n])) << "line " << n;
}

TEST_F(JisFile, LoadsBytesToCells) {
    const std::string j = SJIS, a = SASC;
    // clang-format off
    const LoadCase cases[] = {
        {"ASCII and CR LF", "abc\r\n", {u"abc"}, false},
        {"two kanji", j + "\x30\x21\x30\x26" + a + "\r\n", {ANE + AIE}, false},
        {"kana", j + jis_bytes(0x2422) + a + "\r\n", {{KA, RH}}, false},
        {"ESC $ B and ESC ( B", "\x1B$B\x30\x21\x1B(Bx\r\n", {ANE + u"x"}, false},
        {"ESC ( @ and ESC $ J", "\x1B(@\x30\x21\x1B$Jx\r\n", {ANE + u"x"}, false},
        {"ESC ( I skipped in one-byte mode", "a\x1B(Ib\r\n", {u"ab"}, false},
        {"ESC $ Z skipped in two-byte mode", j + "\x1B$Z\x30\x21" + a + "\r\n", {ANE}, false},
        // A lone escape's ESC is dropped, and the byte after it is read as any byte is.
        {"lone escape in one-byte mode", "\x1B" "A\r\n", {u"A"}, true},
        {"lone escape before a TAB", "\x1B\tx\r\n", {u"        x"}, true},
        {"lone escape before CR", "\x1B\rx\r\n", {u"", u"x"}, true},
        {"lone escape before CR LF", "a\x1B\r\nb\r\n", {u"a", u"b"}, true},
        {"lone escape before ESC", "\x1B\x1Bx\r\n", {u"x"}, true},
        {"lone escape before an escape sequence", "\x1B" + j + "\x30\x21" + a + "\r\n", {ANE}, true},
        {"lone escape before NUL", std::string("\x1B\0x\r\n", 5), {std::u16string(u"\0x", 2)}, true},
        {"lone escape in two-byte mode", j + "\x1B" "A\x30\x21" + a + "\r\n", {u" " + ANE}, true},
        {"lone escape in column 119", bytes_run(119) + "\x1B" "b\r\n", {run(119) + u"b"}, true},
        {"lone escape and TAB meeting 119 cells", bytes_run(119) + "\x1B\tb\r\n", {run(119), u"b"}, true},
        {"lone escape meeting a full line", bytes_run(120) + "\x1B\x1B\r\n", {run(120)}, true},
        {"lone escape in two-byte mode meeting 119 cells", bytes_run(119) + j + "\x1B" "b" + a + "\r\n",
         {run(119)}, true},
        {"codes that are no character",
         j + jis_bytes(0x222F) + jis_bytes(0x2921) + jis_bytes(0x4F54) + jis_bytes(0xFFFF) +
             "\x30\x21" + a,
         {u"    " + ANE}, true},
        {"the rest of JIS X 0208", j + jis_bytes(0x2121) + jis_bytes(0x3022) + jis_bytes(0x2574) + a,
         {{char16_t(3000 + 256), RH, char16_t(3356 + 256), RH, char16_t(3209 + 256), RH}}, false},
        {"CR as a pair's second byte", j + "\x30\r" + a + "x\r\n", {u" x"}, true},
        {"CR as a pair's first byte ends the line", j + "\x30\x21\r\n\x30\x26" + a + "\r\n", {ANE, AIE}, false},
        {"CR alone", "a\rb\r", {u"a", u"b"}, false},
        {"LF alone", "a\nb\r\n", {u"a\nb"}, false},
        {"LF before CR", "a\n\r", {u"a\n"}, false},
        {"CR CR LF", "a\r\r\n", {u"a", u""}, false},
        {"CR LF LF", "a\r\n\nb\r\n", {u"a", u"\nb"}, false},
        {"TAB in column 0", "\tx\r\n", {u"        x"}, false},
        {"TAB after 3", "abc\tx\r\n", {u"abc     x"}, false},
        {"TAB in column 117", bytes_run(117) + "\t\r\n", {run(117)}, false},
        {"TAB in column 117, then more", bytes_run(117) + "\tx\r\n", {run(117), u"x"}, true},
        {"TAB on a full line", bytes_run(120) + "\tx\r\n", {run(120), u"        x"}, true},
        {"120 characters", bytes_run(120) + "\r\n", {run(120)}, false},
        {"130 characters", bytes_run(130) + "\r\n", {run(120), run(10)}, true},
        {"250 characters", bytes_run(250) + "\r\n", {run(120), run(120), run(10)}, true},
        {"a wide character in columns 118 and 119", bytes_run(118) + j + "\x30\x21" + a + "\r\nb\r\n",
         {run(118) + ANE, u"b"}, false},
        {"a wide character meeting 119 cells", bytes_run(119) + j + "\x30\x21" + a + "b\r\nc\r\n",
         {run(119), ANE + u"b", u"c"}, true},
        {"a wide character meeting a full line", bytes_run(120) + j + "\x30\x21" + a + "\r\n", {run(120), ANE},
         true},
        {"a dropped code meeting a full line", bytes_run(120) + j + jis_bytes(0x222F) + a + "\r\n", {run(120), u""},
         true},
        {"a last line without a line end", "ab\r\ncd", {u"ab", u"cd"}, false},
        {"a last full line without a line end", bytes_run(120), {run(120)}, false},
        {"a last line of a wide character", j + "\x30\x21", {ANE}, false},
        {"a file that ends after ESC", "ab\x1B", {u"ab"}, true},
        {"a file that ends after ESC $", "ab\x1B$", {u"ab"}, true},
        {"a file that ends inside a pair", j + "\x30\x21\x30", {ANE}, true},
        {"a file that ends after a lone escape in two-byte mode", j + "\x30\x21\x1B", {ANE}, true},
        {"the mode carries over lines", j + "\x30\x21\r\n\x30\x26\r\n", {ANE, AIE}, false},
        {"control and high bytes in one-byte mode", "\x01\x7F\x80\xFE\xFF\x1A\r\n",
         {u"\u0001\u007F\u0080\u00FE\u00FF\u001A"}, false},
        {"an empty file", "", {}, false},
        {"a file of escape sequences", j + a + "\x1B(I", {}, false},
    };
    // clang-format on
    for (const LoadCase& k : cases) {
        SCOPED_TRACE(k.what);
        put(k.file);
        check_loaded(k, load());
    }
}

TEST_F(JisFile, LoadingBlanksTheStoreAndWritesNoCellPastItsEnd) {
    struct Case {
        const char* what;
        std::string file;
        int long_lines;  // then this many lines of 119 letters
    };
    const Case cases[] = {
        {"a short file", "abc\r\n", 0}, {"an empty file", "", 0}, {"600 lines", "", 600}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string file = k.file;
        for (int n = 0; n < k.long_lines; n++) file += bytes_run(119, char('A' + n % 26)) + "\r\n";
        put(file);
        load();
        for (uint32_t i = storeptr; i < 65535; i++)
            ASSERT_EQ(store_cell(i), BLANK) << "cell " << i << " past the document";
        EXPECT_EQ(store_cell(65535), 0x4142) << "the last index is no cell of the store";
    }
}

// A second load finds the last document in the store, blank past its end as the editor keeps it.
TEST_F(JisFile, ASecondLoadBlanksWhereALongerDocumentWas) {
    std::string long_file, short_file = "x\r\n";
    for (int n = 0; n < 300; n++) long_file += bytes_run(100, 'L') + "\r\n";
    put(long_file);
    load();
    ASSERT_EQ(maxline, 300);
    for (const char* failing : {"", "NOSUCH.JIS"}) {  // a load that finds a file, one that does not
        SCOPED_TRACE(*failing ? "no such file" : "a short file");
        put(long_file);
        loss = 0;
        ASSERT_EQ(load_jis(), 300 * LINE_CELLS);
        if (*failing)
            name(failing);
        else
            put(short_file);
        loss = 0;
        load_jis();
        for (uint32_t i = storeptr; i <= LAST_CELL; i++)
            ASSERT_EQ(store_cell(i), BLANK) << "cell " << i << " past the document";
        name("T.JIS");
    }
}

TEST_F(JisFile, TheLineLimitEndsLoading) {
    struct Case {
        const char* what;
        int lines;         // short lines "Ln" ended by CR LF
        std::string tail;  // then these bytes
        uint16_t maxline;
        bool loss;
    };
    // clang-format off
    const Case cases[] = {
        {"541 lines", 541, "", 541, false},
        // A file that ends at the limit has lost nothing, also when escape sequences follow.
        {"542 lines", 542, "", 542, false},
        {"541 lines and a last one without a line end", 541, "x", 542, false},
        {"542 lines and ESC $ @, as the writer ends them", 542, SJIS, 542, false},
        {"542 lines and escape sequences", 542, SJIS + SASC + "\x1B(I", 542, false},
        {"543 lines", 543, "", 542, true},
        {"600 lines", 600, "", 542, true},
        {"542 lines and a byte of text", 542, "x", 542, true},
        {"542 lines and a line end", 542, "\r", 542, true},
        {"542 lines and a lone escape", 542, "\x1B" "A", 542, true},
        {"542 lines and a pair", 542, SJIS + "\x30\x21", 542, true},
        {"542 lines and an escape cut short", 542, "\x1B$", 542, true},
        {"541 lines and a line split in two", 541, bytes_run(130, 'z') + "\r\n", 542, true},
        {"541 lines and a wide character meeting 119 cells", 541, bytes_run(119) + SJIS + "\x30\x21", 542, true},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string file;
        for (int n = 0; n < k.lines; n++) file += label(n) + "\r\n";
        put(file + k.tail);
        EXPECT_EQ(load(), k.maxline * LINE_CELLS);
        EXPECT_EQ(maxline, k.maxline);
        EXPECT_EQ(loss, k.loss ? 1 : 0);
        EXPECT_EQ(show(stored_line(0)), "L0");
        EXPECT_EQ(show(stored_line(540)), "L540");
        if (k.maxline == 542 && k.lines >= 542) {
            EXPECT_EQ(show(stored_line(541)), "L541");
        }
    }
    EXPECT_EQ(LOAD_LINES * LINE_CELLS, 65040);
}

// The line limit ends the reading too: the rest of a file, however long, is never read.  Here
// 600 lines are followed by a hole of a terabyte, which takes hours to read.
TEST_F(JisFile, TheLineLimitEndsReadingTheFile) {
    std::string file;
    for (int n = 0; n < 600; n++) file += label(n) + "\r\n";
    put(file);
    if (truncate(fname, off_t(1) << 40) != 0) GTEST_SKIP() << "no sparse file of 1 TiB here";
    alarm(30);  // reading on would take far longer: the test process ends
    EXPECT_EQ(load(), LOAD_LINES * LINE_CELLS);
    alarm(0);
    EXPECT_EQ(loss, 1);
    EXPECT_EQ(show(stored_line(LOAD_LINES - 1)), label(LOAD_LINES - 1));
    std::filesystem::remove(fname);
}

// A file longer than one DOS read: the item at byte 65,534 and 65,535 is cut by the end of FBUF,
// and must come out as if it had been read in one piece.
TEST_F(JisFile, AFileLongerThanOneReadLoadsWhole) {
    struct Case {
        const char* what;
        size_t at;  // where `item` begins in the file
        std::string item;
        std::vector<std::u16string> lines;  // the lines after the padding line
        bool loss;
    };
    const std::string j = SJIS;
    // clang-format off
    const Case cases[] = {
        {"CR, then LF in the next read", 65534, "\r\nabc\r\n", {u"", u"abc"}, false},
        {"CR, then a character in the next read", 65534, "\rabc\r\n", {u"", u"abc"}, false},
        {"ESC, then $ @", 65534, j + "\x30\x21\r\n", {ANE}, false},
        {"ESC $, then @", 65533, j + "\x30\x21\r\n", {ANE}, false},
        {"a pair cut in two", 65531, j + "\x30\x21\r\n", {ANE}, false},
        {"a lone escape cut in two", 65534, "\x1B" "A\r\n", {u"A"}, true},
        {"a pair's CR in the next read", 65531, j + "\x30\r\r\n", {u""}, true},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The padding: one line "x", "xx" or "" and then escape sequences that store nothing.
        size_t pad = k.at;
        size_t r = (pad - 2) % 3;
        std::string file = bytes_run(r, 'x') + "\r\n";
        while (file.size() < pad) file += SASC;
        ASSERT_EQ(file.size(), pad);
        file += k.item;
        put(file);
        load();
        std::vector<std::u16string> want = {run(r, u'x')};
        want.insert(want.end(), k.lines.begin(), k.lines.end());
        check_loaded({k.what, file, want, k.loss}, storeptr);
    }
}

TEST_F(JisFile, A70000ByteFileLoadsToItsLastLine) {
    // 500 lines of 59 kanji, one letter and a line end: 127 bytes each, then padding to 70,000.
    std::string file, line = SJIS;
    for (int k = 0; k < 59; k++) line += jis_bytes(joyo2jis[k * 31]);
    line += SASC + "q\r\n";
    for (int n = 0; n < 500; n++) file += line;
    while (file.size() + 3 <= 70000 - 6) file += "\x1B(I";
    std::string last = bytes_run(70000 - 6 - file.size(), 'p') + "last";
    file += last + "\r\n";
    ASSERT_EQ(file.size(), 70000u);
    put(file);
    EXPECT_EQ(load(), 501 * LINE_CELLS);
    EXPECT_EQ(loss, 0);
    std::u16string want;
    for (int k = 0; k < 59; k++) want += {char16_t(k * 31 + 256), RH};
    want += u"q";
    EXPECT_EQ(show(stored_line(0)), show(want));
    EXPECT_EQ(show(stored_line(499)), show(want));
    EXPECT_EQ(show(stored_line(500)), show(cells(last)));
}

TEST_F(JisFile, AFileOfSeveralReadsOfEscapesLoads) {
    std::string file;
    for (int n = 0; n < 50000; n++) file += SJIS;  // 150,000 bytes: three reads of escapes
    file += "\x30\x21";
    put(file);
    EXPECT_EQ(load(), LINE_CELLS);
    EXPECT_EQ(show(stored_line(0)), show(ANE));
    EXPECT_EQ(loss, 0);
}

// A file that is there but cannot be read loads nothing, and all of it is lost: LOSS says so.  A
// pipe or a device is not read at all: a FIFO that nobody writes would hold the open, /dev/zero
// would never end, and whatever a device gives is no document.
TEST_F(JisFile, FilesThatCannotBeReadLoadNothing) {
    struct Case {
        const char* what;
        const char* name;
        bool loss;
    };
    const Case cases[] = {{"a missing file", "NONE.JIS", false},
                          {"an empty name", "", false},
                          {"a missing directory", "NODIR/T.JIS", false},
                          {"a directory", ".", false},
                          {"a file whose first read fails", "/proc/self/mem", true},
                          {"a FIFO that nobody writes", "PIPE", true},
                          {"an endless device", "/dev/zero", true},
                          {"an empty device", "/dev/null", true}};
    ASSERT_EQ(mkfifo("PIPE", 0600), 0);
    alarm(30);  // an open or a read that waits for ever ends the test process
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        name(k.name);
        EXPECT_EQ(load(), 0);
        EXPECT_EQ(maxline, 0);
        EXPECT_EQ(loss, k.loss ? 1 : 0);
        EXPECT_EQ(store_cell(0), BLANK);
    }
    alarm(0);
    // Nothing was left open: as many loads again as DOS has handles.
    name("T.JIS");
    put("abc\r\n");
    for (int n = 0; n < 20; n++) ASSERT_EQ(load(), LINE_CELLS) << "load " << n;
}

// ---- saving ------------------------------------------------------------------------------------

struct SaveCase {
    const char* what;
    std::vector<std::u16string> lines;
    std::string file;
};

TEST_F(JisFile, SavesCellsAsBytes) {
    const std::string j = SJIS, a = SASC;
    // The most bytes a line can need: kanji between letters, each character with a mode switch
    // of its own.
    std::u16string switching;
    std::string switching_bytes;
    for (int k = 0; k < 40; k++) {
        switching += ANE;
        switching += u'a';
        switching_bytes += j + "\x30\x21" + a + "a";
    }
    // clang-format off
    const SaveCase cases[] = {
        {"ASCII: one space after the text", {u"abc"}, "abc \r\n"},
        {"two kanji", {ANE + AIE}, j + "\x30\x21\x30\x26" + a + " \r\n"},
        {"kana", {{KA, RH}}, j + jis_bytes(0x2422) + a + " \r\n"},
        {"a blank line", {u"a", u"", u"b"}, "a \r\n \r\n" "b \r\n"},
        {"a full line", {run(120)}, bytes_run(120) + "\r\n"},
        {"a line whose last cell is not blank", {run(119, u' ') + u"z"}, bytes_run(119, ' ') + "z\r\n"},
        {"blanks inside a line", {u"a  b"}, "a  b \r\n"},
        {"blanks between wide characters", {ANE + u" " + AIE},
         j + "\x30\x21" + a + " " + j + "\x30\x26" + a + " \r\n"},
        {"ASCII, kanji, ASCII", {u"a" + ANE + u"b"}, "a" + j + "\x30\x21" + a + "b \r\n"},
        {"a wide character in columns 118 and 119, then ASCII", {run(118) + ANE, u"b"},
         bytes_run(118) + j + "\x30\x21" + a + "\r\n" + j + a + "b \r\n"},
        {"a wide character in columns 118 and 119, then kanji", {run(118) + ANE, AIE},
         bytes_run(118) + j + "\x30\x21" + a + "\r\n" + j + "\x30\x26" + a + " \r\n"},
        {"a wide character in columns 118 and 119 on the last line", {run(118) + ANE},
         bytes_run(118) + j + "\x30\x21" + a + "\r\n" + j},
        // Cells that no file loads back as themselves are written as blanks, which keep the rest
        // of the line in its columns.
        {"a right half without its left half", {std::u16string{u'x', RH, u'y'}}, "x y \r\n"},
        {"a right half alone", {{RH}}, " \r\n"},
        {"a right half in column 119", {run(119, u' ') + std::u16string{RH}}, " \r\n"},
        {"a left half without its right half", {std::u16string{u'x', A_, u'y'}}, "x y \r\n"},
        {"a left half before a kanji", {std::u16string{A_} + AIE}, " " + j + "\x30\x26" + a + " \r\n"},
        {"a left half in column 119", {run(119) + std::u16string{A_}}, bytes_run(119) + " \r\n"},
        {"CR, TAB and ESC", {u"a\r\t\u001Bb"}, "a   b \r\n"},
        {"control bytes and high bytes", {u"\u0001\u00FF\u0080\n"}, "\x01\xFF\x80\n \r\n"},
        {"a mode switch at every character", {switching, u"b"}, switching_bytes + "\r\nb \r\n"},
    };
    // clang-format on
    for (const SaveCase& k : cases) {
        SCOPED_TRACE(k.what);
        TopSCR = 0;
        set_document(k.lines);
        save_expecting(0);
        EXPECT_EQ(show_bytes(bytes()), show_bytes(k.file));
    }
}

// Every cell value a line can hold, saved and loaded back: each one-cell character at the start,
// inside and at the end of a line and after a kanji, and every kana and kanji, comes back as
// itself.  Only the cells no file can give back, CR, TAB and ESC, which the editor never holds,
// come back as the blank they are written as.
TEST_F(JisFile, EveryCellComesBackAsItself) {
    std::vector<std::u16string> lines, want;
    for (char16_t b = 0; b < 0x100; b++) {  // b in columns 0, 2, 6 (after a kanji) and 119
        std::u16string l = std::u16string(1, b) + u"a" + b + u"b" + ANE + b;
        l += run(119 - l.size());
        lines.push_back(l + b);
    }
    std::u16string wide;
    for (uint16_t code = 0; code < AVIO_KANA_BASE + AVIO_KANA_COUNT; code++) {
        if (code >= AVIO_JOYO_COUNT && code < AVIO_KANA_BASE) continue;
        wide += {char16_t(code + CELL_BIAS), RH};
        if (wide.size() == 120) {
            lines.push_back(wide);
            wide.clear();
        }
    }
    lines.push_back(wide);
    for (std::u16string l : lines) {
        for (char16_t& c : l)
            if (c == u'\r' || c == u'\t' || c == 0x1B) c = u' ';
        want.push_back(as_line(std::vector<uint16_t>(l.begin(), l.end())));
    }
    TopSCR = 0;
    set_document(lines);
    save_expecting(0);
    load();
    EXPECT_EQ(loss, 0);
    ASSERT_EQ(maxline, want.size());
    for (size_t n = 0; n < want.size(); n++)
        EXPECT_EQ(show(stored_line(int(n))), show(want[n])) << "line " << n;
}

// Files in the forms a reader accepts, loaded and saved again: they come out in the writer's form.
TEST_F(JisFile, LoadedFilesSaveInTheWritersForm) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    const std::string j = SJIS, a = SASC;
    // clang-format off
    const Case cases[] = {
        {"abc", "abc\r\n", "abc \r\n"},
        {"亜愛", j + "\x30\x21\x30\x26" + a + "\r\n", j + "\x30\x21\x30\x26" + a + " \r\n"},
        {"ESC $ B and ESC ( B", "\x1B$B\x30\x21\x1B(Bx\r\n", j + "\x30\x21" + a + "x \r\n"},
        {"ESC ( I", "a\x1B(Ib", "ab \r\n"},
        {"CR alone", "a\rb", "a \r\nb \r\n"},
        {"TAB", "a\tb\r\n", "a       b \r\n"},
        {"a code that is no character", j + jis_bytes(0x222F) + "\x30\x21", " " + j + "\x30\x21" + a + " \r\n"},
        {"symbols, a long vowel and a kanji outside the list", j + "\x21\x23\x21\x3C\x30\x22\x21\x21" + a + "\r\n",
         j + "\x21\x23\x21\x3C\x30\x22\x21\x21" + a + " \r\n"},
        {"a wide character meeting 119 cells", bytes_run(119) + j + "\x30\x21",
         bytes_run(119) + " \r\n" + j + "\x30\x21" + a + " \r\n"},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        put(k.in);
        load();
        editor_show(0);
        save_expecting(0);
        EXPECT_EQ(show_bytes(bytes()), show_bytes(k.out));
    }
}

// A file of another encoding whose last line is blank and has no line end: the line is saved as
// one blank, so that the document loads back with it, and an unedited file as it was.  So is a
// blank line added after the last one, as Enter there adds it.
TEST_F(JisFile, ABlankLastLineWithoutALineEndStaysALine) {
    struct Case {
        const char* what;
        std::string in, out;  // the file, and the file the document is saved as
        int lines;
    };
    const std::string a = "\xE3\x81\x82";  // あ in UTF-8
    // clang-format off
    const Case cases[] = {
        {"7-bit, LF", "ab\n ", "ab\n ", 2},
        {"7-bit, a TAB", "ab\n\t", "ab\n ", 2},
        {"7-bit, an escape that swallows the only CR", "\x1B$\r\n ", "\n ", 2},
        {"UTF-8, LF", a + "\n ", a + "\n ", 2},
        {"UTF-8, CR LF", a + "\r\n" + a + "\r\n ", a + "\r\n" + a + "\r\n ", 3},
        {"UTF-8 with a byte-order mark, a blank line alone", "\xEF\xBB\xBF ", "\xEF\xBB\xBF ", 1},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        put(k.in);
        load();
        EXPECT_EQ(maxline, k.lines);
        const std::vector<std::u16string> doc = document();
        editor_show(0);
        save_expecting(0);
        EXPECT_EQ(show_bytes(bytes()), show_bytes(k.out));
        load();
        EXPECT_EQ(loss, 0);
        EXPECT_EQ(document(), doc) << "loaded back";
    }

    put(a);  // UTF-8 without a line end, then a blank line after it
    load();
    ASSERT_EQ(maxline, 1);
    set_document({{KA, RH}, u""});
    save_expecting(0);
    EXPECT_EQ(show_bytes(bytes()), show_bytes(a + "\n "));
    load();
    EXPECT_EQ(document(), (std::vector<std::u16string>{{KA, RH}, u""}));
}

TEST_F(JisFile, TheGridIsWrittenBackUpToTheCellsInUse) {
    struct Case {
        const char* what;
        uint16_t top;
        uint16_t storeptr;  // of a document of 30 lines "L0" .. "L29", each with 亜 at column 10
        int row, column;    // where the grid gets `put`
        std::u16string put;
        bool written;  // the store gets it too
    };
    // clang-format off
    const Case cases[] = {
        {"row 0 at the top", 0, 30 * 120, 0, 5, u"Z", true},
        {"row 24 at the top", 0, 30 * 120, 24, 5, u"Z", true},
        {"a kanji over ASCII further down", 3, 30 * 120, 0, 0, ANE, true},
        {"ASCII over a kanji", 0, 30 * 120, 2, 10, u"Zy", true},
        {"row 24 further down, last column", 5, 30 * 120, 24, 118, AIE, true},
        {"the cell before storeptr", 0, 2 * 120 + 10, 2, 9, u"Z", true},
        {"the cell at storeptr", 0, 2 * 120 + 10, 2, 10, u"Zy", false},
        {"a row past storeptr", 0, 2 * 120 + 10, 3, 0, u"Z", false},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::u16string> lines;
        for (int n = 0; n < 30; n++) {
            std::u16string l = cells(label(n));
            l.resize(10, u' ');
            l += ANE;
            lines.push_back(l);
        }
        TopSCR = k.top;
        set_document(lines);
        storeptr = k.storeptr;
        for (size_t c = 0; c < k.put.size(); c++) set_grid_cell(k.column + int(c), k.row, k.put[c]);
        std::vector<std::u16string> want = lines;
        if (k.written) {
            std::u16string& l = want[size_t(k.top + k.row)];
            l.resize(std::max(l.size(), k.put.size() + size_t(k.column)), u' ');
            l.replace(size_t(k.column), k.put.size(), k.put);
        }
        save_expecting(0);
        EXPECT_EQ(document(), want) << "the store";
        load();
        EXPECT_EQ(document(), want) << "the file";
    }
}

TEST_F(JisFile, AnEmptyStoreIsNotSaved) {
    struct Case {
        const char* what;
        bool file_there;
    };
    const Case cases[] = {{"a file there", true}, {"no file", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::filesystem::remove(fname);
        if (k.file_there) put("old\r\n");
        maxline = 3;  // lines that hold nothing in use
        storeptr = 0;
        clear_status();
        EXPECT_NE(save_jis(), 0);
        EXPECT_EQ(status(STATUS_SAVED, 5), "EMPTY");
        EXPECT_EQ(std::filesystem::exists(fname), k.file_there);
        if (k.file_there) {
            EXPECT_EQ(bytes(), "old\r\n");
        }
    }
}

// Encoded text of any length is written whole, through FBUF in writes of 65,535 bytes.
TEST_F(JisFile, LongTextsAreSavedWholeAndReadBack) {
    struct Case {
        const char* what;
        int full_lines;  // lines of 120 letters: 122 bytes each
        int last;        // then a line of this many letters, 0 for none
    };
    // clang-format off
    const Case cases[] = {
        {"65,534 bytes", 537, 17},
        {"65,535 bytes", 537, 18},
        {"65,536 bytes", 537, 19},
        {"540 full lines: 65,880 bytes", 540, 0},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::u16string> lines;
        std::string want;
        for (int n = 0; n < k.full_lines; n++) {
            std::u16string l;
            for (int c = 0; c < 120; c++) l += char16_t('A' + (n + c) % 26);
            lines.push_back(l);
            want += std::string(l.begin(), l.end()) + "\r\n";
        }
        if (k.last) {
            lines.push_back(run(size_t(k.last), u'e'));
            want += bytes_run(size_t(k.last), 'e') + " \r\n";
        }
        TopSCR = 0;
        set_document(lines);
        save_expecting(0);
        std::string got = bytes();
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "the file's bytes";
        load();
        EXPECT_EQ(loss, 0);
        EXPECT_EQ(document(), lines);
    }
}

// A save that cannot be completed returns 1, shows nothing and leaves an old file as it was.
TEST_F(JisFile, AFailedSaveLeavesTheOldFile) {
    struct Case {
        const char* what;
        const char* name;
        rlim_t size_limit;  // of files written, 0 for none
        bool fail_rename;   // the close cannot put the new text in place
        int lines;          // of 120 letters: 122 bytes each
    };
    // clang-format off
    const Case cases[] = {
        {"no such directory", "NODIR/T.JIS", 0, false, 10},
        {"an empty name", "", 0, false, 10},
        {"the first write short", "T.JIS", 1000, false, 10},
        {"the second write short", "T.JIS", 65600, false, 540},
        {"the close cannot put the file in place", "T.JIS", 0, true, 10},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        name("T.JIS");
        put("old text\r\n");
        name(k.name);
        std::vector<std::u16string> lines(size_t(k.lines), run(120, u'n'));
        TopSCR = 0;
        set_document(lines);
        struct rlimit old_limit;
        getrlimit(RLIMIT_FSIZE, &old_limit);
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (k.size_limit) {
            struct rlimit l = old_limit;
            l.rlim_cur = k.size_limit;
            setrlimit(RLIMIT_FSIZE, &l);
        }
        g_fail_rename = k.fail_rename;
        clear_status();
        uint8_t got = save_jis();
        g_fail_rename = false;
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_EQ(got, 1);
        EXPECT_EQ(status(STATUS_SAVED, 5), "     ");
        name("T.JIS");
        EXPECT_EQ(bytes(), "old text\r\n");
        int files = 0;
        for (auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
        EXPECT_EQ(files, 1) << "no new file left beside the old one";
    }
}

TEST_F(JisFile, ADiskFullSaveFails) {
    ASSERT_EQ(symlink("/dev/full", "T.JIS"), 0);
    TopSCR = 0;
    set_document({u"abc"});
    save_expecting(1);
}

TEST_F(JisFile, AMissingFileIsCreatedByTheFirstSave) {
    name("NEW.JIS");
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(loss, 0);
    TopSCR = 0;
    set_document({u"typed"});
    save_expecting(0);
    EXPECT_EQ(bytes(), "typed \r\n");
}

// A document that loaded with LOSS is kept as it was on disk, as NAME.BAK, before the first save
// over it; when that cannot be done nothing is saved and NOBAK says why.  A backup never takes the
// place of another: an older NAME.BAK of other text stays, and the backup takes the next free name
// of NAME.BA1 to NAME.BA9.
TEST_F(JisFile, TheFirstSaveOverALossyDocumentKeepsItsBackup) {
    const std::string lossy =
        SJIS + "\x30\x21\x22\x2F" + SASC + "\r\n";  // 亜 and no character, which goes
    enum Older { NONE, OTHER_TEXT, OTHER_TEXT_READ_ONLY, SAME_TEXT, ALL_NAMES_TAKEN };
    struct Case {
        const char* what;
        const char* name;    // the document
        std::string file;    // its bytes on disk
        Older older;         // what stood at NAME.BAK (and the other names) before
        const char* backup;  // where the backup of the file must be, null when none is made
        bool saved;
    };
    // clang-format off
    const Case cases[] = {
        {"a lossy document", "T.JIS", lossy, NONE, "T.BAK", true},
        {"an older backup of other text stays", "T.JIS", lossy, OTHER_TEXT, "T.BA1", true},
        {"a read-only older backup stays too", "T.JIS", lossy, OTHER_TEXT_READ_ONLY, "T.BA1", true},
        {"an older backup of the same text is the backup", "T.JIS", lossy, SAME_TEXT, "T.BAK", true},
        {"every backup name taken", "T.JIS", lossy, ALL_NAMES_TAKEN, nullptr, false},
        {"a name without an extension", "NOTES", lossy, NONE, "NOTES.BAK", true},
        {"a document without LOSS makes none", "T.JIS", "abc\r\n", OTHER_TEXT, nullptr, true},
        {"a lossy .BAK document is not saved over", "T.BAK", lossy, NONE, nullptr, false},
    };
    // clang-format on
    const std::vector<std::string> names = {"T.BAK", "T.BA1", "T.BA2", "T.BA3", "T.BA4",
                                            "T.BA5", "T.BA6", "T.BA7", "T.BA8", "T.BA9"};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        dos_end();  // each case a run of its own: the names forget the files they reached
        for (const auto& e : std::filesystem::directory_iterator(".")) {
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add);
            std::filesystem::remove(e.path());
        }
        name(k.name);
        put(k.file);
        std::map<std::string, std::string> older;  // the files there before, but the document
        if (k.older == ALL_NAMES_TAKEN) {
            for (const std::string& n : names) older[n] = "older " + n;
        } else if (k.older != NONE) {
            older["T.BAK"] = k.older == SAME_TEXT ? k.file : "older";
        }
        for (const auto& [n, bytes] : older) write_whole(n, bytes);
        if (k.older == OTHER_TEXT_READ_ONLY)
            std::filesystem::permissions("T.BAK", std::filesystem::perms::owner_read);
        load();
        TopSCR = 0;
        set_document({u"new text"});
        clear_status();
        EXPECT_EQ(save_jis(), k.saved ? 0 : 1);
        EXPECT_EQ(status(STATUS_SAVED, 5), k.saved ? "SAVE " : "NOBAK");
        EXPECT_EQ(bytes(), k.saved ? "new text \r\n" : k.file);
        for (const auto& [n, bytes] : older) EXPECT_EQ(read_whole(n), bytes) << n;
        if (k.backup) {
            EXPECT_EQ(read_whole(k.backup), k.file);
        }
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(".")) files += !e.is_directory();
        EXPECT_EQ(files, 1 + older.size() + (k.backup && !older.count(k.backup)))
            << "no file but the document, the older ones and the backup";
        if (k.saved && k.backup) {  // later saves of the run leave the backup alone
            set_document({u"newer"});
            EXPECT_EQ(save_jis(), 0);
            EXPECT_EQ(read_whole(k.backup), k.file);
        }
    }
}

// ---- round trips -------------------------------------------------------------------------------

TEST_F(JisFile, RandomDocumentsLoadAsTheyWereSaved) {
    for (unsigned seed = 1; seed <= 60; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        int lines = seed % 15 == 0 ? 540 : 1 + int(rng() % 80);
        std::vector<std::u16string> doc;
        for (const auto& cells : random_document(rng, lines, LINES_OF_EVERY_LENGTH))
            doc.push_back(as_line(cells));
        TopSCR = uint16_t(rng() % unsigned(lines));
        set_document(doc);
        save_expecting(0);
        std::string once = bytes();
        load();
        EXPECT_EQ(loss, 0);
        EXPECT_EQ(storeptr, lines * LINE_CELLS);
        ASSERT_EQ(document(), doc);
        editor_show(TopSCR);
        save_expecting(0);
        EXPECT_TRUE(bytes() == once) << "saved again";
    }
}

// Whatever a file holds, the document it loads as saves in a form that loads as the same
// document and saves as the same bytes.
TEST_F(JisFile, AnyFileSavesStably) {
    for (unsigned seed = 1; seed <= 250; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        remove_backups_of("T.JIS");  // each a run of its own
        put(random_file(rng, EVERY_KIND_OF_FILE));
        load();
        if (storeptr == 0) continue;
        EXPECT_EQ(storeptr, maxline * LINE_CELLS) << "whole lines";
        for (int n = 0; n < maxline; n++)
            for (int c = 0; c < LINE_CELLS; c++) {
                uint16_t v = store_cell(uint32_t(n * 120 + c));
                ASSERT_TRUE(v != '\r' && v != '\t' && v != 0x1B)
                    << "line " << n << " column " << c << ": a cell the writer cannot write";
                bool left = v > 0xFF && v != RH;
                bool right_next = c < 119 && store_cell(uint32_t(n * 120 + c + 1)) == RH;
                ASSERT_EQ(left, right_next)
                    << "line " << n << " column " << c << ": wide characters whole";
            }
        std::vector<std::u16string> first = document();
        editor_show(0);
        save_expecting(0);
        std::string once = bytes();
        load();
        EXPECT_EQ(loss, 0);
        ASSERT_EQ(document(), first);
        editor_show(TopSCR);
        save_expecting(0);
        EXPECT_TRUE(bytes() == once) << "saved again";
    }
}

}  // namespace
