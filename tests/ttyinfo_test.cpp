// The terminal's abilities from its terminfo entry: entries compiled here by tic from terminfo
// source, with the strings that say how the terminal moves rows in their ANSI forms, in others,
// missing or cancelled, and files that are no entry, read from the folders ncurses looks in; and
// the system's own entries, where it has them.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "ttydraw.h"
#include "ttyinfo.h"

// libtinfo keeps the list of folders it looks in and makes it again when TERMINFO, HOME or
// TERMINFO_DIRS changed, dropping a string of the old one: only tests change them between
// lookups, so the leak is the library's and is let be here, never one of this project's.
extern "C" const char* __lsan_default_suppressions() { return "leak:_nc_first_db\n"; }

namespace {

namespace fs = std::filesystem;

const uint8_t BOTH = TTY_MOVE_REGION | TTY_MOVE_LINES;

// The strings that say how the terminal moves rows, in terminfo source, as xterm's entry has them.
using Caps = std::map<std::string, std::string>;
const Caps XTERM = {{"csr", "\\E[%i%p1%d;%p2%dr"},
                    {"ind", "^J"},
                    {"ri", "\\EM"},
                    {"il1", "\\E[L"},
                    {"dl1", "\\E[M"},
                    {"il", "\\E[%p1%dL"},
                    {"dl", "\\E[%p1%dM"}};

// XTERM with some strings changed: "" leaves one out, "@" cancels it.
Caps xterm_but(const Caps& changes) {
    Caps m = XTERM;
    for (auto& [k, v] : changes) {
        if (v.empty())
            m.erase(k);
        else
            m[k] = v;
    }
    return m;
}

// The terminfo source of entry `name` with these strings, a few numbers beside them (`numbers`,
// to give the compiled entry numbers of either width) and `more` at its end (a use=).
std::string source(const std::string& name, const Caps& caps,
                   const std::string& numbers = "cols#80, lines#24,",
                   const std::string& more = "") {
    std::string s = name + "|a terminal of the test,\n\t" + numbers + "\n";
    for (auto& [k, v] : caps) s += "\t" + k + (v == "@" ? "@" : "=" + v) + ",\n";
    if (!more.empty()) s += "\t" + more + ",\n";
    return s;
}

// Setting environment variables for the time of a test, put back as they were after it; and
// entries compiled by tic into the test's folders.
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
    // Compiles terminfo source `text` into folder `base` with tic (ncurses-bin), each entry under
    // the subfolder of its first letter.
    void compile(const fs::path& base, const std::string& text) {
        static int sources = 0;
        fs::path src = dir / ("entries" + std::to_string(sources++) + ".src");
        ASSERT_TRUE(write_whole(src, text));
        fs::create_directories(base);
        std::string command = "tic -o '" + base.string() + "' '" + src.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Entry `name` with these strings, compiled into `base`.
    void put(const fs::path& base, const std::string& name, const Caps& caps) {
        compile(base, source(name, caps));
    }
};

// Each ability is taken only where every string it needs is there in the form the renderer sends;
// padding does not count; a file that is cut short, of another kind or empty is no entry.
TEST_F(TtyInfoLookup, AnEntryGivesTheMovesItsStringsSay) {
    struct Case {
        const char* name;
        std::string source;  // empty: a file of `file` below, made from zz-xterm's
        uint8_t moves;
        const char* what;
    } cases[] = {
        {"zz-xterm", source("zz-xterm", XTERM), BOTH, "xterm's strings"},
        {"zz-wide", source("zz-wide", XTERM, "cols#80, colors#65536,"), BOTH,
         "with 32-bit numbers"},
        {"odd", source("odd", XTERM, "cols#80, lines#24, it#8,"), BOTH,
         "names of an odd length, numbers aligned"},
        {"zz-vt100",
         source("zz-vt100", {{"csr", "\\E[%i%p1%d;%p2%dr"}, {"ind", "^J"}, {"ri", "\\EM$<5>"}}),
         TTY_MOVE_REGION, "vt100's: a region, padding after RI, no line operations"},
        {"zz-nori", source("zz-nori", xterm_but({{"ri", ""}})), TTY_MOVE_LINES, "no reverse index"},
        {"zz-escd", source("zz-escd", xterm_but({{"ind", "\\ED"}})), TTY_MOVE_LINES,
         "IND as ESC D"},
        {"zz-csr", source("zz-csr", xterm_but({{"csr", "\\E[%p1%d;%p2%dr"}})), TTY_MOVE_LINES,
         "a region in another form"},
        {"zz-cancelled", source("zz-cancelled", {{"csr", "@"}}, "cols#80,", "use=zz-xterm"),
         TTY_MOVE_LINES, "a region cancelled over the entry it uses"},
        {"zz-single", source("zz-single", xterm_but({{"il", ""}, {"dl", ""}})), TTY_MOVE_REGION,
         "single lines only"},
        {"zz-nodl", source("zz-nodl", xterm_but({{"dl1", ""}})), TTY_MOVE_REGION, "no delete line"},
        {"zz-nothing", source("zz-nothing", {}), 0, "nothing"},
        {"zz-short-strings", "", 0, "cut short in its strings"},
        {"zz-short-header", "", 0, "cut short in its header"},
        {"zz-magic", "", 0, "another magic"},
        {"zz-empty", "", 0, "no bytes"},
    };
    fs::path info = dir / "info";
    std::string text;
    for (const Case& c : cases) text += c.source;
    compile(info, text);
    // The files that are no entry, made from a compiled one.
    std::string xterm = read_whole(info / "z" / "zz-xterm");
    ASSERT_GT(xterm.size(), 12u);
    const std::map<std::string, std::string> files = {
        {"zz-short-strings", xterm.substr(0, xterm.size() - 4)},
        {"zz-short-header", xterm.substr(0, 10)},
        {"zz-magic", "\x1a\x02" + xterm.substr(2)},
        {"zz-empty", ""}};
    for (auto& [name, bytes] : files) ASSERT_TRUE(write_whole(info / "z" / name, bytes));
    set("TERMINFO", info.string());
    set("TERMINFO_DIRS", std::nullopt);
    set("HOME", dir.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ttyinfo_moves(c.name), c.moves);
    }
}

// ncurses' order: $TERMINFO, ~/.terminfo, the folders of $TERMINFO_DIRS (an empty one standing
// for the system's), the system's; the first entry found is the one read.
TEST_F(TtyInfoLookup, TheEntryIsFoundWhereNcursesLooksFirst) {
    const Caps lines = xterm_but({{"csr", ""}}), region = xterm_but({{"il1", ""}});
    put(dir / "info", "zz-first", lines);
    put(dir / ".terminfo", "zz-first", region);
    put(dir / ".terminfo", "zz-home", region);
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
        {"zz-home", TTY_MOVE_REGION},    // ~/.terminfo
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
