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
#include "user_run.h"
#include "zolt_session.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // path in the folder -> bytes

const std::string IN = "\x1B$@";   // the writer's way into two-byte mode
const std::string OUT = "\x1B(J";  // and out of it
const std::string CRLF = "\r\n";
const std::string F4 = "F4\n";
// 22 2F is a place JIS X 0208 leaves empty, no character: it loads as a blank with LOSS.
const std::string NO_CHARACTER = IN + "\x22\x2F" + OUT;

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
        d.file += head + (maru ? NO_CHARACTER : "") + tail + CRLF;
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

// Every way a save goes, killed at moments spread over many runs: the document holds its old text
// or its whole new text (or, written in place, anything, while its old text is kept whole aside);
// until the new text is there the old one is whole in the document, its backup or a kept old
// text; no file of the user's is gone; nothing else is left but a whole new text waiting beside
// the document, which the next save removes.  A kept old text is reported by the next run.  Every
// file made is the user's and no more open than the document.  The runs are the unprivileged
// user's (a folder the user may not add to, a document the user may not read, need one).
enum SaveWay {
    RENAME,           // a new file takes the document's name
    IN_PLACE_LINKED,  // a document with a second hard link is written in place
    IN_PLACE_FOLDER,  // so is one in a folder the user may not add to
    BACKUP_COPY,      // a document that loaded with LOSS is first copied as F.BAK
    BACKUP_LINK,      // one the user may not read (mode 0200) is kept as F.BAK by a second link
    NAME_NEW,         // NAME saves the document under a new name
};
struct KillCase {
    const char* name;
    SaveWay way;
};
const KillCase KILL_CASES[] = {
    {"Rename", RENAME},
    {"InPlaceHardLinked", IN_PLACE_LINKED},
    {"InPlaceReadOnlyFolder", IN_PLACE_FOLDER},
    {"BackupByCopy", BACKUP_COPY},
    {"BackupOfADocumentThatCannotBeRead", BACKUP_LINK},
    {"NameToANewName", NAME_NEW},
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class ZoltKills : public ZoltFiles, public ::testing::WithParamInterface<KillCase> {
protected:
    // The user's state folder, where an old text kept aside must go, and a temporary folder of
    // the runs' own, where it would go if the state folder were refused: there the test sees it,
    // where the shared /tmp would hide it (and keep it for other tests to find).
    fs::path work, state, temp;
    mode_t doc_mode = 0644;

    // The document F.TXT as the way needs it, in the folder work, the user's.
    void lay_out(const std::string& old_text) {
        std::error_code ec;
        fs::permissions(work, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(work, ec);
        fs::remove_all(state, ec);
        fs::remove_all(temp, ec);
        fs::create_directory(work);
        for (const fs::path& f : {state, temp}) {
            fs::create_directory(f);
            give(f);
            ::chmod(f.c_str(), 0700);
        }
        give(work);
        put("w/F.TXT", old_text);
        give(work / "F.TXT");
        ::chmod((work / "F.TXT").c_str(), doc_mode);
        if (GetParam().way == IN_PLACE_LINKED) fs::create_hard_link(work / "F.TXT", work / "F.LNK");
        if (GetParam().way == IN_PLACE_FOLDER) ::chmod(work.c_str(), 0555);
    }
    // Starts ZOLT on F.TXT as the unprivileged user, its errors to err.txt.  The settings given
    // replace what the test's own environment has of them (an XDG_STATE_HOME of the test's user).
    bool start(Running* z) {
        std::vector<std::string> argv = as_user(is_root() ? NOBODY : geteuid());
        argv.insert(argv.end(), {ZOLT_EXE, "F.TXT"});
        std::vector<std::string> env =
            environment_with({"AVIO_DISPLAY=headless", "AVIO_KEYS=" + (dir / "keys.txt").string(),
                              "XDG_STATE_HOME=" + state.string(), "TMPDIR=" + temp.string()});
        return z->start(argv, work, env, "/dev/null", (dir / "err.txt").string());
    }
    // The names in folder f, and in its subfolders as "sub/name".
    static std::set<std::string> names_in(const fs::path& f) {
        std::set<std::string> n;
        if (!fs::exists(f)) return n;
        for (const auto& e : fs::recursive_directory_iterator(f))
            if (!e.is_directory()) n.insert(e.path().lexically_relative(f).generic_string());
        return n;
    }
};

TEST_P(ZoltKills, AKillAtAnyMomentLosesNoTextAndLeavesNothingBehind) {
    if (!unprivileged_possible()) GTEST_SKIP() << "no unprivileged user: setpriv fails as root";
    const SaveWay way = GetParam().way;
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0) << "the user passes through the test's folder";
    work = dir / "w";
    state = dir / "state";
    temp = dir / "tmp";
    doc_mode = way == BACKUP_LINK ? 0200 : 0644;
    std::string old_text;
    for (int i = 1; i <= 20; i++)
        old_text += "line " + std::to_string(i) +
                    (i == 1 && way == BACKUP_COPY ? NO_CHARACTER : "") + " of the old text" + CRLF;
    const bool backup = way == BACKUP_COPY || way == BACKUP_LINK;
    const std::string target = way == NAME_NEW ? "NEW.TXT" : "F.TXT";
    put("keys.txt", INTRO_KEY +
                        (way == NAME_NEW ? keys("End") + typed(" new.txt NAME") + F4
                                         : typed("edited ") + keys("F2")) +
                        LEAVE);

    // The new text, and the run's duration: the longest of three whole runs.
    std::string new_text;
    double duration = 0;
    int measured = 0;
    auto measure = [&] {
        duration = 0;
        measured++;
        for (int i = 0; i < 3; i++) {
            lay_out(old_text);
            Running z;
            auto begun = std::chrono::steady_clock::now();
            ASSERT_TRUE(start(&z));
            ASSERT_EQ(z.wait(120), 0) << read_whole(dir / "err.txt");
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
            duration = std::max(duration, took.count());
            std::string now = bytes_of(work / target);
            ASSERT_NE(now, way == NAME_NEW ? "" : old_text) << "a whole run saves";
            if (!new_text.empty()) {
                ASSERT_EQ(now, new_text) << "every whole run saves the same text";
            }
            new_text = now;
        }
    };
    measure();
    if (HasFatalFailure()) return;

    std::mt19937 rng(1945 + unsigned(way));
    std::uniform_real_distribution<double> moment(0.0, duration);
    // Runs until 200 of them were killed (a moment past a run's end kills nothing), at most 600.
    // A loaded machine may have made the measured runs far longer than the runs after them, when
    // most moments land after the end: then the runs are measured again (checked every STRETCH).
    const int KILLS = 200, MOST_RUNS = 600, STRETCH = 50;
    int runs = 0;
    int killed = 0, old_count = 0, new_count = 0, torn = 0, kept_aside = 0, waiting = 0;
    int stretch_killed = 0;
    std::vector<std::string> faults;
    for (; killed < KILLS && runs < MOST_RUNS && faults.size() < 5; runs++) {
        if (runs > 0 && runs % STRETCH == 0) {
            if (stretch_killed * 5 < STRETCH * 2) {  // fewer than 2 in 5
                measure();
                if (HasFatalFailure()) return;
                moment = std::uniform_real_distribution<double>(0.0, duration);
            }
            stretch_killed = 0;
        }
        lay_out(old_text);
        const ino_t doc_ino = status_of(work / "F.TXT").st_ino;
        Running z;
        ASSERT_TRUE(start(&z));
        double at = moment(rng);
        if (z.kill_after(at) == 128 + SIGKILL) {
            killed++;
            stretch_killed++;
        }
        char when[64];
        std::snprintf(when, sizeof when, "killed after %.4f s: ", at);
        auto fault = [&](const std::string& what) { faults.push_back(when + what); };

        const std::string now = fs::exists(work / target) ? bytes_of(work / target) : "";
        std::vector<std::string> kept, new_waiting;
        for (const std::string& n : names_in(work)) {
            if (n == "F.TXT" || n == target || (n == "F.LNK" && way == IN_PLACE_LINKED) ||
                (n == "F.BAK" && backup))
                continue;
            const std::string bytes = bytes_of(work / n);
            if (n.rfind(".F.TXT.~avio-old-", 0) == 0 && bytes == old_text)
                kept.push_back(n);
            else if (n.rfind("." + target + ".~avio-new-", 0) == 0 && bytes == new_text)
                new_waiting.push_back(n);
            else
                fault("left beside the document: " + n);
        }
        for (const std::string& n : names_in(state)) {
            if (n.find(".F.TXT.~avio-old-") != std::string::npos && bytes_of(state / n) == old_text)
                kept.push_back("state/" + n);
            else
                fault("left in the state folder: " + n);
        }
        // Kept there, the old text is not lost (the next run finds it), but the state folder,
        // the user's own, should have taken it.
        for (const std::string& n : names_in(temp)) {
            if (n.find(".F.TXT.~avio-old-") != std::string::npos &&
                bytes_of(temp / n) == old_text) {
                kept.push_back("tmp/" + n);
                fault("kept in the temporary folder, not the state folder: " + n);
            } else {
                fault("left in the temporary folder: " + n);
            }
        }
        // Everything made is the user's, and no more open than the document.
        for (const std::string& n : names_in(work)) {
            struct stat st = status_of(work / n);
            if (st.st_uid != (is_root() ? NOBODY : geteuid()) ||
                (st.st_mode & 07777 & ~doc_mode) != 0)
                fault("more open than the document, or another's: " + n);
        }
        if (now == (way == NAME_NEW ? "" : old_text)) {
            old_count++;
        } else if (now == new_text) {
            new_count++;
        } else if (!kept.empty()) {
            torn++;  // written in place part of the way, the old text kept
        } else {
            fault(std::string("neither the old text nor the new: ") +
                  same_bytes(now, new_text).message());
        }
        const std::string bak = fs::exists(work / "F.BAK") ? bytes_of(work / "F.BAK") : "";
        if (backup && !bak.empty() && bak != old_text) fault("F.BAK is not the old text");
        bool old_whole = bytes_of(work / "F.TXT") == old_text || bak == old_text || !kept.empty();
        if (!old_whole && (now != new_text || way == BACKUP_COPY))
            fault("the old text is nowhere whole");
        if (way == IN_PLACE_LINKED && (status_of(work / "F.LNK").st_ino != doc_ino ||
                                       status_of(work / "F.TXT").st_ino != doc_ino))
            fault("the document's two names are no longer one file");
        if (!fs::exists(work / "F.TXT")) fault("F.TXT is gone");
        if (!kept.empty()) kept_aside++;
        if (!new_waiting.empty()) waiting++;
        // The next run says where a kept old text is, and its save removes what waits.
        if (!kept.empty() || !new_waiting.empty()) {
            Running again;
            ASSERT_TRUE(start(&again));
            ASSERT_EQ(again.wait(120), 0) << read_whole(dir / "err.txt");
            const std::string err = read_whole(dir / "err.txt");
            if (!kept.empty() && way != BACKUP_LINK &&
                err.find(
                    "avio: F.TXT: a save of it was cut short; its old text is kept whole in ") ==
                    std::string::npos)
                fault("the next run did not tell of the kept old text: " + err);
            for (const std::string& n : new_waiting)
                if (fs::exists(work / n)) fault("the next save left " + n);
        }
    }
    std::printf("[ killed   ] %s: %d of %d runs of %.3f s (measured %d times); the document held "
                "the old text %d times, the new text %d times, neither %d times; an old text was "
                "kept aside %d times; a whole new text waited beside it %d times\n",
                GetParam().name, killed, runs, duration, measured, old_count, new_count, torn,
                kept_aside, waiting);
    EXPECT_GE(killed, KILLS) << "too few kills landed in " << runs << " runs";
    RecordProperty("old_text", old_count);
    RecordProperty("new_text", new_count);
    RecordProperty("kept_aside", kept_aside);
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << all;
    std::error_code ec;
    fs::permissions(work, fs::perms::owner_all, fs::perm_options::add, ec);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ZoltKills, ::testing::ValuesIn(KILL_CASES),
                         [](const ::testing::TestParamInfo<KillCase>& p) { return p.param.name; });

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
    const std::string doc = "abc" + NO_CHARACTER + "def\r\n", saved = "newabc def \r\n";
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

// ---- what a save leaves, and what it finds ------------------------------------------------------

// A save removes exactly what a killed save of the same file left (a whole new text under the
// name that holds its own inode, the user's, with one link) and nothing else that only looks like
// it: the user's own hidden files beside the document survive two saves.
TEST_F(ZoltFiles, ASaveRemovesOnlyANewTextAKilledSaveLeftAndKeepsTheUsersOwnFiles) {
    // A file under a name the unit would give it: ".NAME.~avio-new-I~" with its own inode.
    auto leftover = [this](const std::string& base) {
        put("tmp", "a new text left by a killed save\r\n");
        char name[128];
        std::snprintf(name, sizeof name, ".%s.~avio-new-%llx~", base.c_str(),
                      (unsigned long long)status_of(dir / "tmp").st_ino);
        fs::rename(dir / "tmp", dir / name);
        return std::string(name);
    };
    put("DOC.TXT", "hello\r\n");
    const std::string left = leftover("DOC.TXT");
    Files users = {
        {".DOC.TXT.backup", "the user's backup\r\n"},
        {".DOC.TXT.before", "the user's earlier text\r\n"},
        {".DOC.TXT.~avio-new-1~", "not its inode\r\n"},
        {".DOC.TXT.~avio-new-~", "no inode\r\n"},
    };
    for (const auto& [name, bytes] : users) put(name, bytes);
    // One of the unit's names, but with a second link: not a leftover, the user's file.
    const std::string linked = leftover("DOC.TXT");
    fs::create_hard_link(dir / linked, dir / "KEEP.LNK");
    // What another file's killed save left is for that file's next save.
    const std::string other = leftover("OTHER.TXT");
    for (const std::string& n : {linked, std::string("KEEP.LNK"), other})
        users[n] = "a new text left by a killed save\r\n";
    const std::string edit_keys = typed("new") + keys("F2");
    for (int run_number = 1; run_number <= 2; run_number++) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        HeadlessRun r = run(edit_keys + LEAVE, {"DOC.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(save_field(r, key_count(edit_keys)), "SAVE");
        Files want = users;
        want["DOC.TXT"] = run_number == 1 ? "newhello \r\n" : "newnewhello \r\n";
        EXPECT_EQ(tree(), want);
        EXPECT_FALSE(fs::exists(dir / left)) << left;
    }
}

// The backup is a copy with the document's mode, owner and group as far as the host lets them
// be kept, never more access: a group the saver may not give it loses its bits instead.
TEST_F(ZoltFiles, TheBackupIsNoMoreOpenThanTheDocument) {
    constexpr gid_t OTHER_GROUP = 65532;  // a group the unprivileged user is not in
    struct Case {
        const char* what;
        User user;
        bool owned_by_65534;  // else the test user's
        gid_t group;          // of the document; -1: its owner's own
        mode_t mode;
        mode_t backup_mode;
        bool group_kept;
    };
    // clang-format off
    const Case cases[] = {
        {"0600", SELF, false, gid_t(-1), 0600, 0600, true},
        {"0644", SELF, false, gid_t(-1), 0644, 0644, true},
        {"the unprivileged user's 0600 document", UNPRIVILEGED, true, gid_t(-1), 0600, 0600, true},
        {"0640 with a group the user is not in, saved by the user", UNPRIVILEGED, true, OTHER_GROUP,
         0640, 0600, false},
        {"another user's 0640 document with a group not theirs, saved by root", SELF, true,
         OTHER_GROUP, 0640, 0640, true},
    };
    // clang-format on
    const std::string doc = "abc" + NO_CHARACTER + "def\r\n";
    const std::string edit_keys = typed("new") + keys("F2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!is_root() && (c.group != gid_t(-1) || (c.owned_by_65534 && c.user == SELF))) {
            std::printf("skipped: %s: needs root to give the document away\n", c.what);
            continue;
        }
        if (c.user == UNPRIVILEGED && !unprivileged_possible()) {
            std::printf("skipped: %s: no unprivileged user (setpriv fails as root)\n", c.what);
            continue;
        }
        clear();
        put("DOC.TXT", doc);
        if (c.owned_by_65534) give(dir / "DOC.TXT");
        if (c.group != gid_t(-1)) {
            ASSERT_EQ(::lchown((dir / "DOC.TXT").c_str(), uid_t(-1), c.group), 0);
        }
        ASSERT_EQ(::chmod((dir / "DOC.TXT").c_str(), c.mode), 0);
        struct stat before = status_of(dir / "DOC.TXT");
        HeadlessRun r = run_as(c.user, edit_keys + LEAVE, {"DOC.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(save_field(r, key_count(edit_keys)), "SAVE");
        EXPECT_EQ(bytes_of(dir / "DOC.BAK"), doc);
        struct stat bak = status_of(dir / "DOC.BAK");
        EXPECT_EQ(bak.st_mode & 07777, c.backup_mode);
        EXPECT_EQ(bak.st_uid, before.st_uid);
        EXPECT_EQ(bak.st_gid == before.st_gid, c.group_kept) << "the group";
    }
}

// A document of 2 GiB that is nearly all hole (a disk image, say) loads its first 542 lines with
// LOSS; its backup keeps the holes, so that it takes no more of the disk than the document.
TEST_F(ZoltFiles, TheBackupOfASparseDocumentIsSparse) {
    constexpr off_t SIZE = off_t(2) << 30, LITTLE = off_t(1) << 20;
    const std::string head = "abc" + NO_CHARACTER + "def\r\n";
    put("DOC.TXT", head);
    ASSERT_EQ(::truncate((dir / "DOC.TXT").c_str(), SIZE), 0);
    if (off_t(status_of(dir / "DOC.TXT").st_blocks) * 512 > LITTLE)
        GTEST_SKIP() << "the file system makes no holes";
    const std::string edit_keys = typed("new") + keys("F2");
    HeadlessRun r = run(edit_keys + LEAVE, {"DOC.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(loss_shown(r));
    EXPECT_EQ(save_field(r, key_count(edit_keys)), "SAVE");
    struct stat bak = status_of(dir / "DOC.BAK");
    EXPECT_EQ(bak.st_size, SIZE);
    EXPECT_LE(off_t(bak.st_blocks) * 512, LITTLE) << "the holes are kept";
    std::string start(4096, '\0');
    FILE* f = std::fopen((dir / "DOC.BAK").c_str(), "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fread(start.data(), 1, start.size(), f), start.size());
    std::fclose(f);
    EXPECT_EQ(start, head + std::string(start.size() - head.size(), '\0'));
    EXPECT_EQ(get("DOC.TXT").rfind("newabc def \r\n", 0), 0u);
}

// A save written in place that was cut short leaves the old text beside the document, or in the
// recovery folder when the document's own folder takes no file: the next run that opens the
// document says where, once, and edits and saves as ever.  Another file's kept text is not the
// document's.
TEST_F(ZoltFiles, ALaterRunSaysWhereACutShortSaveKeptTheOldText) {
    enum Where { BESIDE, RECOVERY_FOLDER, ANOTHER_FILES };
    struct Case {
        const char* what;
        Where where;
    };
    // clang-format off
    const Case cases[] = {
        {"beside the document", BESIDE},
        {"in the recovery folder", RECOVERY_FOLDER},
        {"another file's, beside it", ANOTHER_FILES},
    };
    // clang-format on
    const std::string edit_keys = typed("new") + keys("F2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        put("DOC.TXT", "half a new text, half the old\r\n");
        const struct stat doc = status_of(dir / "DOC.TXT");
        // As the unit names them: I the copy's inode; in the recovery folder D-I the document's
        // device and inode first.
        fs::path folder = dir;
        std::string prefix = ".";
        if (c.where == RECOVERY_FOLDER) {
            folder = dir / "state" / "avio";
            fs::create_directories(folder);
            ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
            char p[64];
            std::snprintf(p, sizeof p, "%llx-%llx.", (unsigned long long)doc.st_dev,
                          (unsigned long long)doc.st_ino);
            prefix = p;
        }
        write_whole(folder / "tmp", "the whole old text\r\n");
        char name[160];
        std::snprintf(name, sizeof name, "%s%s.~avio-old-%llx~", prefix.c_str(),
                      c.where == ANOTHER_FILES ? "OTHER.TXT" : "DOC.TXT",
                      (unsigned long long)status_of(folder / "tmp").st_ino);
        fs::rename(folder / "tmp", folder / name);
        HeadlessRun r =
            run_through("XDG_STATE_HOME=" + (dir / "state").string() + " exec \"$0\" \"$@\"",
                        edit_keys + LEAVE, {"DOC.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string told = "avio: DOC.TXT: a save of it was cut short; its old text is kept "
                                 "whole in " +
                                 (folder / name).string() + "\n";
        EXPECT_EQ(r.err, c.where == ANOTHER_FILES ? "" : told);
        EXPECT_EQ(save_field(r, key_count(edit_keys)), "SAVE");
        EXPECT_EQ(get("DOC.TXT"), "newhalf a new text, half the old \r\n");
        EXPECT_EQ(read_whole(folder / name), "the whole old text\r\n") << "kept for the user";
    }
}

// A link at NAME.BAK, even the user's own, is a name taken like any other: the backup takes the
// next free name, and the link and what it leads to are left as they are (a link to no file makes
// none).
TEST_F(ZoltFiles, ALinkAtTheBackupsNameIsANameTaken) {
    const std::string doc = "abc" + NO_CHARACTER + "def\r\n";
    const char* const targets[] = {"OTHER.TXT", "GONE.TXT"};
    const std::string edit_keys = typed("new") + keys("F2");
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        clear();
        put("DOC.TXT", doc);
        Files want = {{"DOC.TXT", "newabc def \r\n"}, {"DOC.BA1", doc}};
        if (target == std::string("OTHER.TXT")) {
            put(target, "another text\r\n");
            want[target] = want["DOC.BAK"] = "another text\r\n";
        }
        fs::create_symlink(target, dir / "DOC.BAK");
        HeadlessRun r = run(edit_keys + LEAVE, {"DOC.TXT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(save_field(r, key_count(edit_keys)), "SAVE");
        if (target != std::string("OTHER.TXT")) want["DOC.BAK"] = "";  // dangling: read as empty
        EXPECT_EQ(tree(), want);
        EXPECT_EQ(fs::read_symlink(dir / "DOC.BAK"), target);
        EXPECT_EQ(fs::exists(dir / target), target == std::string("OTHER.TXT"));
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
