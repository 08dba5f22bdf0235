// safefile_test.cpp - the host-only unit that ZOLT's DOS and TOVIK save through: which links it
// follows, which way each kind of file is saved, that a file put in the saved one's place is not
// written, that a kill in the middle of a save written in place leaves the old text whole aside,
// and the copies it keeps.  Each case works in a fresh temporary folder, which it enters.  Where
// another user must own a file or a link the case needs root, and says so when it is skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "safefile.h"
#include "temp_folder.h"

// The test kills a save between writing the new text over the old one and cutting the file to
// its length: the moment a file written in place holds a part of each.  ftruncate is the unit's
// own call for that cut; when g_kill_at_cut counts down to 0 there the process ends by SIGKILL.
static int g_kill_at_cut = -1;
extern "C" int ftruncate(int fd, off_t length) noexcept {
    if (g_kill_at_cut >= 0 && g_kill_at_cut-- == 0) raise(SIGKILL);
    return int(syscall(SYS_ftruncate, fd, length));
}

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

bool is_root() { return geteuid() == 0; }

struct stat lstat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Saves text to path as the programs do: locate, begin, write, commit.  0 or the errno of the
// step that failed; *way receives the way the save took.
int save(const std::string& path, const std::string& text, sf_way* way = nullptr, dev_t dev = 0,
         ino_t ino = 0) {
    sf_place place;
    if (int why = sf_locate(AT_FDCWD, path.c_str(), &place)) return why;
    sf_save s;
    int why = sf_begin(&s, &place, 0666, dev, ino);
    sf_place_close(&place);
    if (why) return why;
    if (way) *way = s.way;
    if (sf_write(&s, text.data(), text.size()) != long(text.size())) {
        sf_abort(&s);
        return ENOSPC;
    }
    return sf_commit(&s, nullptr, nullptr);
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs fn in a child process; its exit status, or 128 + the signal that ended it.
int in_child(const std::function<int()>& fn) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SafeFile : public ::testing::Test {
protected:
    std::optional<TempFolder> folder_;
    void SetUp() override {
        folder_.emplace("avio_safefile_", TempFolder::ENTER);
        ASSERT_TRUE(folder_->made());
        ASSERT_EQ(chmod(".", 0755), 0);  // another user may look in, as the cases need
    }
    void TearDown() override {
        for (const auto& e : fs::recursive_directory_iterator(".")) {
            std::error_code ec;
            if (e.is_directory(ec) && !e.is_symlink(ec))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        folder_.reset();
    }
};

// ---- which links are followed -------------------------------------------------------------------

TEST_F(SafeFile, ALinkIsFollowedWhereTheKernelsProtectionWouldFollowIt) {
    struct Case {
        const char* what;
        mode_t folder;       // the mode of the folder the link stands in
        bool folder_theirs;  // the folder belongs to another user
        bool link_theirs;    // the link belongs to another user
        int result;          // of the lookup: 0 followed
    };
    // clang-format off
    const Case cases[] = {
        {"the user's own link in the user's folder", 0755, false, false, 0},
        {"the user's own link in a shared sticky folder", 01777, false, false, 0},
        {"another user's link in a shared sticky folder", 01777, false, true, EACCES},
        {"the folder owner's link in a shared sticky folder", 01777, true, true, 0},
        {"another user's link in a folder all may write, not sticky", 0777, false, true, 0},
        {"another user's link in a sticky folder only its group may write", 01775, false, true, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.folder_theirs || c.link_theirs) && !is_root()) {
            std::printf("skipped: %s: needs root to make another user's link\n", c.what);
            continue;
        }
        fs::remove_all("d");
        ASSERT_TRUE(fs::create_directory("d"));
        write_whole("target.txt", "target");
        ASSERT_EQ(symlink("../target.txt", "d/link.txt"), 0);
        ASSERT_EQ(symlink("..", "d/up"), 0);  // the same rule for a link on the way
        if (c.link_theirs) {
            ASSERT_EQ(lchown("d/link.txt", kNobody, kNobody), 0);
            ASSERT_EQ(lchown("d/up", kNobody, kNobody), 0);
        }
        if (c.folder_theirs) {
            ASSERT_EQ(chown("d", kNobody, kNobody), 0);
        }
        ASSERT_EQ(chmod("d", c.folder), 0);
        for (const char* path : {"d/link.txt", "d/up/target.txt"}) {
            SCOPED_TRACE(path);
            sf_place place;
            EXPECT_EQ(sf_locate(AT_FDCWD, path, &place), c.result);
            if (c.result == 0) {
                EXPECT_STREQ(place.name, "target.txt");
                EXPECT_TRUE(
                    sf_is(&place, lstat_of("target.txt").st_dev, lstat_of("target.txt").st_ino));
                sf_place_close(&place);
            }
        }
        // A new entry's place takes the link itself, whoever's it is.
        sf_place entry;
        ASSERT_EQ(sf_locate_entry(AT_FDCWD, "d/link.txt", &entry), 0);
        EXPECT_STREQ(entry.name, "link.txt");
        EXPECT_TRUE(S_ISLNK(entry.st.st_mode));
        sf_place_close(&entry);
        // What a lookup refuses, a save refuses: the file the link leads to keeps its text.
        if (c.result != 0) {
            EXPECT_EQ(save("d/link.txt", "redirected"), c.result);
            EXPECT_EQ(read_whole("target.txt"), "target");
        }
    }
}

TEST_F(SafeFile, ALookupEndsWhereTheLinksEnd) {
    ASSERT_TRUE(fs::create_directory("sub"));
    ASSERT_EQ(symlink("sub/l2", "chain"), 0);
    ASSERT_EQ(symlink("../out.txt", "sub/l2"), 0);
    ASSERT_EQ(symlink("loop2", "loop1"), 0);
    ASSERT_EQ(symlink("loop1", "loop2"), 0);
    ASSERT_EQ(symlink("nodir/x.txt", "into_nothing"), 0);
    struct Case {
        const char* path;
        int result;
        const char* name;  // the entry found, when found
    };
    // clang-format off
    const Case cases[] = {
        {"chain", 0, "out.txt"},            // a relative target is read from the link's folder
        {"plain.txt", 0, "plain.txt"},      // nothing there: a new file's place
        {"loop1", ELOOP, nullptr},
        {"into_nothing", ENOENT, nullptr},  // a folder on the way is missing
        {"nodir/x.txt", ENOENT, nullptr},
        {"sub/", EISDIR, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        sf_place place;
        EXPECT_EQ(sf_locate(AT_FDCWD, c.path, &place), c.result);
        if (c.result) continue;
        EXPECT_STREQ(place.name, c.name);
        EXPECT_EQ(place.st.st_mode, 0u) << "nothing stands there yet";
        sf_place_close(&place);
    }
    EXPECT_EQ(save("chain", "made through the links"), 0);
    EXPECT_EQ(read_whole("out.txt"), "made through the links");
    EXPECT_TRUE(fs::is_symlink("chain"));
}

// ---- the ways of a save -------------------------------------------------------------------------

TEST_F(SafeFile, EachKindOfFileIsSavedTheWayThatKeepsWhatItIs) {
    struct Case {
        const char* what;
        std::function<void()> setup;  // makes w.txt (holding "old") and what goes with it
        sf_way way;
        bool same_inode;
    };
    const Case cases[] = {
        {"a plain file", [] {}, SF_REPLACE, false},
        {"a file with a second name", [] { ASSERT_EQ(link("w.txt", "second.txt"), 0); },
         SF_IN_PLACE, true},
        {"a file in a folder that takes no new file",
         [] {
             ASSERT_TRUE(fs::create_directory("ro"));
             ASSERT_EQ(rename("w.txt", "ro/w.txt"), 0);
             ASSERT_EQ(symlink("ro/w.txt", "w.txt"), 0);
             ASSERT_EQ(chmod("ro", 0555), 0);
         },
         SF_IN_PLACE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : names_in(".")) {
            chmod(n.c_str(), 0755);
            fs::remove_all(n);
        }
        write_whole("w.txt", "old");
        ASSERT_EQ(chmod("w.txt", 0640), 0);
        c.setup();
        if (is_root() && c.way == SF_IN_PLACE && fs::exists("ro")) {
            // Root may add to any folder: the mode of the folder stops only another user.
            std::printf("skipped: %s: root writes into any folder\n", c.what);
            continue;
        }
        struct stat before;
        ASSERT_EQ(stat("w.txt", &before), 0);
        const std::vector<std::string> names = names_in(".");
        sf_way way;
        ASSERT_EQ(save("w.txt", "the new text", &way), 0);
        EXPECT_EQ(way, c.way);
        EXPECT_EQ(read_whole("w.txt"), "the new text");
        struct stat now;
        ASSERT_EQ(stat("w.txt", &now), 0);
        EXPECT_EQ(now.st_ino == before.st_ino, c.same_inode);
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_EQ(names_in("."), names) << "nothing left beside it";
    }
}

TEST_F(SafeFile, WhatCannotTakeATextIsRefused) {
    write_whole("ro.txt", "read-only");
    ASSERT_EQ(chmod("ro.txt", 0444), 0);
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    ASSERT_TRUE(fs::create_directory("dir"));
    struct Case {
        const char* path;
        int result;
    };
    // clang-format off
    const Case cases[] = {
        {"ro.txt", EACCES},  // no write bit: refused also for root
        {"fifo", ENXIO},     // nobody reads it: the text would go nowhere, or wait for ever
        {"dir", EISDIR},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(save(c.path, "new"), c.result);
    }
    EXPECT_EQ(read_whole("ro.txt"), "read-only");
    sf_way way;
    EXPECT_EQ(save("/dev/null", "into a device", &way), 0);
    EXPECT_EQ(way, SF_DEVICE);
}

// A save that expects the file its name reached before writes nothing into a file that took that
// name's place meanwhile, be it another file or a link to one.
TEST_F(SafeFile, AFileThatTookTheSavedOnesPlaceIsNotWritten) {
    write_whole("victim.txt", "the victim's");
    struct Case {
        const char* what;
        std::function<void()> swap;
    };
    const Case cases[] = {
        {"a link put in its place",
         [] {
             ASSERT_EQ(symlink("victim.txt", "x.new"), 0);
             ASSERT_EQ(rename("x.new", "x.txt"), 0);
         }},
        {"another file put in its place",
         [] {
             write_whole("x.new", "another");
             ASSERT_EQ(rename("x.new", "x.txt"), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_whole("x.txt", "loaded");
        struct stat loaded = lstat_of("x.txt");
        // Before the save begins, and between its beginning and its end.
        c.swap();
        EXPECT_EQ(save("x.txt", "new", nullptr, loaded.st_dev, loaded.st_ino), ESTALE);
        EXPECT_EQ(read_whole("victim.txt"), "the victim's");
        fs::remove("x.txt");
        write_whole("x.txt", "loaded");
        loaded = lstat_of("x.txt");
        sf_place place;
        ASSERT_EQ(sf_locate(AT_FDCWD, "x.txt", &place), 0);
        sf_save s;
        ASSERT_EQ(sf_begin(&s, &place, 0666, loaded.st_dev, loaded.st_ino), 0);
        sf_place_close(&place);
        EXPECT_EQ(sf_write(&s, "new", 3), 3);
        c.swap();
        EXPECT_EQ(sf_commit(&s, nullptr, nullptr), ESTALE);
        EXPECT_EQ(read_whole("victim.txt"), "the victim's");
        fs::remove("x.txt");
    }
    // A file that has gone is made anew: nothing can be steered into its place, since the new one
    // is linked in replacing nothing.
    write_whole("x.txt", "loaded");
    struct stat loaded = lstat_of("x.txt");
    fs::remove("x.txt");
    EXPECT_EQ(save("x.txt", "new", nullptr, loaded.st_dev, loaded.st_ino), 0);
    EXPECT_EQ(read_whole("x.txt"), "new");
}

// ---- a kill in the middle of a save written in place -------------------------------------------

// Where an old text goes when the file's folder takes no file: the user's state folder, or, where
// that is refused (here its avio folder is open to others), avio-UID in the temporary folder.  The
// save and the search for the kept text run as an unprivileged user, since root writes into any
// folder and so never needs the recovery folders.
TEST_F(SafeFile, AKillWhileAFileIsWrittenInPlaceLeavesItsOldTextWholeAside) {
    const std::string old_text = "the old text, longer than the new one";
    enum Place { BESIDE, STATE_FOLDER, TEMP_FOLDER };
    struct Case {
        const char* what;
        Place kept;
    };
    const Case cases[] = {
        {"beside it", BESIDE},
        {"in the recovery folder", STATE_FOLDER},
        {"in the temporary folder, the state folder being open to others", TEMP_FOLDER}};
    const std::string here = fs::current_path().string();
    const std::string state = here + "/state", temp = here + "/tmp";
    const uid_t user = is_root() ? kNobody : geteuid();
    // Runs fn in a child process as that user, with the test's recovery folders.
    auto as_user = [&](const std::function<int()>& fn) {
        return in_child([&] {
            if (is_root() && (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
                              setresuid(user, user, user) != 0))
                return 99;
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            setenv("TMPDIR", temp.c_str(), 1);
            return fn();
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : names_in(".")) {
            chmod(n.c_str(), 0755);
            fs::remove_all(n);
        }
        ASSERT_TRUE(fs::create_directory("d"));
        ASSERT_TRUE(fs::create_directory("state"));
        ASSERT_TRUE(fs::create_directory("tmp"));
        write_whole("d/w.txt", old_text);
        ASSERT_EQ(link("d/w.txt", "second.txt"), 0);  // kept inode: written in place
        if (c.kept == TEMP_FOLDER) {
            ASSERT_TRUE(fs::create_directory("state/avio"));
            ASSERT_EQ(chmod("state/avio", 0755), 0);
        }
        for (const char* n : {"d", "d/w.txt", "state", "state/avio", "tmp"}) {
            if (is_root() && fs::exists(n)) {
                ASSERT_EQ(lchown(n, user, user), 0) << n;
            }
        }
        ASSERT_EQ(chmod("tmp", 0700), 0);
        if (c.kept != BESIDE) {
            ASSERT_EQ(chmod("d", 0555), 0);
        }
        // The second cut of the save is the file's own (the first is the copy's).
        int status = as_user([] {
            g_kill_at_cut = 1;
            return save("d/w.txt", "new");
        });
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_EQ(read_whole("d/w.txt"), "new" + old_text.substr(3)) << "half new, half old";
        // The user's next run finds the kept text; its path comes back through a pipe.
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        int found = as_user([&out] {
            sf_place place;
            char kept[PATH_MAX];
            if (sf_locate(AT_FDCWD, "d/w.txt", &place) != 0) return 2;
            bool there = sf_recovery_find(&place, kept, sizeof kept);
            sf_place_close(&place);
            return there && write(out[1], kept, strlen(kept)) == ssize_t(strlen(kept)) ? 0 : 1;
        });
        close(out[1]);
        char kept[PATH_MAX] = "";
        ssize_t n = read(out[0], kept, sizeof kept - 1);
        close(out[0]);
        ASSERT_EQ(found, 0) << "the kept old text is found";
        kept[std::max<ssize_t>(n, 0)] = 0;
        EXPECT_EQ(read_whole(kept), old_text);
        const std::string folders[] = {here + "/d", state + "/avio",
                                       temp + "/avio-" + std::to_string(user)};
        EXPECT_EQ(fs::path(kept).parent_path(), folders[c.kept]);
        EXPECT_EQ(lstat_of(kept).st_mode, lstat_of("second.txt").st_mode) << "the file's own mode";
        // The next save that completes leaves that old text where it is: it is not the text this
        // save began from.
        EXPECT_EQ(as_user([] { return save("d/w.txt", "whole"); }), 0);
        EXPECT_EQ(read_whole("d/w.txt"), "whole");
        EXPECT_EQ(read_whole(kept), old_text);
    }
}

// ---- copies kept ------------------------------------------------------------------------------

TEST_F(SafeFile, AKeptCopyHasTheBytesHolesAndIdentityOfItsFile) {
    // 16 MiB with a few bytes at its start and its end: a hole between.
    int fd = open("doc.txt", O_WRONLY | O_CREAT | O_TRUNC, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "start", 5, 0), 5);
    ASSERT_EQ(pwrite(fd, "end", 3, (16 << 20) - 3), 3);
    close(fd);
    ASSERT_EQ(chmod("doc.txt", 0640), 0);
    bool attrs = setxattr("doc.txt", "user.note", "kept", 4, 0) == 0;
    struct stat doc = lstat_of("doc.txt");
    sf_place from, to;
    ASSERT_EQ(sf_locate(AT_FDCWD, "doc.txt", &from), 0);
    ASSERT_EQ(sf_locate(AT_FDCWD, "doc.bak", &to), 0);
    EXPECT_EQ(sf_keep(&from, &to, doc.st_dev, doc.st_ino), 0);
    struct stat bak = lstat_of("doc.bak");
    EXPECT_NE(bak.st_ino, doc.st_ino);
    EXPECT_EQ(bak.st_size, doc.st_size);
    EXPECT_EQ(bak.st_mode, doc.st_mode);
    EXPECT_EQ(bak.st_uid, doc.st_uid);
    EXPECT_EQ(bak.st_gid, doc.st_gid);
    EXPECT_LE(bak.st_blocks, doc.st_blocks) << "the hole stays a hole";
    EXPECT_TRUE(read_whole("doc.bak") == read_whole("doc.txt"));
    if (attrs) {
        char value[8] = {};
        EXPECT_EQ(getxattr("doc.bak", "user.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    // A copy of the same bytes counts as kept; other bytes, or a link, under the name do not.
    ASSERT_EQ(sf_look(&to), 0);
    EXPECT_EQ(sf_keep(&from, &to, 0, 0), 0);
    write_whole("doc.bak", "other");
    ASSERT_EQ(sf_look(&to), 0);
    EXPECT_EQ(sf_keep(&from, &to, 0, 0), EEXIST);
    fs::remove("doc.bak");
    ASSERT_EQ(symlink("doc.txt", "doc.bak"), 0);
    ASSERT_EQ(sf_look(&to), 0);
    EXPECT_EQ(sf_keep(&from, &to, 0, 0), EEXIST);
    EXPECT_TRUE(fs::is_symlink("doc.bak"));
    // Not the file expected: nothing is kept.
    fs::remove("doc.bak");
    ASSERT_EQ(sf_look(&to), 0);
    EXPECT_EQ(sf_keep(&from, &to, doc.st_dev, doc.st_ino + 1), ESTALE);
    EXPECT_FALSE(fs::exists("doc.bak"));
    sf_place_close(&from);
    sf_place_close(&to);
}

// A file the user may not read cannot be copied: it is kept under the new name as well, and the
// save of it then gives the document a new inode, so that the kept one keeps the old text.
TEST_F(SafeFile, AFileThatCannotBeReadIsKeptAsItselfAndThenReplaced) {
    if (is_root()) GTEST_SKIP() << "root reads every file";
    write_whole("doc.txt", "old");
    ASSERT_EQ(chmod("doc.txt", 0200), 0);
    struct stat doc = lstat_of("doc.txt");
    sf_place from, to;
    ASSERT_EQ(sf_locate(AT_FDCWD, "doc.txt", &from), 0);
    ASSERT_EQ(sf_locate(AT_FDCWD, "doc.bak", &to), 0);
    EXPECT_EQ(sf_keep(&from, &to, doc.st_dev, doc.st_ino), 0);
    sf_place_close(&from);
    sf_place_close(&to);
    EXPECT_EQ(lstat_of("doc.bak").st_ino, doc.st_ino);
    sf_way way;
    EXPECT_EQ(save("doc.txt", "new", &way, doc.st_dev, doc.st_ino), 0);
    EXPECT_EQ(way, SF_REPLACE);
    ASSERT_EQ(chmod("doc.txt", 0600), 0);
    ASSERT_EQ(chmod("doc.bak", 0600), 0);
    EXPECT_EQ(read_whole("doc.txt"), "new");
    EXPECT_EQ(read_whole("doc.bak"), "old");
}

}  // namespace
