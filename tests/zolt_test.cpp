// ZOLT's start-up and shut-down: in process where the machine must be set up first, and as a
// program run headless with key scripts, as a person would run it.
#include <sys/stat.h>

#include <set>

#include "headless_run.h"
#include "keyscript.h"
#include "machine_fixture.h"
#include "picture.h"
#include "screen_text.h"
#include "temp_folder.h"

int zolt_main(int argc, char* argv[]);

namespace {

TEST(ZoltInProcess, WithoutAVgaItEndsAtOnceWithStatus0AndTheScreenUntouched) {
    pc_set_vga(false);
    pc_reset();
    pokeb(0xA000, 0, 0x42);
    char name[] = "zolt";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(zolt_main(1, argv), 0);
    EXPECT_EQ(vga_mode(), 0x03);
    EXPECT_EQ(vga_plane_byte(0, 0), 0x42);
    // No memory was taken: all that follows the program's own block is one free block.
    uint16_t size = uint16_t(peekb(PC_PROGRAM_MCB, 3) | peekb(PC_PROGRAM_MCB, 4) << 8);
    uint16_t next = uint16_t(PC_PSP_SEG + size);
    EXPECT_EQ(peekb(next, 0), 'Z');
    EXPECT_EQ(peekb(next, 1) | peekb(next, 2) << 8, 0) << "owner: free";
    pc_set_vga(true);
}

class Zolt : public TempDir {
protected:
    HeadlessRun run(const std::string& keys, std::vector<std::string> args = {}) {
        return run_headless(ZOLT_EXE, dir, keys, std::move(args));
    }
};

TEST_F(Zolt, StartsOnTheIntroScreenThenShowsAnEmptyDocument) {
    HeadlessRun r = run("Enter\nESC\nESC\n");  // the first key closes the intro screen
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.shots.size(), 3u);
    EXPECT_EQ(r.shots[0].filename(), "0001.png");
    ASSERT_EQ(r.texts.size(), 3u);
    ScreenText intro = split_screen_text(r.texts[0]);
    EXPECT_EQ(intro.at(25, 14, 26), U"- Press any key to start -");
    EXPECT_EQ(intro.at(10, 5, 55), U"It is there to demonstrate how to use the library AVIO.");

    // The edit screen: a blank document, the cursor an inverse blank at 1:1, the status line.
    std::string want;
    for (int i = 0; i < 25; i++) want += std::string(80, ' ') + "\n";
    want += "1:1       INS  ESC Exit  NONAME.TXT" + std::string(80 - 35, ' ') + "\n";
    // Not "#" + std::string: GCC 12 warns there of an overlap that cannot happen (-Wrestrict).
    want += std::string(1, '#') + std::string(79, '.') + "\n";
    for (int i = 1; i < 26; i++) want += std::string(80, '.') + "\n";
    EXPECT_EQ(r.texts[1], want);

    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(picture_read_png(r.shots[1].c_str(), &w, &h, &rgb));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 409);
    auto at = [&](int px, int py) {
        const uint8_t* p = &rgb[size_t(3 * (py * w + px))];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(320, 200), (std::vector<int>{0, 0, 97})) << "the text area";
    EXPECT_EQ(at(3, 5), (std::vector<int>{255, 255, 255})) << "the cursor";
    EXPECT_EQ(at(639, 404), (std::vector<int>{48, 48, 97})) << "the status line";
}

TEST_F(Zolt, LeavesOnlyOnTwoEscapesInARow) {
    struct Case {
        const char* keys;
        int status;
        size_t shots;
    };
    // clang-format off
    const Case cases[] = {
        {"Enter\nESC\n\"a\"\nESC\nESC\n", 0, 5},
        {"Enter\nESC\n\"a\"\nESC\n", 3, 4},  // the script runs out before the second escape
        {"ESC\nESC\n", 3, 2},                   // the first escape closes the intro screen
        {"", 3, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        HeadlessRun r = run(c.keys);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.shots.size(), c.shots);
        if (c.status == 3) {
            EXPECT_NE(r.err.find("used up"), std::string::npos) << r.err;
        }
    }
}

TEST_F(Zolt, TakesAnyFileNameArgumentsWithoutTrouble) {
    const std::vector<std::vector<std::string>> cases = {
        {"a.txt"}, {"exactly13.txt"}, {"fourteen14.txt"}, {"one", "two"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(run("Enter\nESC\nESC\n", args).status, 0);
    }
}

TEST_F(Zolt, ABadKeyScriptIsReportedBeforeTheRun) {
    HeadlessRun r = run("ESC\nNoSuchKey\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
    EXPECT_TRUE(r.shots.empty());
}

// A key script is read up to its limit and no further: one a byte too long is refused before the
// run, with status 2 and a message that names AVIO_KEYS, rather than read until memory runs out;
// a script of exactly the limit plays.  (A file without end, /dev/zero, is no regular file: below.)
TEST_F(Zolt, AKeyScriptLongerThanItsLimitIsRefusedBeforeTheRun) {
    const std::string leave = "Enter\nESC\nESC\n";
    auto padded_to = [&](size_t bytes) {  // a comment line, then the keys that leave
        std::string script(bytes - leave.size(), 'x');
        script.front() = '#';
        script.back() = '\n';
        return script + leave;
    };
    struct Case {
        const char* what;
        std::string keys_path;  // "" for dir/keys.txt, holding script
        std::string script;
        int status;
    };
    const Case cases[] = {
        {"one byte longer than the limit", "", padded_to(KEYSCRIPT_MOST_BYTES + 1), 2},
        {"exactly the limit", "", padded_to(KEYSCRIPT_MOST_BYTES), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessRun r = run_headless(ZOLT_EXE, dir, c.script, {}, 60, c.keys_path);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string shown = c.keys_path.empty() ? (dir / "keys.txt").string() : c.keys_path;
        if (c.status == 2) {
            EXPECT_EQ(r.err, "avio: AVIO_KEYS=" + shown +
                                 ": longer than 64 MiB, the most a key script holds\n");
            EXPECT_TRUE(r.shots.empty());
        } else {
            EXPECT_EQ(r.shots.size(), 3u);
        }
    }
    std::filesystem::remove(dir / "keys.txt");
}

// A key script that is no regular file (a FIFO that nobody opens, a link to one, a device, a
// folder) is refused at once, before the run: status 2, as for a script that cannot be read, and
// a message that names AVIO_KEYS.  A FIFO with no writer used to hold the run before it started,
// /dev/zero to be read up to the limit, and /dev/null to play as an empty script.
TEST_F(Zolt, AKeyScriptThatIsNoRegularFileIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
    std::filesystem::create_symlink("PIPE", dir / "LINK");
    std::filesystem::create_directory(dir / "FOLDER");
    const std::string inputs[] = {(dir / "PIPE").string(), (dir / "LINK").string(),
                                  (dir / "FOLDER").string(), "/dev/zero", "/dev/null"};
    for (const std::string& keys : inputs) {
        SCOPED_TRACE(keys);
        HeadlessRun r = run_headless(ZOLT_EXE, dir, "", {"A.JIS"}, 10, keys);
        EXPECT_EQ(r.status, 2) << "137: still waiting after 10 s; " << r.err;
        EXPECT_EQ(r.err, "avio: AVIO_KEYS=" + keys +
                             ": not a regular file (a pipe, a device or a folder): a key script "
                             "is a file\n");
        EXPECT_TRUE(r.shots.empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "A.JIS"));
    }
}

// The line of a screen text: 0 to 24 the text rows, 25 the status line.
std::string screen_line(const std::string& text, int n) {
    size_t from = 0;
    for (int i = 0; i < n && from != std::string::npos; i++) from = text.find('\n', from) + 1;
    return text.substr(from, text.find('\n', from) - from);
}

// --help and --version are answered before the machine starts: under a display that does not
// exist, the platform's first step would end the run with status 2.  Nothing is made in the
// folder, and a text that cannot be written is not reported as shown.
TEST_F(Zolt, AnswersHelpAndVersionBeforeTheMachineStarts) {
    struct Case {
        const char* arg;
        std::string out_path;  // "" for a file beside the folder
        int status;
        std::string out;  // what it prints, whole, or only its beginning (prefix)
        bool prefix;
    };
    const Case cases[] = {
        {"--help", "", 0,
         "Usage: zolt [--encoding=NAME] [--line-end=crlf|lf] [--] [FILE]\n       zolt --help\n"
         "       zolt --version\n",
         true},
        {"--version", "", 0, "zolt " AVIO_TOOLSET_VERSION "\n", false},
        {"--help", "/dev/full", 1, "", false},
        {"--version", "/dev/full", 1, "", false},
    };
    std::vector<std::string> env = {"AVIO_DISPLAY=none-such"};
    for (char** e = environ; *e; e++)
        if (std::string(*e).rfind("AVIO_", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arg) + " > " + c.out_path);
        std::string out_path = c.out_path.empty() ? dir.string() + ".stdout" : c.out_path;
        EXPECT_EQ(run_program(ZOLT_EXE, {c.arg}, dir, envp.data(), 1, out_path, 60), c.status);
        if (c.out_path.empty()) {
            std::string out = read_whole(out_path);
            std::filesystem::remove(out_path);
            EXPECT_EQ(c.prefix ? out.substr(0, c.out.size()) : out, c.out);
            if (c.prefix) {
                EXPECT_NE(out.find("man zolt"), std::string::npos) << out;
            }
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
}

// Any other command line is a file name as it always was: a document literally named --help is
// opened as ./--help, a name that differs only in case is that document, and with two arguments
// the name is empty, so that F2 saves nothing.
TEST_F(Zolt, OtherArgumentsStayTheDocumentsName) {
    struct Case {
        std::vector<std::string> args;
        const char* shown;  // the name on the status line
        const char* saved;  // the file F2 writes, "" for none
        const char* text;   // what the file holds after the run
    };
    const Case cases[] = {
        {{"./--help"}, "./--HELP", "--help", "xabc \r\n"},
        {{"--HELP"}, "--HELP", "--help", "xabc \r\n"},  // matched as DOS matches, case aside
        {{"--help", "--version"}, "", "", ""},
        {{"--version", "--help"}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        write_whole(dir / "--help", "abc\r\n");
        HeadlessRun r = run("Enter\n\"x\"\nF2\nESC\nESC\n", c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_GE(r.texts.size(), 2u);
        std::string status = screen_line(r.texts[1], 25);
        std::string shown = c.shown;
        shown.resize(14, ' ');  // resized, not added to: GCC 12 warns falsely of + here
        EXPECT_EQ(status.substr(25, 14), shown) << status;
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.insert(e.path().filename().string());
        std::set<std::string> want = {"--help", "keys.txt", "stderr.txt", "shots", "text"};
        if (*c.saved) want.insert(c.saved);
        EXPECT_EQ(names, want);
        EXPECT_EQ(read_whole(dir / (*c.saved ? c.saved : "--help")), *c.saved ? c.text : "abc\r\n");
    }
}

}  // namespace
