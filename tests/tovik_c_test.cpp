// TOVIK.OUT as what it is for: C source that a program includes.  Each case converts a small
// file with the TOVIK program, compiles TOVIK.OUT into a C program with the C compiler as strict
// as it goes (C99, pedantic, warnings as errors), runs it, and compares the array it prints with
// the values the case expects, 0xFFFF last.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "headless_run.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Prints every element of j_resource, one decimal number a line.
const char kProgram[] = "#include <stdio.h>\n"
                        "#include \"TOVIK.OUT\"\n"
                        "int main(void) {\n"
                        "    size_t i;\n"
                        "    for (i = 0; i < sizeof j_resource / sizeof j_resource[0]; i++)\n"
                        "        printf(\"%u\\n\", j_resource[i]);\n"
                        "    return 0;\n"
                        "}\n";

class TovikC : public TempDir {};

TEST_F(TovikC, TheOutputCompilesAsCAndHoldsTheValues) {
    struct Case {
        const char* what;
        std::string in;
        std::vector<unsigned> values;  // without the end marker
    };
    std::string many = "\x1b$B";  // twenty values and a separator: three output lines
    for (int k = 0; k < 20; k++) many += "0!";
    many += "\x1b(B\r\n";
    std::vector<unsigned> many_values(20, 0x3021);
    many_values.push_back(0);
    const Case cases[] = {
        {"an empty file", "", {}},
        {"the example line", "\x1b$@0!0&\x1b(J\r\n", {0x3021, 0x3026, 0}},
        {"a full last line: the end marker alone on the next",
         "\n\n\n\n\n\n\n\n",
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"codes of any value",
         std::string("\x1b$B\xff\xfe\x00\x00\x80\x01\x1b(B\n", 13),
         {0xFFFE, 0, 0x8001, 0}},
        {"several lines of values", many, many_values},
    };
    const std::string cc = C_COMPILER;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned> want = c.values;
        want.push_back(0xFFFF);
        ASSERT_TRUE(write_whole(dir / "IN.TXT", c.in));
        ASSERT_EQ(run_program(TOVIK_EXE, {"IN.TXT"}, dir, environ, 1, (dir / "console").string()),
                  0);
        ASSERT_TRUE(write_whole(dir / "prog.c", kProgram));
        std::string build = "cd '" + dir.string() + "' && '" + cc +
                            "' -std=c99 -pedantic -Wall -Wextra -Werror -o prog prog.c 2>&1";
        EXPECT_EQ(output_of(build), "");
        ASSERT_TRUE(fs::exists(dir / "prog"));
        std::string run = "'";  // built by appending: GCC 12 warns falsely of "'" + std::string
        run += (dir / "prog").string();
        run += "'";
        std::string printed = output_of(run);
        std::vector<unsigned> got;
        for (size_t at = 0; at < printed.size();) {
            size_t end = printed.find('\n', at);
            if (end == std::string::npos) end = printed.size();
            got.push_back(unsigned(std::stoul(printed.substr(at, end - at))));
            at = end + 1;
        }
        EXPECT_EQ(got, want);
        fs::remove(dir / "prog");
    }
}

}  // namespace
