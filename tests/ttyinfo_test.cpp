// The terminal's abilities from its terminfo entry: compiled entries written here the way ncurses
// writes them, with the strings that say how the terminal moves rows in their ANSI forms, in
// others or missing, read from the folders ncurses looks in; and the system's own entries, where
// it has them.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "ttydraw.h"
#include "ttyinfo.h"

namespace {

namespace fs = std::filesystem;

// The strings' numbers, as term.h has them.
enum : int {
    CSR = 3,    // change_scroll_region
    DL1 = 22,   // delete_line
    IL1 = 53,   // insert_line
    DL = 106,   // parm_delete_line
    IL = 110,   // parm_insert_line
    IND = 129,  // scroll_forward
    RI = 130    // scroll_reverse
};
const char CANCELLED[] = "(cancelled)";  // a string given as -2

// A compiled entry (term(5)) with these strings, 2 booleans and 3 numbers, of 16-bit numbers or
// (wide) of 32-bit ones; `names` of the length given, to try both alignments of the numbers.
std::string compiled(const std::map<int, std::string>& strings, bool wide = false,
                     const std::string& names = "test|a terminal") {
    auto word = [](std::string* s, int v) {
        s->push_back(char(v & 0xFF));
        s->push_back(char((v >> 8) & 0xFF));
    };
    int count = strings.empty() ? 0 : strings.rbegin()->first + 1;
    std::string table, offsets;
    for (int i = 0; i < count; i++) {
        auto it = strings.find(i);
        if (it == strings.end()) {
            word(&offsets, -1);
        } else if (it->second == CANCELLED) {
            word(&offsets, -2);
        } else {
            word(&offsets, int(table.size()));
            table += it->second;
            table.push_back(0);
        }
    }
    std::string e;
    word(&e, wide ? 01036 : 0432);
    word(&e, int(names.size() + 1));
    word(&e, 2);
    word(&e, 3);
    word(&e, count);
    word(&e, int(table.size()));
    e += names;
    e.push_back(0);
    e += std::string("\x01\x00", 2);
    if (e.size() % 2) e.push_back(0);
    for (int n = 0; n < 3; n++) {
        word(&e, 80);
        if (wide) word(&e, 0);
    }
    return e + offsets + table;
}

uint8_t moves_of(const std::string& entry) {
    return ttyinfo_moves_of_entry(reinterpret_cast<const uint8_t*>(entry.data()), entry.size());
}

const std::map<int, std::string> XTERM = {{CSR, "\x1b[%i%p1%d;%p2%dr"},
                                          {IND, "\n"},
                                          {RI, "\x1bM"},
                                          {IL1, "\x1b[L"},
                                          {DL1, "\x1b[M"},
                                          {IL, "\x1b[%p1%dL"},
                                          {DL, "\x1b[%p1%dM"}};

std::map<int, std::string> xterm_but(std::map<int, std::string> changes) {
    std::map<int, std::string> m = XTERM;
    for (auto& [k, v] : changes) {
        if (v.empty())
            m.erase(k);
        else
            m[k] = v;
    }
    return m;
}

// Each ability is taken only where every string it needs is there in the form the renderer sends;
// padding does not count; an entry that is cut short or no entry at all has none.
TEST(TtyInfo, AnEntryGivesTheMovesItsStringsSay) {
    const uint8_t BOTH = TTY_MOVE_REGION | TTY_MOVE_LINES;
    struct Case {
        const char* what;
        std::string entry;
        uint8_t moves;
    } cases[] = {
        {"xterm's strings", compiled(XTERM), BOTH},
        {"with 32-bit numbers", compiled(XTERM, true), BOTH},
        {"names of an odd length, numbers aligned", compiled(XTERM, false, "odd"), BOTH},
        {"vt100's: a region, padding after RI, no line operations",
         compiled({{CSR, "\x1b[%i%p1%d;%p2%dr"}, {IND, "\n"}, {RI, "\x1bM$<5>"}}), TTY_MOVE_REGION},
        {"no reverse index", compiled(xterm_but({{RI, ""}})), TTY_MOVE_LINES},
        {"IND as ESC D",
         compiled(xterm_but({{IND, "\x1b"
                                   "D"}})),
         TTY_MOVE_LINES},
        {"a region in another form", compiled(xterm_but({{CSR, "\x1b[%p1%d;%p2%dr"}})),
         TTY_MOVE_LINES},
        {"a region cancelled", compiled(xterm_but({{CSR, CANCELLED}})), TTY_MOVE_LINES},
        {"single lines only", compiled(xterm_but({{IL, ""}, {DL, ""}})), TTY_MOVE_REGION},
        {"no delete line", compiled(xterm_but({{DL1, ""}})), TTY_MOVE_REGION},
        {"nothing", compiled({}), 0},
        {"cut short in its strings", compiled(XTERM).substr(0, compiled(XTERM).size() - 4), 0},
        {"cut short in its header", compiled(XTERM).substr(0, 10), 0},
        {"another magic", "\x1a\x02" + compiled(XTERM).substr(2), 0},
        {"no bytes", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(moves_of(c.entry), c.moves);
    }
}

// Setting environment variables for the time of a test, put back as they were after it.
class TtyInfoLookup : public TempDir {
protected:
    std::map<std::string, std::optional<std::string>> saved;
    void set(const char* name, const std::optional<std::string>& value) {
        if (!saved.count(name)) {
            const char* was = std::getenv(name);
            saved[name] = was ? std::optional<std::string>(was) : std::nullopt;
        }
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    void TearDown() override {
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        TempDir::TearDown();
    }
    // An entry for `name` under folder `base`, in the subfolder of its first letter (or the
    // letter in hex).
    void put(const fs::path& base, const std::string& name, const std::string& entry,
             bool hex = false) {
        char sub[3] = {name[0], 0, 0};
        if (hex) std::snprintf(sub, sizeof sub, "%02x", unsigned(uint8_t(name[0])));
        fs::create_directories(base / sub);
        ASSERT_TRUE(write_whole(base / sub / name, entry));
    }
};

// ncurses' order: $TERMINFO, ~/.terminfo, the folders of $TERMINFO_DIRS (an empty one standing
// for the system's), the system's; the first entry found is the one read.
TEST_F(TtyInfoLookup, TheEntryIsFoundWhereNcursesLooksFirst) {
    const std::string lines = compiled(xterm_but({{CSR, ""}})),
                      region = compiled(xterm_but({{IL1, ""}}));
    put(dir / "info", "zz-first", lines);
    put(dir / ".terminfo", "zz-first", region);
    put(dir / ".terminfo", "zz-home", region, true);
    put(dir / "a", "zz-dirs", lines);
    put(dir / "b", "zz-dirs", region);
    put(dir / "b", "zz-second", region);
    set("TERMINFO", (dir / "info").string());
    set("HOME", dir.string());
    set("TERMINFO_DIRS", (dir / "a").string() + "::" + (dir / "b").string());
    struct Case {
        const char* term;
        uint8_t moves;
    } cases[] = {
        {"zz-first", TTY_MOVE_LINES},    // $TERMINFO before ~/.terminfo
        {"zz-home", TTY_MOVE_REGION},    // ~/.terminfo, a hex subfolder
        {"zz-dirs", TTY_MOVE_LINES},     // the first folder of the list
        {"zz-second", TTY_MOVE_REGION},  // a later one
        {"zz-none", 0},                  // no entry anywhere
        {"", 0},
        {"../info/z/zz-first", 0},  // a path is no terminal's name
        {".terminfo", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        EXPECT_EQ(ttyinfo_moves(c.term), c.moves);
    }
    EXPECT_EQ(ttyinfo_moves(nullptr), 0);
}

// The system's entries, as Debian's ncurses-base installs them: xterm and tmux move rows both
// ways, the Linux console too, dumb cannot.
TEST_F(TtyInfoLookup, TheSystemsEntriesSayWhatTheirTerminalsDo) {
    set("TERMINFO", std::nullopt);
    set("TERMINFO_DIRS", std::nullopt);
    set("HOME", dir.string());
    const uint8_t BOTH = TTY_MOVE_REGION | TTY_MOVE_LINES;
    struct Case {
        const char* term;
        uint8_t moves;
    } cases[] = {{"xterm-256color", BOTH},
                 {"tmux-256color", BOTH},
                 {"screen", BOTH},
                 {"linux", BOTH},
                 {"dumb", 0}};
    for (const Case& c : cases) {
        bool installed = false;
        for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
            installed |= fs::exists(fs::path(d) / std::string(1, c.term[0]) / c.term);
        if (!installed) continue;
        SCOPED_TRACE(c.term);
        EXPECT_EQ(ttyinfo_moves(c.term), c.moves);
    }
}

}  // namespace
