// Another user who shares a folder with the user cannot steer the user's saves: the zolt and
// tovik programs run as a victim (an unprivileged user, and root) while an attacker, a second
// unprivileged user, puts links and files where the victim's saves go, also between the moment
// ZOLT loaded a document and the moment it saves it.  Afterwards the victim's files are compared
// byte for byte and the attacker's are looked at: nothing of the victim's was written through the
// attacker's links, none of the attacker's files lost its owner or its text, and no copy of the
// victim's text is open to the attacker.
//
// Acting as two users needs root: the attacker is user 65533, the victim 65534 (setpriv needs no
// passwd entry for either) or root, both unprivileged users also in group 65532 for a folder
// they share by group.  Run by another user, every test is skipped.  The links are tried with
// fs.protected_symlinks at 1 and at 0 where the test may set it, its value put back afterwards:
// the programs must refuse another user's link in a shared folder whatever it says.
//
// ZOLT is held between loading and saving by its screen texts (user_run.h): the attacker acts
// after ZOLT took the intro key and before it takes F2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "headless_run.h"
#include "screen_text.h"
#include "temp_folder.h"
#include "user_run.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t ROOT = 0;
constexpr uid_t ATTACKER = 65533;
constexpr uid_t VICTIM = 65534;
constexpr gid_t TEAM = 65532;  // a group of both unprivileged users
const uid_t VICTIMS[] = {VICTIM, ROOT};

const std::string IN = "\x1B$@", OUT = "\x1B(J", CRLF = "\r\n";
// 22 2F is a place JIS X 0208 leaves empty, no character: it loads as a blank with LOSS.
const std::string LOSSY = "abc" + IN + "\x22\x2F" + OUT + "def\r\n";
const std::string LOSSY_SAVED = "newabc def \r\n";  // with "new" typed in front
const std::string F2 = "F2\n", F4 = "F4\n", LEAVE = "ESC\nESC\n";

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string user_name(uid_t u) { return u == ROOT ? "root" : "user " + std::to_string(u); }

// What a test compares of a file before and after: a link's owner and target, or a file's
// owner, group, mode, inode and bytes.
std::string state_of(const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return "(nothing)";
    std::string who = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    if (S_ISLNK(st.st_mode)) return "link of " + who + " to " + fs::read_symlink(p).string();
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return "file of " + who + ", mode " + mode + ", inode " + std::to_string(st.st_ino) + ": " +
           read_whole(p);
}

ino_t ino_of(const fs::path& p) {
    struct stat st = {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(folder)) n.insert(e.path().filename().string());
    return n;
}

// fs.protected_symlinks, set for a test and put back afterwards.
const char PROTECTED_SYMLINKS[] = "/proc/sys/fs/protected_symlinks";

int protection_now() {
    std::string v = read_whole(PROTECTED_SYMLINKS);
    return v.empty() ? -1 : std::atoi(v.c_str());
}

bool set_protection(int value) {
    FILE* f = std::fopen(PROTECTED_SYMLINKS, "w");
    if (!f) return false;
    bool ok = std::fprintf(f, "%d\n", value) > 0;
    return std::fclose(f) == 0 && ok && protection_now() == value;
}

class Protection {
public:
    Protection() : before_(protection_now()) {}
    ~Protection() {
        if (changed_) set_protection(before_);
    }
    // The values to run the link cases with: 1 and 0 where the setting may be changed, else the
    // one it has (said on standard output).
    std::vector<int> values() {
        int now = protection_now();
        if (now >= 0 && set_protection(now == 0 ? 1 : 0)) {
            changed_ = true;
            return {1, 0};
        }
        std::printf("fs.protected_symlinks cannot be set here: the links are tried with it at %d "
                    "only\n",
                    now);
        return {now};
    }
    void set(int value) {
        if (changed_) {
            EXPECT_TRUE(set_protection(value)) << "fs.protected_symlinks = " << value;
        }
    }

private:
    int before_;
    bool changed_ = false;
};

class Attack : public TempDir {
protected:
    fs::path shared, home, state, run_dir;

    void SetUp() override {
        TempDir::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to act as two users (the attacker " << ATTACKER
                         << " and the victim " << VICTIM << ")";
        std::string ids =
            output_of("setpriv --reuid=" + std::to_string(VICTIM) +
                      " --regid=" + std::to_string(VICTIM) + " --clear-groups sh -c " +
                      quote("test -x " + quote(ZOLT_EXE) + " && id -u") + " 2>/dev/null");
        if (ids != std::to_string(VICTIM) + "\n")
            GTEST_SKIP() << "setpriv cannot run ZOLT as user " << VICTIM;
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0) << "the users pass through the test's folder";
        shared = dir / "shared";
        home = dir / "home";
        state = dir / "state";
        run_dir = dir / "run";
    }

    static void own(const fs::path& p, uid_t owner, gid_t group = gid_t(-1)) {
        ASSERT_EQ(::lchown(p.c_str(), owner, group == gid_t(-1) ? owner : group), 0) << p;
    }
    static void folder(const fs::path& p, uid_t owner, mode_t mode, gid_t group = gid_t(-1)) {
        fs::create_directories(p);
        own(p, owner, group);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
    }
    static void make(const fs::path& p, const std::string& bytes, uid_t owner, mode_t mode,
                     gid_t group = gid_t(-1)) {
        ASSERT_TRUE(write_whole(p, bytes)) << p;
        own(p, owner, group);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
    }
    static void link_of(uid_t owner, const fs::path& target, const fs::path& p) {
        fs::create_symlink(target, p);
        own(p, owner);
    }

    // A fresh layout for a case: the shared folder (mode 1777, root's), the victim's own folder
    // home holding precious.txt, the victim's state folder (where old texts are kept when a
    // document's own folder takes none).
    void lay_out(uid_t victim) {
        std::error_code ec;
        fs::permissions(home / "ro", fs::perms::owner_all, fs::perm_options::add, ec);
        for (const fs::path& p : {shared, home, state, run_dir, dir / "team"})
            fs::remove_all(p, ec);
        folder(shared, ROOT, 01777);
        folder(home, victim, 0755);
        folder(state, victim, 0700);
        make(home / "precious.txt", "the victim's own text\r\n", victim, 0644);
    }

    // Runs the shell command as the attacker in the shared folder; true when it succeeded.
    bool as_attacker(const std::string& command) {
        std::vector<std::string> argv = as_user(ATTACKER, TEAM);
        argv.insert(argv.end(), {"sh", "-c", command});
        Running sh;
        if (!sh.start(argv, shared, environment_with({}), "/dev/null", "/dev/null")) return false;
        return sh.wait(60) == 0;
    }
    // Whether the attacker can read the file at p.
    bool attacker_reads(const fs::path& p) {
        return as_attacker("cat " + quote(p) + " >/dev/null");
    }

    // The words that run program as user, under a file-size limit of blocks × 512 bytes when
    // blocks > 0 (SIGXFSZ ignored: a write past it fails as on a full disk).
    static std::vector<std::string> command(uid_t user, const std::string& program, int blocks) {
        std::vector<std::string> argv;
        if (blocks > 0)
            argv = {"sh", "-c",
                    "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\""};
        std::vector<std::string> as = as_user(user, TEAM);
        argv.insert(argv.end(), as.begin(), as.end());
        argv.push_back(program);
        return argv;
    }

    // Runs ZOLT as user in the folder cwd with args: the intro key, the keys before, then the
    // keys after.  With between, ZOLT is held after it has taken the intro key (the document is
    // loaded then) and again before it takes the first key after, and between() runs in the
    // meantime.  The screen after the n-th edit key is text n + 1.
    HeadlessRun zolt(uid_t user, const fs::path& cwd, const std::vector<std::string>& args,
                     const std::string& before, const std::string& after,
                     const std::function<void()>& between = nullptr, int blocks = 0) {
        HeadlessRun r;
        std::error_code ec;
        fs::remove_all(run_dir, ec);
        folder(run_dir, user, 0755);
        folder(run_dir / "text", user, 0755);
        write_whole(run_dir / "keys.txt", "F10\n" + before + after);
        std::map<size_t, std::string> held;  // screen texts read from FIFOs, by number
        const size_t hold = 2 + key_count(before);
        auto text_path = [this](size_t n) {
            char name[16];
            std::snprintf(name, sizeof name, "%04zu.txt", n);
            return run_dir / "text" / name;
        };
        if (between)
            for (size_t n : {size_t(1), hold}) {
                EXPECT_EQ(::mkfifo(text_path(n).c_str(), 0666), 0);
                ::chmod(text_path(n).c_str(), 0666);
            }
        std::vector<std::string> argv = command(user, ZOLT_EXE, blocks);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = environment_with(
            {"AVIO_DISPLAY=headless", "AVIO_KEYS=" + (run_dir / "keys.txt").string(),
             "AVIO_TEXT=" + (run_dir / "text").string(),
             // Root has a state folder of its own, as a root login does: in the victim's it
             // would make the folder as root's, which the victim's runs then rightly refuse.
             "XDG_STATE_HOME=" + (user == ROOT ? (dir / "root-state").string() : state.string())});
        Running z;
        if (!z.start(argv, cwd, env, "/dev/null", (run_dir / "err.txt").string())) {
            ADD_FAILURE() << "ZOLT could not be started";
            return r;
        }
        if (between) {
            if (!take_held_text(text_path(1), z, &held[1]))
                ADD_FAILURE() << "ZOLT did not come to its intro screen";
            else
                between();
            if (!take_held_text(text_path(hold), z, &held[hold]))
                ADD_FAILURE() << "ZOLT did not come to key " << hold;
        }
        r.status = z.wait(120);
        r.err = read_whole(run_dir / "err.txt");
        for (size_t n = 1;; n++) {
            if (held.count(n))
                r.texts.push_back(held[n]);
            else if (fs::is_regular_file(text_path(n)))
                r.texts.push_back(read_whole(text_path(n)));
            else
                break;
        }
        return r;
    }
    // Runs TOVIK as user in the folder cwd on input: its exit status, what it printed in *out.
    int tovik(uid_t user, const fs::path& cwd, const std::string& input, std::string* out,
              int blocks = 0) {
        std::error_code ec;
        fs::remove_all(run_dir, ec);
        folder(run_dir, ROOT, 0755);
        std::vector<std::string> argv = command(user, TOVIK_EXE, blocks);
        argv.push_back(input);
        Running t;
        if (!t.start(argv, cwd, environment_with({"XDG_STATE_HOME=" + state.string()}),
                     (run_dir / "out.txt").string(), (run_dir / "err.txt").string()))
            return -1;
        int status = t.wait(120);
        *out = read_whole(run_dir / "out.txt");
        return status;
    }

    // The word in the status line's save field after n edit keys ("" for none).
    static std::string save_field(const HeadlessRun& r, size_t n) {
        if (n + 1 >= r.texts.size()) {
            ADD_FAILURE() << "no screen after " << n << " edit keys; " << r.err;
            return "(no screen)";
        }
        ScreenText st = split_screen_text(r.texts[n + 1]);
        return trimmed(field(st, STATUS_SAVED, STATUS_WINDOW - STATUS_SAVED));
    }
    static bool loss_shown(const HeadlessRun& r) {
        return r.texts.size() > 1 && field(split_screen_text(r.texts[1]), STATUS_LOSS, 4) == "LOSS";
    }
};

// ---- links put where the victim saves ----------------------------------------------------------

TEST_F(Attack, ALinkPutInTheDocumentsPlaceAfterItLoadedTakesNoSave) {
    enum Target { VICTIMS_FILE, NO_FILE };
    struct Case {
        const char* what;
        Target target;
    };
    // clang-format off
    const Case cases[] = {
        {"a link to a file of the victim's", VICTIMS_FILE},
        {"a link to no file, in a folder of the victim's", NO_FILE},
    };
    // clang-format on
    Protection protection;
    for (int p : protection.values()) {
        protection.set(p);
        for (uid_t victim : VICTIMS)
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + ", the victim " + user_name(victim) +
                             ", fs.protected_symlinks " + std::to_string(p));
                lay_out(victim);
                // The attacker's file, which anyone may write: the victim edits and saves it.
                make(shared / "x.txt", "the attacker's text\r\n", ATTACKER, 0666);
                const fs::path target = home / (c.target == VICTIMS_FILE ? "precious.txt" : "new");
                const std::string precious = state_of(home / "precious.txt");
                HeadlessRun r = zolt(victim, shared, {"x.txt"}, typed("new"), F2 + LEAVE, [&] {
                    EXPECT_TRUE(
                        as_attacker("ln -s " + quote(target) + " x.new && mv -f x.new x.txt"));
                });
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(save_field(r, 4), "MOVED");
                EXPECT_EQ(state_of(home / "precious.txt"), precious);
                EXPECT_EQ(names(home), std::set<std::string>{"precious.txt"}) << "nothing made";
                EXPECT_EQ(names(shared), std::set<std::string>{"x.txt"});
                EXPECT_EQ(state_of(shared / "x.txt"), "link of " + std::to_string(ATTACKER) + ":" +
                                                          std::to_string(ATTACKER) + " to " +
                                                          target.string());
            }
    }
}

TEST_F(Attack, ALinkPlantedAtANameTheVictimSavesUnderIsNotFollowed) {
    enum Plant {
        BACKUP,     // DOC.BAK, the name of the backup of a document that loaded with LOSS
        NEW_NAME,   // NEW.TXT, the name NAME saves under
        TOVIK_OUT,  // TOVIK.OUT
    };
    struct Case {
        const char* what;
        Plant plant;
    };
    // clang-format off
    const Case cases[] = {
        {"DOC.BAK: the backup takes the next name", BACKUP},
        {"NEW.TXT: NAME saves nothing", NEW_NAME},
        {"TOVIK.OUT: TOVIK refuses it", TOVIK_OUT},
    };
    // clang-format on
    Protection protection;
    for (int p : protection.values()) {
        protection.set(p);
        for (uid_t victim : VICTIMS)
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + ", the victim " + user_name(victim) +
                             ", fs.protected_symlinks " + std::to_string(p));
                lay_out(victim);
                const std::string precious = state_of(home / "precious.txt");
                const char* planted = c.plant == BACKUP     ? "DOC.BAK"
                                      : c.plant == NEW_NAME ? "NEW.TXT"
                                                            : "TOVIK.OUT";
                link_of(ATTACKER, home / "precious.txt", shared / planted);
                const std::string link = state_of(shared / planted);
                std::set<std::string> want = {planted};
                if (c.plant == BACKUP) {
                    make(shared / "DOC.TXT", LOSSY, victim, 0644);
                    HeadlessRun r = zolt(victim, shared, {"DOC.TXT"}, typed("new") + F2, LEAVE);
                    ASSERT_EQ(r.status, 0) << r.err;
                    EXPECT_TRUE(loss_shown(r));
                    EXPECT_EQ(save_field(r, 4), "SAVE");
                    EXPECT_EQ(read_whole(shared / "DOC.TXT"), LOSSY_SAVED);
                    EXPECT_EQ(read_whole(shared / "DOC.BA1"), LOSSY) << "the backup";
                    want.insert({"DOC.TXT", "DOC.BA1"});
                } else if (c.plant == NEW_NAME) {
                    make(shared / "F.TXT", "hello\r\n", victim, 0644);
                    const std::string doc = state_of(shared / "F.TXT");
                    const std::string edit = keys("Right", 5) + typed(" new.txt NAME") + F4;
                    HeadlessRun r = zolt(victim, shared, {"F.TXT"}, edit, LEAVE);
                    ASSERT_EQ(r.status, 0) << r.err;
                    EXPECT_EQ(save_field(r, key_count(edit)), "");
                    EXPECT_EQ(state_of(shared / "F.TXT"), doc);
                    want.insert("F.TXT");
                } else {
                    make(shared / "IN.JIS", IN + "\x30\x21" + OUT + CRLF, victim, 0644);
                    std::string out;
                    EXPECT_EQ(tovik(victim, shared, "IN.JIS", &out), 2) << out;
                    EXPECT_NE(out.find(" -could not open file 'TOVIK.OUT'-"), std::string::npos)
                        << out;
                    want.insert("IN.JIS");
                }
                EXPECT_EQ(state_of(home / "precious.txt"), precious);
                EXPECT_EQ(state_of(shared / planted), link) << "the attacker's link stays";
                EXPECT_EQ(names(shared), want);
                EXPECT_EQ(names(home), std::set<std::string>{"precious.txt"});
            }
    }
}

// ---- the attacker's own files -------------------------------------------------------------------

TEST_F(Attack, AnotherUsersFileWhoseNameDiffersInCaseIsNotTheDocument) {
    for (uid_t victim : VICTIMS) {
        SCOPED_TRACE("the victim " + user_name(victim));
        lay_out(victim);
        make(shared / "NOTES.TXT", "the attacker's notes\r\n", ATTACKER, 0666);
        const std::string notes = state_of(shared / "NOTES.TXT");
        HeadlessRun r = zolt(victim, shared, {"notes.txt"}, typed("mine") + F2, LEAVE);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(save_field(r, 5), "SAVE");
        EXPECT_EQ(state_of(shared / "NOTES.TXT"), notes);
        EXPECT_EQ(names(shared), (std::set<std::string>{"NOTES.TXT", "notes.txt"}));
        EXPECT_EQ(read_whole(shared / "notes.txt"), "mine \r\n");
        struct stat st = {};
        EXPECT_EQ(::lstat((shared / "notes.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, victim);
    }
}

// In a folder both users may write, by group and not sticky, the saver could put a file of its
// own in the place of the other user's: the other user's file is written in place, keeping its
// owner, when the saver may write it, and is left exactly as it was when not.
TEST_F(Attack, AnotherUsersFileInAFolderBothMayWriteKeepsItsOwnerOrIsLeftAlone) {
    struct Case {
        const char* what;
        uid_t saver;
        mode_t mode;        // of the attacker's NOTE.TXT, group TEAM
        bool older_backup;  // the attacker's NOTE.BAK beside it
        const char* shown;  // after F2
    };
    // clang-format off
    const Case cases[] = {
        {"a file the saver may write", VICTIM, 0664, false, "SAVE"},
        {"a file the saver may write, saved by root", ROOT, 0664, false, "SAVE"},
        // It loads empty with LOSS; its backup would be a second link to it, which only its
        // owner may make.
        {"a 0600 file, with an older backup", VICTIM, 0600, true, "NOBAK"},
        {"a file the saver may read, not write", VICTIM, 0644, true, ""},
    };
    // clang-format on
    const fs::path team = dir / "team";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lay_out(c.saver);
        folder(team, ROOT, 0770, TEAM);
        make(team / "NOTE.TXT", "a note\r\n", ATTACKER, c.mode, TEAM);
        if (c.older_backup) make(team / "NOTE.BAK", "an older note\r\n", ATTACKER, 0600, TEAM);
        const std::string note = state_of(team / "NOTE.TXT"), bak = state_of(team / "NOTE.BAK");
        const ino_t ino = ino_of(team / "NOTE.TXT");
        const std::set<std::string> before = names(team);
        HeadlessRun r = zolt(c.saver, team, {"NOTE.TXT"}, typed("new") + F2, LEAVE);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(save_field(r, 4), c.shown);
        EXPECT_EQ(names(team), before) << "nothing moved aside, nothing left";
        EXPECT_EQ(state_of(team / "NOTE.BAK"), bak);
        if (std::string(c.shown) != "SAVE") {
            EXPECT_EQ(state_of(team / "NOTE.TXT"), note);
            continue;
        }
        EXPECT_EQ(read_whole(team / "NOTE.TXT"), "newa note \r\n");
        struct stat st = {};
        EXPECT_EQ(::lstat((team / "NOTE.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ATTACKER);
        EXPECT_EQ(st.st_gid, TEAM);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (c.saver != ROOT) {
            EXPECT_EQ(st.st_ino, ino) << "written in place";
        }
    }
}

// ---- no copy more open than its file ------------------------------------------------------------

// A file system of its own, small (tmpfs), mounted at a folder for one case and filled up to what
// the case leaves free: a save that needs more room fails there, as on a full disk.  Only root
// mounts, which the tests here are.
class SmallDisk {
public:
    SmallDisk(const fs::path& at, uid_t owner, mode_t mode) : at_(at) {
        char options[64];
        std::snprintf(options, sizeof options, "size=512k,mode=%o,uid=%u,gid=%u", unsigned(mode),
                      unsigned(owner), unsigned(owner));
        fs::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Fills it with the file FILLER until exactly bytes are free.
    bool leave_free(off_t bytes) {
        struct statvfs v;
        if (::statvfs(at_.c_str(), &v) != 0) return false;
        off_t free = off_t(v.f_bavail) * off_t(v.f_bsize);
        if (free < bytes || !write_whole(at_ / FILLER, std::string(size_t(free - bytes), 'f')))
            return false;
        return ::statvfs(at_.c_str(), &v) == 0 && off_t(v.f_bavail) * off_t(v.f_bsize) == bytes;
    }
    static constexpr const char* FILLER = "FILLER";

private:
    fs::path at_;
    bool mounted_ = false;
};

// The copies a save makes of the victim's 0600 text (a backup, TOVIK.OUT's new text, an old text
// kept aside while a file is written in place) are the victim's and 0600 too, also when root
// saves: the attacker, who shares the folder, reads none of them.  An old text kept aside stays
// when the save fails on a full disk after it was made: there it is looked at, and the next run
// of ZOLT on the document says where it is.
TEST_F(Attack, NoCopyOfTheVictimsTextIsOpenToTheAttacker) {
    enum Copy {
        BACKUP,            // DOC.BAK of a document that loaded with LOSS
        TOVIK_REPLACED,    // TOVIK.OUT replaced by the new one
        KEPT_BESIDE,       // DOC.TXT, hard-linked, written in place, the disk full
        KEPT_IN_RECOVERY,  // DOC.TXT in a read-only folder, the same
        TOVIK_KEPT,        // TOVIK.OUT, hard-linked, the same
    };
    struct Case {
        const char* what;
        Copy copy;
        uid_t saver;
    };
    // clang-format off
    const Case cases[] = {
        {"the backup", BACKUP, VICTIM},
        {"the backup, made by root", BACKUP, ROOT},
        {"TOVIK.OUT", TOVIK_REPLACED, VICTIM},
        {"TOVIK.OUT, made by root", TOVIK_REPLACED, ROOT},
        {"an old text kept beside the document", KEPT_BESIDE, VICTIM},
        {"an old text kept beside the document, by root", KEPT_BESIDE, ROOT},
        // Root may add files to any folder: only the victim's save keeps it in the recovery folder.
        {"an old text kept in the recovery folder", KEPT_IN_RECOVERY, VICTIM},
        {"an old text kept beside TOVIK.OUT", TOVIK_KEPT, VICTIM},
        {"an old text kept beside TOVIK.OUT, by root", TOVIK_KEPT, ROOT},
    };
    // clang-format on
    // 256 lines of 80 bytes, five pages of the small disk exactly: its new text needs a sixth.
    std::string big;
    for (int i = 0; i < 256; i++) big += std::string(78, char('a' + i % 26)) + CRLF;
    // TOVIK.OUT of one page, and an input whose output needs more.
    const std::string old_out(4096, 'o');
    std::string many_codes = IN;
    for (int i = 0; i < 1000; i++) many_codes += "\x30\x21";
    many_codes += OUT + CRLF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lay_out(VICTIM);
        const bool kept_case =
            c.copy == KEPT_BESIDE || c.copy == KEPT_IN_RECOVERY || c.copy == TOVIK_KEPT;
        fs::path cwd = c.copy == KEPT_IN_RECOVERY ? home / "ro" : shared;
        std::optional<SmallDisk> disk;
        if (kept_case) {
            disk.emplace(cwd, c.copy == KEPT_IN_RECOVERY ? VICTIM : ROOT,
                         c.copy == KEPT_IN_RECOVERY ? 0755 : 01777);
            if (!disk->mounted()) {
                std::printf("skipped: %s: no small file system can be mounted here\n", c.what);
                continue;
            }
        }
        const bool zolt_case = c.copy != TOVIK_REPLACED && c.copy != TOVIK_KEPT;
        const fs::path doc = cwd / (zolt_case ? "DOC.TXT" : "TOVIK.OUT");
        std::string old_text;
        if (c.copy == BACKUP) {
            make(doc, LOSSY, VICTIM, 0600);
            HeadlessRun r = zolt(c.saver, cwd, {"DOC.TXT"}, typed("new") + F2, LEAVE);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(save_field(r, 4), "SAVE");
            EXPECT_EQ(read_whole(cwd / "DOC.BAK"), LOSSY);
        } else if (zolt_case) {
            make(doc, big, VICTIM, 0600);
            if (c.copy == KEPT_BESIDE) fs::create_hard_link(doc, cwd / "DOC.LNK");
            // Room for the old text's copy beside it, where it goes; else none.
            ASSERT_TRUE(disk->leave_free(c.copy == KEPT_BESIDE ? off_t(big.size()) : 0));
            if (c.copy == KEPT_IN_RECOVERY) {
                ASSERT_EQ(::chmod(cwd.c_str(), 0555), 0);
            }
            old_text = big;
            HeadlessRun r = zolt(c.saver, cwd, {"DOC.TXT"}, typed("new") + F2, LEAVE);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(save_field(r, 4), "") << "the new text does not fit";
            EXPECT_EQ(read_whole(doc), big);
        } else {
            make(cwd / "IN.JIS", c.copy == TOVIK_KEPT ? many_codes : IN + "\x30\x21" + OUT, VICTIM,
                 0644);
            make(doc, old_out, VICTIM, 0600);
            if (c.copy == TOVIK_KEPT) {
                fs::create_hard_link(doc, cwd / "OUT.LNK");
                ASSERT_TRUE(disk->leave_free(off_t(old_out.size())));
            }
            old_text = old_out;
            std::string out;
            EXPECT_EQ(tovik(c.saver, cwd, "IN.JIS", &out), c.copy == TOVIK_KEPT ? 3 : 0) << out;
            if (c.copy == TOVIK_KEPT) {
                EXPECT_EQ(read_whole(doc), old_out);
            }
        }
        // The file itself keeps its owner and mode.
        struct stat st = {};
        EXPECT_EQ(::lstat(doc.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, VICTIM);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // Every file made, anywhere: the victim's, 0600 at most, not for the attacker to read.
        std::vector<fs::path> kept;
        const std::set<std::string> given = {"precious.txt", "IN.JIS", "DOC.LNK", "OUT.LNK",
                                             SmallDisk::FILLER};
        for (const fs::path& top : {shared, home, state})
            for (const auto& e : fs::recursive_directory_iterator(top)) {
                const std::string n = e.path().filename().string();
                if (e.is_directory() || given.count(n) || e.path() == doc) continue;
                SCOPED_TRACE(e.path().string());
                EXPECT_EQ(::lstat(e.path().c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, VICTIM);
                EXPECT_EQ(st.st_mode & 07777 & ~mode_t(0600), 0u);
                EXPECT_FALSE(attacker_reads(e.path()));
                if (n.find(".~avio-old-") != std::string::npos && read_whole(e.path()) == old_text)
                    kept.push_back(e.path());
            }
        EXPECT_EQ(kept.size(), kept_case ? 1u : 0u) << "old texts kept aside";
        if (kept_case && zolt_case && kept.size() == 1) {
            HeadlessRun again = zolt(VICTIM, cwd, {"DOC.TXT"}, "", LEAVE);
            EXPECT_EQ(again.status, 0);
            EXPECT_NE(again.err.find("avio: DOC.TXT: a save of it was cut short; its old text is "
                                     "kept whole in " +
                                     fs::canonical(kept[0]).string() + "\n"),
                      std::string::npos)
                << again.err;
        }
        std::error_code ec;
        fs::permissions(home / "ro", fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

}  // namespace
