// safefile.cpp - files on the host found, replaced and copied safely (safefile.h says what holds).
//
// Every step works relative to a folder held open (O_PATH), never by a path looked up again, and
// opens no name that could be a link (O_NOFOLLOW): between finding a file and writing it, a
// name swapped for a link can at most be replaced, never followed.
//
// State: the inodes this run kept by a second link (sf_keep of a file it could not read): the
// save of such a file must give it a new inode, since writing it in place would write its copy.
#include "safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

enum : int {
    MOST_LINKS = 40,      // links followed in one lookup, as many as the kernel follows
    RECOVERY_FOLDERS = 2  // the user's state folder, then one in the temporary folder
};

static const char NEW_MARK[] = ".~avio-new-";  // a new text on its way
static const char OLD_MARK[] = ".~avio-old-";  // an old text kept while a file is written in place

// The inodes kept by a second link in this run.
enum : int { KEPT_MOST = 16 };
static struct {
    dev_t dev;
    ino_t ino;
} sf_kept[KEPT_MOST];
static int sf_kept_count;

// ---- small helpers ------------------------------------------------------------------------------

// "/proc/self/fd/D/NAME" (NAME may be ""), the name of an entry of an O_PATH folder for the calls
// that have no *at form.
static void proc_path(int dir, const char* name, char* out, size_t n) {
    snprintf(out, n, "/proc/self/fd/%d%s%s", dir, *name ? "/" : "", name);
}

static int open_retry(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do fd = openat(dir, name, flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder dir opened for reading, for fsync and readdir (an O_PATH descriptor serves neither).
static int real_folder(int dir) { return open_retry(dir, ".", O_RDONLY | O_DIRECTORY); }

// The entries of the folder dir, to be read with readdir and closed with closedir; null when the
// folder cannot be read.
static DIR* listing(int dir) {
    int fd = real_folder(dir);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d && fd >= 0) close(fd);
    return d;
}

static void sync_folder(int dir) {
    int fd = real_folder(dir);
    if (fd < 0) return;
    fsync(fd);  // a file system that cannot say so is let be
    close(fd);
}

static bool same_file(const struct stat& a, dev_t dev, ino_t ino) {
    return a.st_dev == dev && a.st_ino == ino;
}

// Whether this user may add entries to the folder dir (and so make and rename files in it).
static bool folder_takes_files(int dir) {
    char p[64];
    proc_path(dir, "", p, sizeof p);
    return faccessat(AT_FDCWD, p, W_OK | X_OK, AT_EACCESS) == 0;
}

// The name ".BASE<mark>I~" of one of the unit's own files beside BASE, I its inode in hex.  False
// when it would be too long for a name.
static bool mark_name(const char* base, const char* mark, unsigned long long ino, char* out) {
    return snprintf(out, NAME_MAX + 1, ".%s%s%llx~", base, mark, ino) <= NAME_MAX;
}

// Whether entry is one of the unit's own files of the given mark beside base: a regular file of
// this user, with one link, whose name holds its own inode number.
static bool own_marked(int dir, const char* entry, const char* base, const char* mark) {
    size_t b = strlen(base), m = strlen(mark), n = strlen(entry);
    if (n < b + m + 3 || entry[0] != '.' || strncmp(entry + 1, base, b) != 0 ||
        strncmp(entry + 1 + b, mark, m) != 0 || entry[n - 1] != '~')
        return false;
    char* end;
    const char* digits = entry + 1 + b + m;
    unsigned long long ino = strtoull(digits, &end, 16);
    if (end != entry + n - 1 || end == digits) return false;
    struct stat st;
    return fstatat(dir, entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == geteuid() && st.st_nlink == 1 && st.st_ino == ino;
}

// Removes what killed saves of base left in dir: new texts that never took their place.
static void sweep(int dir, const char* base) {
    DIR* d = listing(dir);
    if (!d) return;
    while (struct dirent* e = readdir(d))
        if (own_marked(dirfd(d), e->d_name, base, NEW_MARK)) unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
}

// Gives the unnamed file fd the name at dir/name, replacing nothing.  False with errno set.
static bool link_unnamed(int fd, int dir, const char* name) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;  // ENOENT: no /proc; root may still link by descriptor
    return linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0;
}

// Renames within or across folders, replacing nothing.  False with errno set (EEXIST).
static bool rename_new(int from_dir, const char* from, int to_dir, const char* to) {
    if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot refuse a taken name in the same step: linking refuses it.
    if (linkat(from_dir, from, to_dir, to, 0) != 0) return false;
    unlinkat(from_dir, from, 0);
    return true;
}

int sf_rename_new(int from_dir, const char* from, int to_dir, const char* to) {
    return rename_new(from_dir, from, to_dir, to) ? 0 : errno;
}

// A new, empty file for a text in folder dir, open for reading and writing, with mode (before the
// umask): an unnamed one where the file system makes them, so that a killed run leaves nothing;
// elsewhere a named one beside base, ".BASE.~avio-new-I~", whose name goes to named (else "").
// -1 with errno set when neither can be made.
static int text_file(int dir, const char* base, mode_t mode, char* named) {
    named[0] = 0;
    int fd = open_retry(dir, ".", O_TMPFILE | O_RDWR, mode);
    char self[64];
    if (fd >= 0) {
        // Without /proc only root can give it a name at the end: take a named one from the start.
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        if (access(self, F_OK) == 0 || geteuid() == 0) return fd;
        close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {  // EISDIR: old kernel
        return -1;
    }
    static std::mt19937_64 random(std::random_device{}());
    for (int tries = 0; tries < 100; tries++) {
        char first[NAME_MAX + 1];
        if (!mark_name(base, NEW_MARK, random() | 1ull << 63, first)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        fd = open_retry(dir, first, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // At once under the name that holds its inode, by which a later save knows it for its own.
        struct stat st;
        if (fstat(fd, &st) == 0 && mark_name(base, NEW_MARK, st.st_ino, named) &&
            rename_new(dir, first, dir, named))
            return fd;
        int why = errno;
        unlinkat(dir, first, 0);
        close(fd);
        errno = why;
        return -1;
    }
    errno = EEXIST;
    return -1;
}

// ---- identities ---------------------------------------------------------------------------------

// The names of the extended attributes of the file at path (not followed) or of fd (path null).
// False with errno set when they cannot be listed; a file system without them lists none.
static bool xattr_names(const char* path, int fd, std::vector<std::string>* names) {
    names->clear();
    std::vector<char> list;
    for (;;) {
        ssize_t n = path ? llistxattr(path, nullptr, 0) : flistxattr(fd, nullptr, 0);
        if (n < 0) return errno == ENOTSUP;
        list.resize(size_t(n));
        n = path ? llistxattr(path, list.data(), list.size())
                 : flistxattr(fd, list.data(), list.size());
        if (n < 0 && errno == ERANGE) continue;  // one was added meanwhile
        if (n < 0) return false;
        list.resize(size_t(n));
        break;
    }
    for (size_t at = 0; at < list.size(); at += strlen(list.data() + at) + 1)
        names->emplace_back(list.data() + at);
    return true;
}

// The identity of the file at place (its status in place->st) in *id.  False when its extended
// attributes cannot be read (a file this user may write but not read hides its user attributes).
static bool identity_read(const sf_place* place, sf_identity* id) {
    id->mode = place->st.st_mode & 07777;
    id->uid = place->st.st_uid;
    id->gid = place->st.st_gid;
    id->xattrs.clear();
    char path[PATH_MAX];
    proc_path(place->dir, place->name, path, sizeof path);
    std::vector<std::string> names;
    if (!xattr_names(path, -1, &names)) return false;
    for (const std::string& name : names) {
        std::string value;
        for (;;) {
            ssize_t n = lgetxattr(path, name.c_str(), nullptr, 0);
            if (n < 0 && errno == ENODATA) break;  // removed meanwhile
            if (n < 0) return false;
            value.resize(size_t(n));
            n = lgetxattr(path, name.c_str(), value.data(), value.size());
            if (n < 0 && errno == ERANGE) continue;
            if (n < 0) return false;
            value.resize(size_t(n));
            id->xattrs.emplace_back(name, value);
            break;
        }
    }
    return true;
}

// Gives the new file fd the identity id: owner and group where the host allows it (a user who
// may not give a file away keeps at least the group where they may; where the group cannot be
// kept either, the group loses its access rather than give it to the user's own group), exactly
// id's extended attributes (none that the new file got from its folder, such as a default ACL),
// and the mode, last, since a change of owner clears the set-id bits.  A copy (copy true) drops
// the set-id bits.  False when the attributes or the mode cannot be given.
static bool identity_give(int fd, const sf_identity& id, bool copy) {
    mode_t mode = id.mode;
    if (copy) mode &= ~mode_t(S_ISUID | S_ISGID);
    struct stat now;
    if (fchown(fd, id.uid, id.gid) != 0 && fchown(fd, uid_t(-1), id.gid) != 0 &&
        (fstat(fd, &now) != 0 || now.st_gid != id.gid))
        mode &= ~mode_t(S_IRWXG | S_ISGID);
    std::vector<std::string> names;
    if (!xattr_names(nullptr, fd, &names)) return false;
    for (const std::string& name : names) {
        bool kept = std::any_of(id.xattrs.begin(), id.xattrs.end(),
                                [&name](const auto& x) { return x.first == name; });
        if (!kept && fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) return false;
    }
    for (const auto& [name, value] : id.xattrs)
        if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    return fchmod(fd, mode) == 0;
}

// ---- finding ------------------------------------------------------------------------------------

// Whether the link of status link, in the folder dir, may be followed by this user: not in a
// sticky folder that every user may write, unless the link is the user's own or the folder's
// owner's.  The kernel's own rule, applied whatever fs.protected_symlinks says.
static bool may_follow(int dir, const struct stat& link) {
    struct stat folder;
    if (fstat(dir, &folder) != 0) return false;
    bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

int sf_look(sf_place* place) {
    if (fstatat(place->dir, place->name, &place->st, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    int why = errno;
    memset(&place->st, 0, sizeof place->st);
    return why == ENOENT ? 0 : why;
}

// Splits path into its components, last first (so that the next is taken from the back), in
// *parts; *absolute tells whether it begins at the root.  False for a path that ends in '/' or
// holds a component too long for a name.
static bool components(const char* path, std::vector<std::string>* parts, bool* absolute) {
    *absolute = path[0] == '/';
    std::vector<std::string> ahead;
    for (const char* p = path; *p;) {
        while (*p == '/') p++;
        const char* end = strchrnul(p, '/');
        if (end - p > NAME_MAX) return false;
        if (end > p) ahead.emplace_back(p, size_t(end - p));
        p = end;
    }
    size_t n = strlen(path);
    if (ahead.empty() || (n && path[n - 1] == '/')) return false;
    parts->insert(parts->end(), ahead.rbegin(), ahead.rend());
    return true;
}

// The lookup of sf_locate and sf_locate_entry: every component is looked at in the folder held
// open before it, and a link anywhere on the way is followed only as may_follow allows; the last
// one only when follow_last says so.
static int locate(int at, const char* path, bool follow_last, sf_place* place) {
    place->dir = -1;
    place->name[0] = 0;
    memset(&place->st, 0, sizeof place->st);
    std::vector<std::string> parts;
    bool absolute;
    if (!components(path, &parts, &absolute)) {
        size_t n = strlen(path);
        return n && path[n - 1] == '/' ? EISDIR : n ? ENAMETOOLONG : ENOENT;
    }
    int dir = open_retry(absolute ? AT_FDCWD : at, absolute ? "/" : ".", O_PATH | O_DIRECTORY);
    if (dir < 0) return errno;
    int links = 0;
    auto fail = [&dir](int why) {
        close(dir);
        return why;
    };
    while (!parts.empty()) {
        std::string name = parts.back();
        parts.pop_back();
        bool last = parts.empty();
        struct stat st;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) return fail(errno);
            memset(&st, 0, sizeof st);  // nothing there: a new file may be made here
        }
        if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
            if (++links > MOST_LINKS) return fail(ELOOP);
            if (!may_follow(dir, st)) return fail(EACCES);
            char target[PATH_MAX];
            ssize_t n = readlinkat(dir, name.c_str(), target, sizeof target);
            if (n <= 0 || size_t(n) >= sizeof target) return fail(n < 0 ? errno : ENAMETOOLONG);
            target[n] = 0;
            // The target's components take the link's place; a relative one is read from the
            // link's own folder, which dir still is.
            if (!components(target, &parts, &absolute))
                return fail(target[n - 1] == '/' && last ? EISDIR : ENAMETOOLONG);
            if (absolute) {
                int root = open_retry(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
                if (root < 0) return fail(errno);
                close(dir);
                dir = root;
            }
            continue;
        }
        if (last) {  // "." and ".." too: a folder, which every save refuses
            place->dir = dir;
            strcpy(place->name, name.c_str());
            place->st = st;
            return 0;
        }
        int next = open_retry(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
        if (next < 0) return fail(errno == ELOOP ? ENOTDIR : errno);
        close(dir);
        dir = next;
    }
    return fail(ENOENT);
}

int sf_locate(int at, const char* path, sf_place* place) { return locate(at, path, true, place); }

int sf_locate_entry(int at, const char* path, sf_place* place) {
    return locate(at, path, false, place);
}

int sf_place_dup(const sf_place* place, sf_place* copy) {
    *copy = *place;
    copy->dir = fcntl(place->dir, F_DUPFD_CLOEXEC, 3);
    return copy->dir < 0 ? errno : 0;
}

void sf_place_close(sf_place* place) {
    if (place->dir >= 0) close(place->dir);
    place->dir = -1;
}

bool sf_is(const sf_place* place, dev_t dev, ino_t ino) { return same_file(place->st, dev, ino); }

// ---- copies -------------------------------------------------------------------------------------

// Copies the n bytes of from from offset at onwards to the same offsets of to.
static bool copy_span(int from, int to, off_t at, off_t n) {
    static char buf[1 << 16];
    while (n > 0) {
        ssize_t k = pread(from, buf, size_t(std::min<off_t>(n, off_t(sizeof buf))), at);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;  // shorter than it said
            return false;
        }
        for (ssize_t done = 0; done < k;) {
            ssize_t w = pwrite(to, buf + done, size_t(k - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = ENOSPC;
                return false;
            }
            done += w;
        }
        at += k;
        n -= k;
    }
    return true;
}

// Makes the empty file to hold the bytes of from (size bytes), a hole where from has one.
static bool copy_bytes(int from, int to, off_t size) {
    off_t at = 0;
    while (at < size) {
        off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;                    // only a hole to the end
        if (data < 0) return copy_span(from, to, at, size - at);  // no holes known here
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0) hole = size;
        if (!copy_span(from, to, data, std::min(hole, size) - data)) return false;
        at = hole;
    }
    return ftruncate(to, size) == 0;
}

// Whether the open files a and b hold the same bytes.
static bool same_bytes(int a, int b) {
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return false;
    static char x[1 << 15], y[1 << 15];
    for (off_t at = 0; at < sa.st_size;) {
        ssize_t n = pread(a, x, sizeof x, at);
        if (n <= 0 || pread(b, y, size_t(n), at) != n || memcmp(x, y, size_t(n)) != 0) return false;
        at += n;
    }
    return true;
}

// A new file in folder dir holding the bytes of the open file from (status st, identity id), on
// the disk and named name, replacing nothing.  0 or an errno.
static int copy_to(int from, const struct stat& st, const sf_identity& id, int dir,
                   const char* name) {
    char named[NAME_MAX + 1];
    int fd = text_file(dir, name, 0600, named);
    if (fd < 0) return errno;
    int why = 0;
    if (!copy_bytes(from, fd, st.st_size) || !identity_give(fd, id, true) || fsync(fd) != 0)
        why = errno ? errno : EIO;
    else if (named[0] ? !rename_new(dir, named, dir, name) : !link_unnamed(fd, dir, name))
        why = errno;
    if (why && named[0]) unlinkat(dir, named, 0);
    close(fd);
    if (!why) sync_folder(dir);
    return why;
}

static bool kept_by_link(dev_t dev, ino_t ino) {
    for (int i = 0; i < sf_kept_count; i++)
        if (sf_kept[i].dev == dev && sf_kept[i].ino == ino) return true;
    return false;
}

static void remember_kept(dev_t dev, ino_t ino) {
    if (kept_by_link(dev, ino)) return;
    if (sf_kept_count == KEPT_MOST) sf_kept_count--;  // the oldest stay; the newest is needed now
    sf_kept[sf_kept_count++] = {dev, ino};
}

int sf_keep(const sf_place* from_place, const sf_place* to_place, dev_t expect_dev,
            ino_t expect_ino) {
    sf_place from = *from_place, to = *to_place;
    if (int why = sf_look(&from)) return why;
    if (from.st.st_mode == 0) return ENOENT;
    if (expect_ino && !same_file(from.st, expect_dev, expect_ino)) return ESTALE;
    if (!S_ISREG(from.st.st_mode)) return S_ISLNK(from.st.st_mode) ? ESTALE : EINVAL;
    if (int why = sf_look(&to)) return why;
    int src = open_retry(from.dir, from.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (src >= 0) {
        struct stat st;
        if (fstat(src, &st) != 0 || !same_file(st, from.st.st_dev, from.st.st_ino)) {
            close(src);
            return ESTALE;
        }
    }
    if (to.st.st_mode != 0) {
        // Already there: the file itself under a second name, or a copy of the same bytes.
        bool kept = same_file(to.st, from.st.st_dev, from.st.st_ino);
        if (!kept && src >= 0 && S_ISREG(to.st.st_mode)) {
            int other = open_retry(to.dir, to.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            if (other >= 0) {
                kept = same_bytes(src, other);
                close(other);
            }
        }
        if (src >= 0) close(src);
        if (kept && same_file(to.st, from.st.st_dev, from.st.st_ino))
            remember_kept(from.st.st_dev, from.st.st_ino);
        return kept ? 0 : EEXIST;
    }
    if (src < 0) {
        // Not to be read: the file itself takes the name as well, which costs no copy of bytes
        // this user may not see.  The save of it must then give it a new inode.
        // Only the file's owner (or root) links it: another user's file that this user may not
        // read is not this user's to keep, nor to save over.
        if (errno != EACCES) return errno;
        if (geteuid() != 0 && from.st.st_uid != geteuid()) return EACCES;
        if (linkat(from.dir, from.name, to.dir, to.name, 0) != 0) return errno;
        remember_kept(from.st.st_dev, from.st.st_ino);
        sync_folder(to.dir);
        return 0;
    }
    sf_identity id;
    identity_read(&from, &id);  // what cannot be read of it, the copy cannot have either
    int why = copy_to(src, from.st, id, to.dir, to.name);
    close(src);
    return why;
}

// ---- the recovery folder ------------------------------------------------------------------------

// The folders an old text may go to, in order: the user's state folder, then a folder of the
// user's own in the temporary folder (which a reboot may empty) where the home is not writable.
static int recovery_folders(char (*out)[PATH_MAX]) {  // RECOVERY_FOLDERS of them
    int n = 0;
    const char* state = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    const char* temp = getenv("TMPDIR");
    if (state && state[0] == '/')
        snprintf(out[n++], PATH_MAX, "%s/avio", state);
    else if (home && home[0] == '/')
        snprintf(out[n++], PATH_MAX, "%s/.local/state/avio", home);
    snprintf(out[n++], PATH_MAX, "%s/avio-%lu", temp && temp[0] == '/' ? temp : "/tmp",
             (unsigned long)geteuid());
    return n;
}

// Recovery folder k opened O_PATH, made (mode 0700, with its parents) when make is true and it is
// not there.  Only a folder of this user's own that no other user may enter is taken: another
// user could have made one under its name in a shared folder.  -1 with errno set otherwise.
static int recovery_dir(int k, bool make) {
    char paths[RECOVERY_FOLDERS][PATH_MAX];
    if (k < 0 || k >= recovery_folders(paths)) {
        errno = ENOENT;
        return -1;
    }
    const char* path = paths[k];
    int fd = open_retry(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0 && make && errno == ENOENT) {
        char part[PATH_MAX];
        for (const char* p = strchr(path + 1, '/');; p = strchr(p + 1, '/')) {
            size_t n = p ? size_t(p - path) : strlen(path);
            snprintf(part, sizeof part, "%.*s", int(n), path);
            if (mkdir(part, 0700) != 0 && errno != EEXIST) return -1;
            if (!p) break;
        }
        fd = open_retry(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    }
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077))) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

int sf_recovery_folder(int k, bool make) { return recovery_dir(k, make); }

bool sf_folder_path(int dir, char* out, size_t n) {
    char self[64];
    proc_path(dir, "", self, sizeof self);
    ssize_t len = n ? readlink(self, out, n - 1) : -1;
    if (len < 0) return false;
    out[len] = 0;
    return true;
}

// The prefix "D-I." by which old texts in the recovery folder name the file (dev, ino) they keep.
static void recovery_prefix(dev_t dev, ino_t ino, char* out, size_t n) {
    snprintf(out, n, "%llx-%llx.", (unsigned long long)dev, (unsigned long long)ino);
}

// The first entry of folder dir whose name begins with prefix, as a whole path in out (size n).
static bool find_prefixed(int dir, const char* prefix, char* out, size_t n) {
    DIR* d = listing(dir);
    if (!d) return false;
    bool found = false;
    while (struct dirent* e = readdir(d)) {
        if (strncmp(e->d_name, prefix, strlen(prefix)) != 0) continue;
        char folder[PATH_MAX];
        if (!sf_folder_path(dir, folder, sizeof folder)) continue;
        snprintf(out, n, "%s/%s", folder, e->d_name);
        found = true;
        break;
    }
    closedir(d);
    return found;
}

bool sf_recovery_find(const sf_place* place, char* out, size_t n) {
    char prefix[NAME_MAX + 32];  // a name and the mark after it
    snprintf(prefix, sizeof prefix, ".%s%s", place->name, OLD_MARK);
    if (find_prefixed(place->dir, prefix, out, n)) return true;
    recovery_prefix(place->st.st_dev, place->st.st_ino, prefix, sizeof prefix);
    for (int k = 0; k < RECOVERY_FOLDERS; k++) {
        int dir = recovery_dir(k, false);
        if (dir < 0) continue;
        bool found = find_prefixed(dir, prefix, out, n);
        close(dir);
        if (found) return true;
    }
    return false;
}

// Keeps the old text of the file at place (open for reading as from) aside before it is written
// in place: beside it where its folder takes files, else in the recovery folder.  *dir and name
// receive where it went.  0 or an errno.
static int keep_old_text(const sf_place* place, int from, const sf_identity& id, int* dir,
                         char* name) {
    struct stat st;
    if (fstat(from, &st) != 0) return errno;
    // Named first under a name of its own that holds no inode yet: the name that does is given
    // once the copy is whole, so a half-made copy is never taken for a kept old text.
    char temp[NAME_MAX + 1];
    *dir = -1;
    int folder = place->dir;
    bool beside = folder_takes_files(folder);
    if (!beside) {
        folder = -1;
        for (int k = 0; folder < 0 && k < RECOVERY_FOLDERS; k++) folder = recovery_dir(k, true);
        if (folder < 0) return EACCES;  // nowhere to keep it: the file is not written over
    }
    int fd = text_file(folder, place->name, 0600, temp);
    int why = fd < 0 ? errno : 0;
    struct stat copy;
    if (!why && (!copy_bytes(from, fd, st.st_size) || !identity_give(fd, id, true) ||
                 fsync(fd) != 0 || fstat(fd, &copy) != 0))
        why = errno ? errno : EIO;
    if (!why) {
        char prefix[64] = "";
        if (!beside) recovery_prefix(st.st_dev, st.st_ino, prefix, sizeof prefix);
        char base[NAME_MAX + 1];
        bool fits = snprintf(base, sizeof base, "%s%s", prefix, place->name) <= NAME_MAX &&
                    mark_name(base, OLD_MARK, copy.st_ino, name);
        // Beside the file the name is ".NAME.~avio-old-I~"; in the recovery folder "D-I.NAME..."
        // without the leading dot, so that a listing shows them.
        if (fits && !beside) memmove(name, name + 1, strlen(name));
        if (!fits)
            why = ENAMETOOLONG;
        else if (temp[0] ? !rename_new(folder, temp, folder, name)
                         : !link_unnamed(fd, folder, name))
            why = errno;
    }
    if (why && temp[0]) unlinkat(folder, temp, 0);
    if (fd >= 0) close(fd);
    if (why) {
        if (!beside) close(folder);
        return why;
    }
    sync_folder(folder);
    *dir = beside ? fcntl(folder, F_DUPFD_CLOEXEC, 3) : folder;
    return 0;
}

// ---- saving -------------------------------------------------------------------------------------

// Whether a new file may take the place of the file of status st in folder dir: the folder takes
// new files from this user, and in a sticky folder only the file's or the folder's owner (or
// root) may put another in its place.
static bool may_replace(int dir, const struct stat& st) {
    if (!folder_takes_files(dir)) return false;
    struct stat folder;
    if (fstat(dir, &folder) != 0) return false;
    uid_t me = geteuid();
    return !(folder.st_mode & S_ISVTX) || me == 0 || st.st_uid == me || folder.st_uid == me;
}

static void save_clear(sf_save* save) {
    save->way = SF_NEW;
    save->fd = save->target = -1;
    save->place.dir = -1;
    save->dev = 0;
    save->ino = 0;
    save->now_dev = 0;
    save->now_ino = 0;
    save->failed = false;
    save->temp[0] = 0;
    save->old.xattrs.clear();
}

// Drops what sf_begin opened and made.
static void save_end(sf_save* save) {
    if (save->temp[0] && save->place.dir >= 0) unlinkat(save->place.dir, save->temp, 0);
    if (save->fd >= 0 && save->fd != save->target) close(save->fd);
    if (save->target >= 0) close(save->target);
    sf_place_close(&save->place);
    save_clear(save);
}

// Opens the file of status st at place for writing without following a link, and checks it is
// still that file.  The descriptor, or -1 with errno set.
static int open_same(const sf_place* place, const struct stat& st, int flags) {
    int fd = open_retry(place->dir, place->name, flags | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ELOOP ? (errno = ESTALE, -1) : -1;
    struct stat now;
    if (fstat(fd, &now) != 0 || !same_file(now, st.st_dev, st.st_ino)) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    // Writes and reads from here on go as for any file, whole or to the end.
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int sf_begin(sf_save* save, const sf_place* where, mode_t mode, dev_t expect_dev,
             ino_t expect_ino) {
    save_clear(save);
    if (int why = sf_place_dup(where, &save->place)) return why;
    sf_place* place = &save->place;
    auto fail = [save](int why) {
        save_end(save);
        return why;
    };
    if (int why = sf_look(place)) return fail(why);
    const struct stat& st = place->st;
    if (st.st_mode == 0) {
        // Nothing there (also when the file that was there has gone): a new file, which replaces
        // nothing that may come meanwhile.
        save->way = SF_NEW;
        save->fd = text_file(place->dir, place->name, mode & 0666, save->temp);
        return save->fd < 0 ? fail(errno) : 0;
    }
    if (S_ISLNK(st.st_mode)) return fail(expect_ino ? ESTALE : EACCES);
    if (expect_ino && !same_file(st, expect_dev, expect_ino)) return fail(ESTALE);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    save->dev = st.st_dev;
    save->ino = st.st_ino;
    if (!S_ISREG(st.st_mode)) {
        // A FIFO takes the text only when something reads it (ENXIO otherwise), a device always;
        // neither holds a text to keep.
        save->way = SF_DEVICE;
        save->target = open_same(place, st, O_WRONLY);
        save->fd = save->target;
        return save->fd < 0 ? fail(errno) : 0;
    }
    // Without any write bit a file is read-only, also for root; otherwise the host decides whether
    // this user may write it.
    if ((st.st_mode & 0222) == 0) return fail(EACCES);
    save->target = open_same(place, st, O_WRONLY);
    if (save->target < 0) return fail(errno);
    uid_t me = geteuid();
    bool kept = kept_by_link(st.st_dev, st.st_ino);
    bool readable = identity_read(place, &save->old);
    bool in_place = !may_replace(place->dir, st) ||
                    (!kept && (st.st_nlink > 1 || (me != 0 && st.st_uid != me) || !readable));
    if (in_place) {
        // The new text waits in memory until the close, the old file kept open for it.
        save->way = SF_IN_PLACE;
        save->fd = memfd_create("avio-new-text", MFD_CLOEXEC);
        return save->fd < 0 ? fail(errno) : 0;
    }
    close(save->target);
    save->target = -1;
    save->way = SF_REPLACE;
    save->fd = text_file(place->dir, place->name, 0600, save->temp);
    return save->fd < 0 ? fail(errno) : 0;
}

long sf_write(sf_save* save, const void* p, size_t n) {
    const char* b = static_cast<const char*>(p);
    size_t done = 0;
    while (done < n) {
        ssize_t k = write(save->fd, b + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
        if (k < 0) {
            save->failed = true;
            return -1;
        }
        if (k == 0) break;
        done += size_t(k);
    }
    if (done < n) save->failed = true;
    return long(done);
}

// Writes the new text of save (in save->fd) over the old one of save->target: first the room for
// all of it is reserved, so that a full disk or a size limit stops the save while the old text is
// still whole (the file cut back to its old length); then the text goes over the old one from its
// start, the file is cut to the text's length and flushed.  0 or an errno.
static int write_over(sf_save* save) {
    struct stat st, text;
    if (fstat(save->target, &st) != 0 || fstat(save->fd, &text) != 0) return errno;
    off_t length = text.st_size;
    // The host refuses writes past the file-size limit even over old bytes, which a reservation
    // that does not grow the file never finds out.
    struct rlimit limit;
    if (length <= st.st_size && getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY && rlim_t(length) > limit.rlim_cur)
        return EFBIG;
    if (length > 0) {
        int err;
        do err = posix_fallocate(save->target, 0, length);
        while (err == EINTR);
        if (err != 0) {
            // The reservation may have grown the file before it failed: back to the old length.
            struct stat now;
            if (fstat(save->target, &now) == 0 && now.st_size != st.st_size) {
                int cut = ftruncate(save->target, st.st_size);
                (void)cut;
            }
            return err;
        }
    }
    if (!copy_span(save->fd, save->target, 0, length)) return errno;
    return ftruncate(save->target, length) == 0 && fsync(save->target) == 0 ? 0 : errno;
}

static int commit_in_place(sf_save* save) {
    // The old text aside first, where a kill cannot touch it.  A file this user may not read
    // cannot be copied: its old text was never the user's to keep, and it is written over as it
    // is (a drop box of another user, say).
    int old = open_same(&save->place, save->place.st, O_RDONLY);
    if (old < 0 && errno != EACCES) return errno;
    int kept_dir = -1;
    char kept_name[NAME_MAX + 1] = "";
    if (old >= 0) {
        int why = keep_old_text(&save->place, old, save->old, &kept_dir, kept_name);
        close(old);
        if (why) return why;
    }
    int why = write_over(save);
    // Only a whole new text lets the old one go; otherwise it stays for the user to take back.
    if (kept_dir >= 0) {
        if (!why) {
            unlinkat(kept_dir, kept_name, 0);
            sync_folder(kept_dir);
        }
        close(kept_dir);
    }
    return why;
}

// Whether what stands at the save's name now may be replaced by its new text: the file the save
// began with, or the one the caller says its own later save put there.
static bool replaceable_now(sf_save* save) {
    sf_place now = save->place;
    if (sf_look(&now) != 0) return false;
    return same_file(now.st, save->dev, save->ino) ||
           (save->now_ino && same_file(now.st, save->now_dev, save->now_ino));
}

// Gives the new text the name, in one step over what stands there.
static int rename_over(sf_save* save) {
    if (!save->temp[0]) {
        // An unnamed file needs a name of its own before it can take the old one's in one step.
        struct stat st;
        if (fstat(save->fd, &st) != 0 ||
            !mark_name(save->place.name, NEW_MARK, st.st_ino, save->temp))
            return errno ? errno : ENAMETOOLONG;
        if (!link_unnamed(save->fd, save->place.dir, save->temp)) {
            int why = errno;
            save->temp[0] = 0;
            return why;
        }
    }
    if (renameat(save->place.dir, save->temp, save->place.dir, save->place.name) != 0) return errno;
    save->temp[0] = 0;
    return 0;
}

static int commit_replace(sf_save* save) {
    if (!identity_give(save->fd, save->old, false) || fsync(save->fd) != 0) return errno;
    // The name must still hold the file the save began with: a file or a link put in its place
    // meanwhile is not written over.
    if (!replaceable_now(save)) return ESTALE;
    if (int why = rename_over(save)) return why;
    sync_folder(save->place.dir);
    sweep(save->place.dir, save->place.name);
    return 0;
}

static int commit_new(sf_save* save) {
    if (fsync(save->fd) != 0) return errno;
    if (save->temp[0] ? !rename_new(save->place.dir, save->temp, save->place.dir, save->place.name)
                      : !link_unnamed(save->fd, save->place.dir, save->place.name)) {
        // Taken meanwhile: only by the caller's own save may the name be taken back.
        if (errno != EEXIST) return errno;
        if (!save->now_ino || !replaceable_now(save)) return EEXIST;
        if (int why = rename_over(save)) return why;
    }
    save->temp[0] = 0;
    sync_folder(save->place.dir);
    sweep(save->place.dir, save->place.name);
    return 0;
}

int sf_commit(sf_save* save, dev_t* dev, ino_t* ino) {
    int why = save->failed ? ENOSPC : 0;
    if (!why) switch (save->way) {
        case SF_DEVICE: break;
        case SF_NEW: why = commit_new(save); break;
        case SF_REPLACE: why = commit_replace(save); break;
        case SF_IN_PLACE: why = commit_in_place(save); break;
        }
    struct stat st;
    int saved = save->way == SF_IN_PLACE || save->way == SF_DEVICE ? save->target : save->fd;
    if (!why && fstat(saved, &st) == 0) {
        if (dev) *dev = st.st_dev;
        if (ino) *ino = st.st_ino;
    }
    save_end(save);
    return why;
}

void sf_abort(sf_save* save) { save_end(save); }
