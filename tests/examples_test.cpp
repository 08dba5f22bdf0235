// The example programs, run headless as a person would and read back from the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avio.h"
#include "headless_run.h"
#include "picture.h"
#include "screen_text.h"
#include "temp_folder.h"

namespace {

// The two-byte characters of each line of a JIS file as Unicode, the way TOVIK cuts it into
// strings: one string per LF, only the codes between ESC $ and ESC ( counted.
std::vector<std::u32string> jis_file_strings(const std::string& bytes) {
    std::vector<std::u32string> strings(1);
    bool two = false;
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B && i + 2 < bytes.size()) {
            two = bytes[i + 1] == '$';
            i += 2;
        } else if (two && i + 1 < bytes.size()) {
            uint16_t s[] = {2, uint16_t(c << 8 | static_cast<unsigned char>(bytes[++i]))};
            internal(s);
            strings.back() += char32_t(s[1] >= 2000 ? kana2uc[s[1] - 2000] : joyo2uc[s[1]]);
        } else if (!two && c == '\n') {
            strings.emplace_back();
        }
    }
    strings.pop_back();  // what follows the last line end is no string
    return strings;
}

class Examples : public TempDir {};

TEST_F(Examples, ResourceDemoShowsStringNOfItsFileInRow2N) {
    HeadlessRun r = run_headless(RESOURCE_DEMO_EXE, dir, "ESC\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.texts.size(), 1u);
    ScreenText st = split_screen_text(r.texts[0]);
    std::vector<std::u32string> strings = jis_file_strings(read_whole(TEXTS_JIS));
    ASSERT_EQ(strings.size(), 6u);
    EXPECT_TRUE(strings[0].empty()) << "the first line is ASCII only";
    for (size_t n = 1; n <= strings.size(); n++) {
        SCOPED_TRACE(n);
        int row = int(2 * n);
        int width = 2 * int(strings[n - 1].size());
        EXPECT_EQ(st.at(row, 2, width), strings[n - 1]) << "row " << row;
        EXPECT_EQ(st.at(row, 2 + width, 76 - width), std::u32string(size_t(76 - width), U' '));
    }
    for (size_t i = 0; i < strings[2].size(); i++)  // string 3 also stands vertically
        EXPECT_EQ(st.at(int(i) + 1, 78, 2), strings[2].substr(i, 1));
}

TEST_F(Examples, AvioDemoDrawsEachKindOfOutput) {
    HeadlessRun r = run_headless(AVIO_DEMO_EXE, dir, "ESC\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.texts.size(), 1u);
    ScreenText st = split_screen_text(r.texts[0]);
    EXPECT_EQ(st.at(1, 2, 5), U"AVIO:");
    EXPECT_EQ(st.at(3, 30, 12), U"日本語の文字");
    EXPECT_EQ(st.at(5, 30, 8), U"ひらがな");
    EXPECT_EQ(st.at(7, 30, 8), U"カタカナ");
    for (int i = 0; i < 3; i++) EXPECT_EQ(st.at(3 + i, 74, 2), std::u32string(1, U"縦書き"[i]));
    EXPECT_EQ(st.at(10, 17, 13), U" cursor  漢字");  // the JIS string's element 0 at column 24
    EXPECT_EQ(st.marks[10].substr(16, 15), ".########.####.");
    EXPECT_EQ(st.at(16, 2, 4), U"あい");
    EXPECT_EQ(st.at(25, 0, 9), U"AVIO demo");
    EXPECT_EQ(st.at(25, 34, 13), U"masks 4 and 8");
}

// The README's screenshots stay true: made again from the ZOLT just built, as the build's
// screenshots target makes them, they are the committed ones, and the README shows the
// terminal's rows as they are.
TEST_F(Examples, TheReadmesScreenshotsAreWhatZoltShows) {
    const std::filesystem::path images = std::filesystem::path(SOURCE_DIR) / "docs" / "images";
    std::string command = std::string(CMAKE_COMMAND) + " -DZOLT=" + ZOLT_EXE +
                          " -DOUT=" + dir.string() + " -P " +
                          (images / "screenshots.cmake").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << output_of(command);
    for (const char* picture : {"zolt-window.png", "zolt-words.png"}) {
        int w = 0, h = 0, cw = 0, ch = 0;
        std::vector<uint8_t> made, committed;
        ASSERT_TRUE(picture_read_png((dir / picture).c_str(), &w, &h, &made));
        ASSERT_TRUE(picture_read_png((images / picture).c_str(), &cw, &ch, &committed));
        EXPECT_TRUE(w == cw && h == ch && made == committed)
            << "docs/images/" << picture
            << " is out of date: cmake --build --preset release --target screenshots";
    }
    std::string rows = read_whole(dir / "zolt-terminal.txt");
    EXPECT_EQ(rows, read_whole(images / "zolt-terminal.txt"));
    EXPECT_NE(
        read_whole(std::filesystem::path(SOURCE_DIR) / "README.md").find("```\n" + rows + "```"),
        std::string::npos)
        << "the README's terminal block is not docs/images/zolt-terminal.txt";
}

// The README's headless example, run as it is written, from where it says to run it: a checkout
// whose build/try holds the sample and whose build/release holds ZOLT.
TEST_F(Examples, TheReadmesHeadlessExampleWorksAsWritten) {
    namespace fs = std::filesystem;
    std::string readme = read_whole(fs::path(SOURCE_DIR) / "README.md");
    size_t at = readme.find("```sh\ncd build/try\n");
    ASSERT_NE(at, std::string::npos) << "the README's headless example is not where it was";
    at += std::string("```sh\ncd build/try\n").size();
    std::string command = readme.substr(at, readme.find('\n', at) - at);
    fs::create_directories(dir / "build" / "try");
    fs::create_directories(dir / "build" / "release" / "zolt");
    fs::create_directories(dir / "samples");
    fs::copy_file(fs::path(SOURCE_DIR) / "samples" / "SAMPLE.JIS",
                  dir / "build" / "try" / "SAMPLE.JIS");
    fs::copy_file(fs::path(SOURCE_DIR) / "samples" / "tour.keys", dir / "samples" / "tour.keys");
    fs::create_symlink(ZOLT_EXE, dir / "build" / "release" / "zolt" / "zolt");
    std::string run = "cd '" + (dir / "build" / "try").string() + "' && " + command + " 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0) << command << ": " << output_of(run);
    EXPECT_TRUE(fs::exists(dir / "build" / "try" / "shots" / "0002.png")) << command;
    std::string text = read_whole(dir / "build" / "try" / "text" / "0002.txt");
    EXPECT_EQ(text.rfind("ZOLT - a sample JIS text file", 0), 0u) << text.substr(0, 200);
}

}  // namespace
