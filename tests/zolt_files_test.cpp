// ZOLT's saves keep the user's files: the zolt program run headless with key scripts on files
// that meet the faults of real disks and folders (a full disk, a kill in the middle of a save,
// files and folders it may not write, links, names that differ in case, names DOS refuses), and
// every file compared byte for byte afterwards.  A document that loaded with LOSS is kept as
// NAME.BAK by its first save, since the file then holds characters the editor could not.
//
// Where permissions matter ZOLT runs as an unprivileged user: the test's own user when that is
// not root, else user and group 65534 through setpriv(1), in a folder given to that user.  The
// screen after the n-th edit key is text n + 1 (zolt_session.h).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "headless_run.h"
#include "jis_text.h"
#include "screen_text.h"
#include "zolt_session.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // path in the folder -> bytes

const std::string IN = "\x1B$@";   // the writer's way into two-byte mode
const std::string OUT = "\x1B(J";  // and out of it
const std::string CRLF = "\r\n";
const std::string F4 = "F4\n";
// 。 is JIS X 0208 but not a character the editor keeps: it loads as a blank with LOSS.
const std::string MARU = IN + "\x21\x23" + OUT;

constexpr uid_t NOBODY = 65534;  // the unprivileged user and group when the test runs as root

bool is_root() { return geteuid() == 0; }

// ulimit -f counts blocks of 512 bytes in a POSIX shell.  64 blocks are more than a screen shot
// or a screen text takes (under 20 KiB), so that the run's own pictures are still written, and
// less than the long documents below.
constexpr int BLOCK = 512;
constexpr int SMALL_LIMIT = 64;

// A document of 540 lines of under 120 characters (about 51 KiB), as its file holds it and as
// ZOLT saves it after "edited " is typed at its start.  With loss, line 1 holds 。.
struct LongDocument {
    std::string file, saved;
};
LongDocument long_document(bool with_loss) {
    LongDocument d;
    for (int i = 1; i <= 540; i++) {
        std::string head = "line " + std::to_string(i), tail = " of a long document, ";
        tail += letters(40 + i % 50, i);
        bool maru = with_loss && i == 1;
        d.file += head + (maru ? MARU : "") + tail + CRLF;
        d.saved += (i == 1 ? "edited " : "") + head + (maru ? " " : "") + tail + " " + CRLF;
    }
    return d;
}

// The bytes of the file at p, also when its mode denies reading to the test's user, who owns it
// then (as root every file can be read).
std::string bytes_of(const fs::path& p) {
    struct stat st;
    if (is_root() || ::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IRUSR)) return read_whole(p);
    ::chmod(p.c_str(), (st.st_mode & 07777) | S_IRUSR);
    std::string bytes = read_whole(p);
    ::chmod(p.c_str(), st.st_mode & 07777);
    return bytes;
}

struct stat status_of(const fs::path& p) {
    struct stat st = {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

enum User { SELF, UNPRIVILEGED };

class ZoltFiles : public ZoltSession {
protected:
    // Runs ZOLT with the edit keys through the shell script wrap, in which "$0" is the program
    // and "$@" its arguments.
    HeadlessRun run_through(const std::string& wrap, const std::string& edit_keys,
                            std::vector<std::string> args = {}) {
        std::vector<std::string> all = {"-c", wrap, ZOLT_EXE};
        all.insert(all.end(), args.begin(), args.end());
        return run_headless("/bin/sh", dir, INTRO_KEY + edit_keys, all);
    }
    // Runs ZOLT where no file may grow beyond blocks × 512 bytes: a write past that fails with
    // EFBIG, as on a full disk.  SIGXFSZ, which a write past the limit raises, is ignored from
    // the start when trapped, else left at its default (which ends the process), as a shell
    // leaves it.
    HeadlessRun run_limited(int blocks, const std::string& edit_keys, std::vector<std::string> args,
                            bool trapped) {
        return run_through(std::string(trapped ? "trap '' XFSZ; " : "") + "ulimit -f " +
                               std::to_string(blocks) + "; exec \"$0\" \"$@\"",
                           edit_keys, std::move(args));
    }
    // Runs ZOLT as user: the test's own, or the unprivileged one (see unprivileged_possible).
    HeadlessRun run_as(User user, const std::string& edit_keys, std::vector<std::string> args) {
        if (user == SELF || !is_root()) return run(edit_keys, std::move(args));
        give(dir);
        // The run rewrites its key script in place, which keeps the owner given here.
        put("keys.txt", "");
        give(dir / "keys.txt");
        return run_through("exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" \"$@\"",
                           edit_keys, std::move(args));
    }
    // Whether ZOLT can run as an unprivileged user: the test's own user is one when it is not
    // root; root needs setpriv and a ZOLT that user 65534 may run.
    static bool unprivileged_possible() {
        if (!is_root()) return true;
        static const bool works =
            output_of(std::string("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c ") +
                      "'test -x \"$0\" && id -u' '" + ZOLT_EXE + "' 2>/dev/null") == "65534\n";
        return works;
    }
    // Makes the unprivileged user the owner of p (nothing to do when it is the test's user).
    static void give(const fs::path& p) {
        if (is_root()) {
            EXPECT_EQ(::lchown(p.c_str(), NOBODY, NOBODY), 0) << p;
        }
    }
    // Removes every file but the runs' own; a folder made read-only (only the folder's own
    // subfolders are) is made writable first.
    void clear() {
        for (const std::string& n : files()) {
            std::error_code ec;
            if (fs::is_directory(fs::symlink_status(dir / n)))
                fs::permissions(dir / n, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(dir / n, ec);
        }
    }
    // Every file in the folder and its subfolders with its bytes, but the runs' own files; a
    // symbolic link counts as a file and shows its target's bytes.
    Files tree() {
        Files all;
        std::set<std::string> own = {"keys.txt", "stderr.txt", "shots", "text"};
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::end(it); ++it) {
            std::string rel = it->path().lexically_relative(dir).generic_string();
            if (it.depth() == 0 && own.count(rel)) {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_directory() || it->is_symlink()) all[rel] = bytes_of(it->path());
        }
        return all;
    }
    // The word in the status line's save field after n edit keys: "SAVE", "EMPTY", "NOBAK", or
    // "" for none.
    static std::string save_field(const HeadlessRun& r, size_t n) {
        return trimmed(field(after(r, n), STATUS_SAVED, STATUS_WINDOW - STATUS_SAVED));
    }
    static bool loss_shown(const HeadlessRun& r) {
        return field(after(r, 0), STATUS_LOSS, 4) == "LOSS";
    }
};

// ---- a full disk ------------------------------------------------------------------------------

TEST_F(ZoltFiles, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
    const LongDocument plain = long_document(false), lossy = long_document(true);
    ASSERT_GT(plain.file.size(), size_t(SMALL_LIMIT * BLOCK));
    enum Limit {
        BELOW_THE_FILE,  // neither the backup nor the new text fits
        ABOVE_THE_FILE   // the backup fits, the new text (a space more on every line) does not
    };
    struct Case {
        const char* what;
        const LongDocument& doc;
        Limit limit;
        const char* shown;  // in the save field after F2
        bool backup;        // DOC.BAK holds the old file afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"no LOSS", plain, BELOW_THE_FILE, "", false},
        {"LOSS, the backup does not fit", lossy, BELOW_THE_FILE, "NOBAK", false},
        {"LOSS, the backup fits, the new text does not", lossy, ABOVE_THE_FILE, "", true},
    };
    // clang-format on
    const std::string save_keys = typed("edited ") + keys("F2"), more_keys = typed("more ");
    // A file-size limit is met the same way whether or not SIGXFSZ was ignored from the start:
    // the write fails, the save is refused and the edit goes on, the text still there to type at.
    for (const Case& c : cases) {
        for (bool trapped : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (trapped ? ", SIGXFSZ ignored from the start"
                                                        : ", SIGXFSZ at its default"));
            clear();
            put("DOC.TXT", c.doc.file);
            int blocks = SMALL_LIMIT;
            if (c.limit == ABOVE_THE_FILE) {
                blocks = int((c.doc.file.size() + BLOCK - 1) / BLOCK);
                ASSERT_LT(size_t(blocks) * BLOCK, c.doc.saved.size()) << "the new text would fit";
            }
            HeadlessRun r =
                run_limited(blocks, save_keys + more_keys + LEAVE, {"DOC.TXT"}, trapped);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(loss_shown(r), &c.doc == &lossy);
            EXPECT_EQ(save_field(r, key_count(save_keys)), c.shown);
            EXPECT_EQ(utf8(after(r, key_count(save_keys + more_keys)).at(0, 0, 17)),
                      "edited more line ")
                << "the edit goes on after the refused save";
            EXPECT_TRUE(same_bytes(get("DOC.TXT"), c.doc.file));
            // A backup is whole or not there; nothing else is left behind.
            std::set<std::string> want = {"DOC.TXT"};
            if (c.backup) {
                want.insert("DOC.BAK");
                EXPECT_TRUE(same_bytes(get("DOC.BAK"), c.doc.file)) << "DOC.BAK";
            }
            EXPECT_EQ(files(), want);
        }
    }
}

// ---- a kill at any moment -----------------------------------------------------------------------

TEST_F(ZoltFiles, AKillAtAnyMomentLeavesTheOldTextOrTheNewAndNoTemporaryFile) {
    const LongDocument doc = long_document(false);
    const std::string script = typed("edited ") + SAVE_AND_LEAVE;
    const std::vector<std::string> args = {"F.TXT"};

    // The run's duration, the longest of three whole runs, each of which must save.
    double duration = 0;
    for (int i = 0; i < 3; i++) {
        put("F.TXT", doc.file);
        auto start = std::chrono::steady_clock::now();
        HeadlessRun r = run_through("exec \"$0\" \"$@\"", script, args);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(same_bytes(get("F.TXT"), doc.saved));
        duration = std::max(duration, took.count());
    }

    // Moments spread evenly over the run, the same ones each time the test runs.  How many
    // land before the save and how many after depends on the machine's speed: the counts are
    // shown, not checked.
    std::mt19937 rng(1945);
    std::uniform_real_distribution<double> moment(0.0, duration);
    const int RUNS = 120;
    int old_text = 0, new_text = 0, killed = 0, other = 0, left_behind = 0, named = 0;
    std::string first_other, first_left;
    for (int i = 0; i < RUNS; i++) {
        clear();
        put("F.TXT", doc.file);
        char wait[32];
        std::snprintf(wait, sizeof wait, "%.4f", moment(rng));
        HeadlessRun r = run_through(
            std::string("\"$0\" \"$@\" & sleep ") + wait + "; kill -KILL $! 2>/dev/null; wait $!",
            script, args);
        if (r.status == 128 + SIGKILL) killed++;
        std::string now = get("F.TXT");
        if (now == doc.file) {
            old_text++;
        } else if (now == doc.saved) {
            new_text++;
        } else if (other++ == 0) {
            first_other =
                "after " + std::string(wait) + " s: " + same_bytes(now, doc.saved).message();
        }
        // The new text gets a name of its own only once it is whole, then takes the document's
        // name: a kill between those two steps leaves that whole text beside the document, and
        // the next save removes it.  Anything else left beside it is a fault.
        std::set<std::string> names = files();
        names.erase("F.TXT");
        bool whole = !names.empty();
        for (const std::string& n : names)
            whole = whole && n.rfind(".F.TXT.", 0) == 0 && get(n) == doc.saved;
        if (whole) {
            named++;
            HeadlessRun again = run_through("exec \"$0\" \"$@\"", script, args);
            ASSERT_EQ(again.status, 0) << again.err;
            names = files();
            names.erase("F.TXT");
        }
        if (!names.empty() && left_behind++ == 0) {
            first_left = "after " + std::string(wait) + " s:";
            for (const std::string& n : names) first_left += " " + n;
        }
    }
    std::printf(
        "[ killed   ] %d of %d runs of %.3f s; the file held the old text %d times, the new "
        "text %d times; a whole new text waited beside it %d times\n",
        killed, RUNS, duration, old_text, new_text, named);
    RecordProperty("old_text", old_text);
    RecordProperty("new_text", new_text);
    RecordProperty("killed", killed);
    EXPECT_EQ(other, 0) << "neither the old text nor the new, first " << first_other;
    EXPECT_EQ(left_behind, 0) << "files left beside the document (and not removed by the next "
                                 "save), first "
                              << first_left;
}

// ---- permissions ------------------------------------------------------------------------------

TEST_F(ZoltFiles, AFileThatMayNotBeWrittenStaysAsItWas) {
    struct Case {
        const char* what;
        User user;
        mode_t mode;
    };
    // clang-format off
    const Case cases[] = {
        // Read-only is DOS's attribute, which binds root too.
        {"read-only, saved by the test's user (root where it runs as root)", SELF, 0444},
        {"read-only, saved by its unprivileged owner", UNPRIVILEGED, 0444},
        {"mode 000, saved by its unprivileged owner", UNPRIVILEGED, 0000},
    };
    // clang-format on
    const std::string edit_keys = typed("new") + keys("F2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.user == UNPRIVILEGED && !unprivileged_possible()) {
            std::printf("skipped: %s: no unprivileged user (setpriv fails as root)\n", c.what);
            continue;
        }
        clear();
        put("F.TXT", "hello\r\n");
        if (c.user == UNPRIVILEGED) give(dir / "F.TXT");
        ASSERT_EQ(::chmod((dir / "F.TXT").c_str(), c.mode), 0);
        HeadlessRun r = run_as(c.user, edit_keys + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Only "SAVE" is ruled out: mode 000 also loads with LOSS, and whether its refused save
        // says NOBAK or nothing is the writer's choice.  A refused save leaves no other file.
        EXPECT_NE(save_field(r, key_count(edit_keys)), "SAVE");
        EXPECT_EQ(bytes_of(dir / "F.TXT"), "hello\r\n");
        EXPECT_EQ(status_of(dir / "F.TXT").st_mode & 07777, c.mode);
        EXPECT_EQ(files(), std::set<std::string>{"F.TXT"});
    }
}

TEST_F(ZoltFiles, AFileThatCannotBeReadLoadsEmptyWithLossAndItsSaveKeepsItAsTheBackup) {
    if (!unprivileged_possible()) GTEST_SKIP() << "no unprivileged user: setpriv fails as root";
    struct Case {
        const char* what;
        bool users_own;  // else root's, in the unprivileged user's folder
        mode_t mode;
        const char* shown;
        Files after;
    };
    // Another user's file that the user may neither read nor write is not the user's to move
    // aside or save over, though the folder is the user's.
    // clang-format off
    const Case cases[] = {
        {"the user's own, mode 0200", true, 0200, "SAVE",
         {{"F.TXT", "new \r\n"}, {"F.BAK", "old text\r\n"}}},
        {"another user's, mode 0600, in the user's folder", false, 0600, "NOBAK",
         {{"F.TXT", "old text\r\n"}}},
    };
    // clang-format on
    const std::string edit_keys = typed("new") + keys("F2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.users_own && !is_root()) {
            std::printf("skipped: %s: only root can make another user's file\n", c.what);
            continue;
        }
        clear();
        put("F.TXT", "old text\r\n");
        if (c.users_own) give(dir / "F.TXT");
        ASSERT_EQ(::chmod((dir / "F.TXT").c_str(), c.mode), 0);
        HeadlessRun r = run_as(UNPRIVILEGED, edit_keys + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(loss_shown(r));
        EXPECT_EQ(row(after(r, 0), 0), "") << "an empty document";
        EXPECT_EQ(save_field(r, key_count(edit_keys)), c.shown);
        EXPECT_EQ(tree(), c.after);
    }
}

TEST_F(ZoltFiles, AReadOnlyFolderTakesTheSaveInPlace) {
    if (!unprivileged_possible()) GTEST_SKIP() << "no unprivileged user: setpriv fails as root";
    ASSERT_TRUE(fs::create_directory(dir / "RO"));
    put("RO/F.TXT", "hello\r\n");
    give(dir / "RO");
    give(dir / "RO/F.TXT");
    ino_t before = status_of(dir / "RO/F.TXT").st_ino;
    ASSERT_EQ(::chmod((dir / "RO").c_str(), 0555), 0);
    const std::string edit_keys = typed("new") + keys("F2");
    HeadlessRun r = run_as(UNPRIVILEGED, edit_keys + LEAVE, {"RO/F.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(save_field(r, key_count(edit_keys)), "SAVE");
    EXPECT_EQ(tree(), (Files{{"RO/F.TXT", "newhello \r\n"}}));
    EXPECT_EQ(status_of(dir / "RO/F.TXT").st_ino, before) << "written in place";
    ::chmod((dir / "RO").c_str(), 0755);
}

TEST_F(ZoltFiles, TheSaveKeepsTheFilesOwnerGroupAndMode) {
    struct Case {
        const char* what;
        User user;
        bool owned_by_65534;  // chowned to 65534:65534 before a run as root
        mode_t mode;
    };
    // clang-format off
    const Case cases[] = {
        {"0640", SELF, false, 0640},
        {"0604", SELF, false, 0604},
        {"0755", SELF, false, 0755},
        {"another user's 0640 file saved by root", SELF, true, 0640},
        {"the unprivileged user's own 0600 file", UNPRIVILEGED, false, 0600},
    };
    // clang-format on
    const std::string edit_keys = typed("new") + keys("F2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owned_by_65534 && !is_root()) {
            std::printf("skipped: %s: the test does not run as root\n", c.what);
            continue;
        }
        if (c.user == UNPRIVILEGED && !unprivileged_possible()) {
            std::printf("skipped: %s: no unprivileged user (setpriv fails as root)\n", c.what);
            continue;
        }
        clear();
        put("F.TXT", "hello\r\n");
        if (c.owned_by_65534 || c.user == UNPRIVILEGED) give(dir / "F.TXT");
        ASSERT_EQ(::chmod((dir / "F.TXT").c_str(), c.mode), 0);
        struct stat before = status_of(dir / "F.TXT");
        HeadlessRun r = run_as(c.user, edit_keys + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(save_field(r, key_count(edit_keys)), "SAVE");
        EXPECT_EQ(tree(), (Files{{"F.TXT", "newhello \r\n"}}));
        struct stat now = status_of(dir / "F.TXT");
        EXPECT_EQ(now.st_uid, before.st_uid);
        EXPECT_EQ(now.st_gid, before.st_gid);
        EXPECT_EQ(now.st_mode & 07777, c.mode);
    }
}

// ---- links and names ----------------------------------------------------------------------------

TEST_F(ZoltFiles, LinksStayLinksAndTheirFilesTakeTheNewText) {
    enum Link { SYMBOLIC, DANGLING, HARD };
    struct Case {
        const char* what;
        Link link;  // LINK.TXT to F.TXT
    };
    // clang-format off
    const Case cases[] = {
        {"a symbolic link", SYMBOLIC},
        {"a dangling symbolic link: its target is made", DANGLING},
        {"a hard link: both names show the new text", HARD},
    };
    // clang-format on
    const std::string edit_keys = typed("new") + keys("F2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        if (c.link != DANGLING) put("F.TXT", "hello\r\n");
        if (c.link == HARD)
            fs::create_hard_link(dir / "F.TXT", dir / "LINK.TXT");
        else
            fs::create_symlink("F.TXT", dir / "LINK.TXT");
        HeadlessRun r = run(edit_keys + LEAVE, {"LINK.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(save_field(r, key_count(edit_keys)), "SAVE");
        const std::string text = c.link == DANGLING ? "new \r\n" : "newhello \r\n";
        EXPECT_EQ(tree(), (Files{{"F.TXT", text}, {"LINK.TXT", text}}));
        if (c.link == HARD) {
            struct stat file = status_of(dir / "F.TXT"), link = status_of(dir / "LINK.TXT");
            EXPECT_EQ(link.st_ino, file.st_ino) << "still one file";
            EXPECT_EQ(file.st_nlink, 2u);
        } else {
            ASSERT_TRUE(fs::is_symlink(dir / "LINK.TXT")) << "the link stays a link";
            EXPECT_EQ(fs::read_symlink(dir / "LINK.TXT"), "F.TXT");
            EXPECT_FALSE(fs::is_symlink(dir / "F.TXT"));
        }
    }
}

TEST_F(ZoltFiles, ASiblingWhoseNameDiffersInCaseIsLeftAlone) {
    struct Case {
        const char* arg;
        Files after;
    };
    // clang-format off
    const Case cases[] = {
        {"notes.txt", {{"notes.txt", "newlower \r\n"}, {"NOTES.TXT", "upper\r\n"}}},
        {"NOTES.TXT", {{"notes.txt", "lower\r\n"}, {"NOTES.TXT", "newupper \r\n"}}},
    };
    // clang-format on
    const std::string edit_keys = typed("new") + keys("F2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        clear();
        put("notes.txt", "lower\r\n");
        put("NOTES.TXT", "upper\r\n");
        HeadlessRun r = run(edit_keys + LEAVE, {c.arg});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(save_field(r, key_count(edit_keys)), "SAVE");
        EXPECT_EQ(tree(), c.after);
    }
}

TEST_F(ZoltFiles, NamesDosRefusesMakeNoFile) {
    struct Case {
        const char* name;  // typed before NAME
        const char* made;  // the file it saves, in the folder sub; null: none
    };
    // clang-format off
    const Case cases[] = {
        {"A*B.TXT", nullptr},
        {"A?B", nullptr},
        {"A<B>C", nullptr},
        {"A|B", nullptr},
        {"A:B", nullptr},
        // Either separator reaches a folder that is there; the name is saved upper case.
        {"sub\\a.jis", "sub/A.JIS"},
        {"sub/a.jis", "sub/A.JIS"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        put("F.TXT", "hello\r\n");
        ASSERT_TRUE(fs::create_directory(dir / "sub"));
        const std::string edit_keys =
            keys("Right", 5) + typed(std::string(" ") + c.name + " NAME") + F4;
        HeadlessRun r = run(edit_keys + LEAVE, {"F.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(save_field(r, key_count(edit_keys)), c.made ? "SAVE" : "");
        Files want = {{"F.TXT", "hello\r\n"}};
        if (c.made) want[c.made] = "hello \r\n";
        EXPECT_EQ(tree(), want);
        EXPECT_EQ(files(), (std::set<std::string>{"F.TXT", "sub"}));
    }
}

// ---- the backup of a document that loaded with LOSS ------------------------------------------

TEST_F(ZoltFiles, TheFirstSaveOverADocumentThatLoadedWithLossKeepsItAsTheBackup) {
    // "abc。def": loads as abc, a blank and def, with LOSS; typed "new" in front, it saves so.
    const std::string doc = "abc" + MARU + "def\r\n", saved = "newabc def \r\n";
    const std::string plain = "abc def\r\n";
    const std::string older = "an older backup\r\n";
    const std::string long_line = "short\r\n" + letters(130) + CRLF;
    const std::string long_saved =
        "newshort \r\n" + letters(120) + CRLF + letters(130).substr(120) + " \r\n";
    const std::string F2 = keys("F2");
    const std::string type_save = typed("new") + F2;
    struct Existing {  // a file there before the run
        std::string name, bytes;
        mode_t mode;  // 0: as made
    };
    struct Case {
        const char* what;
        const char* arg;
        std::vector<Existing> before;
        std::string keys;   // ending in the save whose status is looked at
        bool loss;          // shown after loading
        const char* shown;  // in the save field after the keys
        Files after;        // every file afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"a JIS character the editor cannot keep", "DOC.TXT", {{"DOC.TXT", doc, 0}}, type_save, true, "SAVE",
         {{"DOC.TXT", saved}, {"DOC.BAK", doc}}},
        {"a line of more than 120 characters", "DOC.TXT", {{"DOC.TXT", long_line, 0}}, type_save, true, "SAVE",
         {{"DOC.TXT", long_saved}, {"DOC.BAK", long_line}}},
        {"a name without an extension gets one", "DOC", {{"DOC", doc, 0}}, type_save, true, "SAVE",
         {{"DOC", saved}, {"DOC.BAK", doc}}},
        {"the backup is made in the document's folder", "sub/DOC.TXT", {{"sub/DOC.TXT", doc, 0}}, type_save,
         true, "SAVE", {{"sub/DOC.TXT", saved}, {"sub/DOC.BAK", doc}}},
        // The dot in the folder's name is no extension.
        {"a folder with a dot, a name without", "v1.0/DOC", {{"v1.0/DOC", doc, 0}}, type_save, true, "SAVE",
         {{"v1.0/DOC", saved}, {"v1.0/DOC.BAK", doc}}},
        {"later saves in the run leave the backup alone", "DOC.TXT", {{"DOC.TXT", doc, 0}},
         type_save + typed("er") + F2, true, "SAVE", {{"DOC.TXT", "newerabc def \r\n"}, {"DOC.BAK", doc}}},
        // A backup never takes another's place: an older one of other text stays, and the backup
        // takes the next free name.
        {"an older backup of other text stays", "DOC.TXT", {{"DOC.TXT", doc, 0}, {"DOC.BAK", older, 0}},
         type_save, true, "SAVE", {{"DOC.TXT", saved}, {"DOC.BAK", older}, {"DOC.BA1", doc}}},
        {"an older backup of the same text is the backup", "DOC.TXT", {{"DOC.TXT", doc, 0}, {"DOC.BAK", doc, 0}},
         type_save, true, "SAVE", {{"DOC.TXT", saved}, {"DOC.BAK", doc}}},
        {"two documents of one base name each keep their own", "DOC.JIS",
         {{"DOC.JIS", doc + doc, 0}, {"DOC.BAK", doc, 0}}, type_save, true, "SAVE",
         {{"DOC.JIS", "newabc def \r\nabc def \r\n"}, {"DOC.BAK", doc}, {"DOC.BA1", doc + doc}}},
        {"no LOSS, no backup", "DOC.TXT", {{"DOC.TXT", plain, 0}}, type_save, false, "SAVE",
         {{"DOC.TXT", saved}}},
        {"no LOSS leaves an older backup alone", "DOC.TXT", {{"DOC.TXT", plain, 0}, {"DOC.BAK", older, 0}},
         type_save, false, "SAVE", {{"DOC.TXT", saved}, {"DOC.BAK", older}}},
        {"a read-only backup in the way", "DOC.TXT", {{"DOC.TXT", doc, 0}, {"DOC.BAK", older, 0444}},
         type_save, true, "SAVE", {{"DOC.TXT", saved}, {"DOC.BAK", older}, {"DOC.BA1", doc}}},
        // The backup cannot be made: nothing is saved.
        {"every backup name taken", "DOC.TXT",
         {{"DOC.TXT", doc, 0}, {"DOC.BAK", older, 0}, {"DOC.BA1", older, 0}, {"DOC.BA2", older, 0},
          {"DOC.BA3", older, 0}, {"DOC.BA4", older, 0}, {"DOC.BA5", older, 0}, {"DOC.BA6", older, 0},
          {"DOC.BA7", older, 0}, {"DOC.BA8", older, 0}, {"DOC.BA9", older, 0}},
         type_save, true, "NOBAK",
         {{"DOC.TXT", doc}, {"DOC.BAK", older}, {"DOC.BA1", older}, {"DOC.BA2", older}, {"DOC.BA3", older},
          {"DOC.BA4", older}, {"DOC.BA5", older}, {"DOC.BA6", older}, {"DOC.BA7", older}, {"DOC.BA8", older},
          {"DOC.BA9", older}}},
        // A .BAK file would be its own backup: not saved over.
        {"a .BAK document", "DOC.BAK", {{"DOC.BAK", doc, 0}}, type_save, true, "NOBAK", {{"DOC.BAK", doc}}},
        {"a .BAK document saved under another name", "DOC.BAK", {{"DOC.BAK", doc, 0}},
         type_save + keys("Right", 7) + typed(" other.txt NAME") + F4, true, "SAVE",
         {{"DOC.BAK", doc}, {"OTHER.TXT", saved}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        for (const Existing& s : c.before) {
            fs::create_directories((dir / s.name).parent_path());
            put(s.name, s.bytes);
            if (s.mode) {
                ASSERT_EQ(::chmod((dir / s.name).c_str(), s.mode), 0);
            }
        }
        HeadlessRun r = run(c.keys + LEAVE, {c.arg});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(loss_shown(r), c.loss);
        EXPECT_EQ(save_field(r, key_count(c.keys)), c.shown);
        Files now = tree();
        for (const auto& [name, bytes] : c.after)
            EXPECT_TRUE(same_bytes(now.count(name) ? now[name] : "(none)", bytes)) << name;
        std::set<std::string> names, want;
        for (const auto& [name, bytes] : now) names.insert(name);
        for (const auto& [name, bytes] : c.after) want.insert(name);
        EXPECT_EQ(names, want);
    }
}

// ---- documents that are no files ---------------------------------------------------------------

// A pipe, a socket or a device as the document is not read (a FIFO would hold ZOLT in its open
// until a writer came, /dev/zero would give bytes without end) and never written into, renamed or
// backed up: it loads empty with LOSS, a save over it shows NOBAK, and the text goes where NAME
// sends it.
TEST_F(ZoltFiles, APipeOrADeviceAsTheDocumentIsNeitherReadNorSavedOver) {
    const std::string save_over = typed("new") + keys("F2");
    const std::string save_elsewhere = typed(" other.txt NAME") + F4;
    const char* const cases[] = {"PIPE", "SOCK", "/dev/zero", "/dev/null"};
    for (const char* arg : cases) {
        SCOPED_TRACE(arg);
        clear();
        bool pipe = arg[0] != '/';  // made in the folder: a FIFO or a socket
        if (arg == std::string("PIPE")) {
            ASSERT_EQ(::mkfifo((dir / arg).c_str(), 0644), 0);
        } else if (pipe) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un a = {};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, (dir / arg).c_str(), sizeof a.sun_path - 1);
            ASSERT_EQ(::bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
            ::close(fd);  // the socket's file stays
        }
        struct stat before = {};
        ASSERT_EQ(::stat(pipe ? (dir / arg).c_str() : arg, &before), 0);
        auto started = std::chrono::steady_clock::now();
        HeadlessRun r =
            run_headless(ZOLT_EXE, dir, INTRO_KEY + save_over + save_elsewhere + LEAVE, {arg}, 60);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_TRUE(loss_shown(r));
        EXPECT_EQ(row(after(r, 0), 0), "") << "an empty document";
        EXPECT_EQ(save_field(r, key_count(save_over)), "NOBAK");
        EXPECT_EQ(save_field(r, key_count(save_over + save_elsewhere)), "SAVE");
        EXPECT_EQ(get("OTHER.TXT"), "new \r\n");
        // The pipe or device is as it was, and nothing was made beside it.
        struct stat now = {};
        ASSERT_EQ(::stat(pipe ? (dir / arg).c_str() : arg, &now), 0);
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_EQ(now.st_rdev, before.st_rdev);
        const std::set<std::string> made = {"OTHER.TXT"}, with_pipe = {"OTHER.TXT", arg};
        EXPECT_EQ(files(), pipe ? with_pipe : made);
        if (!pipe) {
            std::string base = fs::path(arg).filename().string(), upper = base;
            for (char& ch : upper) ch = char(std::toupper((unsigned char)ch));
            for (const std::string& bak : {base + ".BAK", upper + ".BAK", upper + ".bak"})
                EXPECT_FALSE(fs::exists(fs::path("/dev") / bak)) << bak;
        }
    }
}

}  // namespace
