// The manual pages: groff finds nothing to warn about in them, and each page names what its
// program's --help prints (the one-line description, the forms of its command line, the
// options) and the version its --version prints, so that a page cannot fall behind the program
// it describes.  Skipped where groff is not installed (package groff-base).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "headless_run.h"

namespace {

struct Page {
    const char* program;               // the program's name, as its page and --help spell it
    const char* page;                  // the page's source
    const char* exe;                   // the program
    std::vector<std::string> options;  // the options --help lists, in its order
};
const Page PAGES[] = {
    {"zolt", ZOLT_PAGE, ZOLT_EXE, {"--encoding=NAME", "--line-end=crlf|lf", "--help", "--version"}},
    {"tovik", TOVIK_PAGE, TOVIK_EXE, {"--encoding=NAME", "--help", "--version"}},
};

bool have_groff() { return std::system("command -v groff >/dev/null 2>&1") == 0; }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Text with every run of blanks one space and no blanks at either end, the hyphens and minus
// signs a UTF-8 rendering may give as plain hyphen-minus: lines broken and filled differently
// still compare.
std::string squeezed(const std::string& text) {
    std::string s = text;
    for (const char* dash : {"\u2010", "\u2212"})
        for (size_t at; (at = s.find(dash)) != std::string::npos;) s.replace(at, 3, 1, '-');
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\t' || c == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The page as a reader sees it, in plain text (no bold, underline or overstrike), and the text
// of its section `name`: the lines after its heading up to the next heading.
std::string rendered(const Page& p) {
    return output_of("groff -man -Tutf8 -P-cbou " + quoted(p.page) + " 2>/dev/null");
}
std::string section(const std::string& page, const std::string& name) {
    size_t at = page.find("\n" + name + "\n");
    if (at == std::string::npos) return "";
    at += name.size() + 2;
    size_t end = at;
    // A heading starts at the line's beginning; the body is indented.
    while ((end = page.find('\n', end)) != std::string::npos && end + 1 < page.size() &&
           (page[end + 1] == ' ' || page[end + 1] == '\n'))
        end++;
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(ManualPages, GroffFindsNothingToWarnAbout) {
    if (!have_groff()) GTEST_SKIP() << "groff is not installed (package groff-base)";
    for (const Page& p : PAGES) {
        SCOPED_TRACE(p.page);
        // Every warning on (-ww), no output (-z): what groff prints is the warnings alone.
        std::string warnings =
            output_of("groff -ww -man -Tutf8 -z " + quoted(p.page) + " 2>&1; echo status $?");
        EXPECT_EQ(warnings, "status 0\n");
    }
}

TEST(ManualPages, NameAndSynopsisListWhatHelpPrints) {
    if (!have_groff()) GTEST_SKIP() << "groff is not installed (package groff-base)";
    for (const Page& p : PAGES) {
        SCOPED_TRACE(p.program);
        std::string page = rendered(p);
        std::string help = output_of(quoted(p.exe) + " --help");
        ASSERT_FALSE(help.empty());
        std::string name = squeezed(section(page, "NAME"));
        std::string synopsis = squeezed(section(page, "SYNOPSIS"));
        std::string options = squeezed(section(page, "OPTIONS"));
        ASSERT_FALSE(name.empty()) << page;
        ASSERT_FALSE(synopsis.empty()) << page;

        // The page's NAME line is the description --help gives.
        EXPECT_EQ(name.rfind(std::string(p.program) + " - ", 0), 0u) << name;
        EXPECT_NE(squeezed(help).find(name), std::string::npos) << name << "\n" << help;

        // Every form of the command line --help shows is in SYNOPSIS, and every option it lists
        // is in SYNOPSIS and has its entry in OPTIONS.
        std::vector<std::string> forms, listed;
        size_t from = 0;
        for (size_t end; (end = help.find('\n', from)) != std::string::npos; from = end + 1) {
            std::string line = help.substr(from, end - from);
            if (line.rfind("Usage: ", 0) == 0) forms.push_back(squeezed(line.substr(7)));
            if (line.rfind("       " + std::string(p.program), 0) == 0)
                forms.push_back(squeezed(line));
            if (line.rfind("  --", 0) == 0) listed.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
        EXPECT_EQ(forms.size(), 3u) << help;
        EXPECT_EQ(listed, p.options) << help;
        for (const std::string& form : forms)
            EXPECT_NE(synopsis.find(form), std::string::npos) << form << " | " << synopsis;
        for (const std::string& option : listed) {
            EXPECT_NE(synopsis.find(option), std::string::npos) << option;
            EXPECT_NE(options.find(option + " "), std::string::npos) << option << " | " << options;
        }

        // The page's footer names the version --version prints.
        std::string version = output_of(quoted(p.exe) + " --version");
        ASSERT_EQ(version.rfind(std::string(p.program) + " ", 0), 0u) << version;
        version.pop_back();  // its line end
        EXPECT_NE(page.find(version + " "), std::string::npos) << version;
        EXPECT_EQ(version, std::string(p.program) + " " AVIO_TOOLSET_VERSION);
    }
}

}  // namespace
