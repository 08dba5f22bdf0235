// ZOLT's recovery copy, run headless: a run that leaves a changed document (ESC twice, or a key
// script used up, as a terminal that has gone) keeps its text in the user's recovery folder and
// not beside the document; the next run of the same file offers it (RECOVER on the status line),
// loads it only when asked (the command RECOVER, undone by F5), and a save or a run left
// unchanged removes the copy.  A copy never takes the place of another's, nor is it offered for
// another file.  Signals, hang-ups and kills of a terminal run are in tty_signals_test.cpp, the
// closed window in sdl_e2e_test.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zolt_session.h"

namespace {

namespace fs = std::filesystem;

const std::string CRLF = "\r\n";
const std::string F4 = "F4\n";

class ZoltRecovery : public ZoltSession {
protected:
    fs::path state;  // XDG_STATE_HOME of every run: the copies are in state/avio

    void SetUp() override {
        ZoltSession::SetUp();
        state = dir.parent_path() / (dir.filename().string() + ".state");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(state, ec);
        ZoltSession::TearDown();
    }
    HeadlessRun run_in(const fs::path& where, const std::string& edit_keys,
                       std::vector<std::string> args) {
        return run_headless(ZOLT_EXE, where, INTRO_KEY + edit_keys, std::move(args), 0, "",
                            {"XDG_STATE_HOME=" + state.string()});
    }
    HeadlessRun run(const std::string& edit_keys) { return run_in(dir, edit_keys, {"F.TXT"}); }
    // The recovery copies there are, by name.
    std::vector<fs::path> copies() {
        std::vector<fs::path> found;
        std::error_code ec;
        if (fs::is_directory(state / "avio"))
            for (const auto& e : fs::directory_iterator(state / "avio"))
                if (e.path().filename().string().rfind("rec-", 0) == 0) found.push_back(e.path());
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::string offer(const ScreenText& st) { return trimmed(field(st, STATUS_MARKERS, 7)); }
};

// The main path, for each way a run leaves: the copy holds the text as a save would write it, only
// the user may read it, the document is untouched; the next run offers it, RECOVER loads it, F5
// and F6 take that back and forth, F2 saves it and the copy goes.
TEST_F(ZoltRecovery, ALeftRunKeepsItsTextAndTheNextRunOffersItUntilItIsSaved) {
    struct Case {
        const char* what;
        std::string leave;
        int status;
    };
    const Case cases[] = {
        {"ESC twice", LEAVE, 0},
        {"the key script used up, as a terminal that has gone", "", 3},
    };
    const std::string old_text = "first line" + CRLF + "second line" + CRLF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(state);
        put("F.TXT", old_text);
        HeadlessRun r = run(typed("new ") + c.leave);
        ASSERT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(get("F.TXT"), old_text) << "only a save writes the document";
        EXPECT_EQ(files(), (std::set<std::string>{"F.TXT"})) << "nothing beside the document";
        std::vector<fs::path> kept = copies();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].filename().string().substr(kept[0].filename().string().size() - 6),
                  ".F.TXT");
        EXPECT_EQ(read_whole(kept[0]), "new first line " + CRLF + "second line " + CRLF);
        struct stat st;
        ASSERT_EQ(::stat(kept[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat((state / "avio").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << "the recovery folder is the user's alone";

        r = run(typed("RECOVER") + F4 + keys("F5") + keys("F6") + keys("F2") + LEAVE);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(offer(after(r, 0)), "RECOVER") << status_line(after(r, 0));
        EXPECT_EQ(row(after(r, 0), 0), "first line");
        // RECOVER is 7 keys, then F4.
        EXPECT_EQ(row(after(r, 8), 0), "new first line") << "RECOVER loads the copy";
        EXPECT_EQ(offer(after(r, 8)), "");
        EXPECT_EQ(trimmed(field(after(r, 8), STATUS_CHANGED, 3)), "MOD");
        // Undone, the document is as it was before F4, the command's word typed in it.
        EXPECT_EQ(row(after(r, 9), 0), "RECOVERfirst line") << "F5 takes RECOVER back";
        EXPECT_EQ(row(after(r, 10), 0), "new first line") << "F6 does it again";
        EXPECT_EQ(get("F.TXT"), "new first line " + CRLF + "second line " + CRLF);
        EXPECT_TRUE(copies().empty()) << "the save removes the copy it took";

        r = run(LEAVE);
        EXPECT_EQ(offer(after(r, 0)), "") << "nothing more to offer";
    }
}

// When no copy is made, kept or offered.
TEST_F(ZoltRecovery, NoCopyStaysOnceTheTextIsSafeAndNoneIsOfferedForAnotherFile) {
    const std::string old_text = "text" + CRLF;
    // Saved, or changed back to the file's text: nothing to keep.
    for (const std::string& keys_then :
         {typed("x") + keys("F2") + LEAVE, typed("x") + keys("F5") + LEAVE, keys("Down") + LEAVE}) {
        put("F.TXT", old_text);
        HeadlessRun r = run(keys_then);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(copies().empty()) << keys_then;
    }

    // A copy older than the file (saved since, by another run) is not offered.
    put("F.TXT", old_text);
    ASSERT_EQ(run(typed("x") + LEAVE).status, 0);
    ASSERT_EQ(copies().size(), 1u);
    ::sleep(1);  // a file time the copy's cannot equal, on any file system's clock
    put("F.TXT", "saved since" + CRLF);
    HeadlessRun r = run(typed("RECOVER") + F4 + LEAVE);
    EXPECT_EQ(offer(after(r, 0)), "");
    EXPECT_EQ(trimmed(field(after(r, 8), STATUS_SAVED, 6)), "NOCOPY");
    EXPECT_EQ(row(after(r, 8), 0), "saved since") << "the document stays as it is";
    EXPECT_EQ(copies().size(), 1u) << "a copy is never removed unoffered";

    // A file of the same name in another folder is another file.
    fs::remove_all(state);
    put("F.TXT", old_text);
    ASSERT_EQ(run(typed("x") + LEAVE).status, 0);
    fs::create_directory(dir / "other");
    write_whole(dir / "other" / "F.TXT", old_text);
    r = run_in(dir / "other", LEAVE, {"F.TXT"});
    EXPECT_EQ(offer(after(r, 0)), "");
    EXPECT_EQ(copies().size(), 1u);
}

// A run that ignores the offer and changes the document keeps a copy of its own: the earlier one
// stays, and the next run offers the newest.
TEST_F(ZoltRecovery, AnOfferIgnoredKeepsBothCopies) {
    put("F.TXT", "text" + CRLF);
    ASSERT_EQ(run(typed("one ") + LEAVE).status, 0);
    HeadlessRun r = run(typed("two ") + LEAVE);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(offer(after(r, 0)), "RECOVER");
    ASSERT_EQ(copies().size(), 2u);
    r = run(typed("RECOVER") + F4 + LEAVE);
    EXPECT_EQ(row(after(r, 8), 0), "two text");
    EXPECT_EQ(copies().size(), 2u) << "leaving without a save keeps both";
}

// Where no copy can be kept (no recovery folder can be made), the first ESC says that a second
// one loses the changes; it still leaves.
TEST_F(ZoltRecovery, WithoutARecoveryFolderTheWarningSaysTheChangesWouldBeLost) {
    put("F.TXT", "text" + CRLF);
    put("file", "");  // a file where the folders would be made
    HeadlessRun r = run_headless(
        ZOLT_EXE, dir, INTRO_KEY + typed("x") + LEAVE, {"F.TXT"}, 0, "",
        {"XDG_STATE_HOME=" + (dir / "file").string(), "TMPDIR=" + (dir / "file").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string warning = "UNSAVED, NO COPY: ESC loses it, F2=save";
    EXPECT_EQ(field(after(r, 2), STATUS_UNSAVED, warning.size()), warning);
}

}  // namespace
