// dos_files.cpp - DOS's files on the host: create (3Ch), open (3Dh), close (3Eh), read (3Fh),
// write (40h), delete (41h), attributes (43h), device information (4400h), rename (56h).
//
// DOS handles 5..19 stand for host file descriptors; 0..4 are the standard devices, of which only
// writes to standard output and standard error are modelled.  Names are DOS's: either separator,
// matched case-insensitively against the host directory when the name as given does not exist,
// and for the rest of the run a name keeps the host file it first reached; names with characters
// DOS refuses reach nothing.  A file without write bits, or one this process may not write, is
// read-only as DOS has it: also root may not create over it or open it for writing.
//
// What is not a regular file on the host (a FIFO, a socket, a character or block device) is a
// device to DOS, as NUL and CON are, and 4400h says so.  Opening never waits: a FIFO that nobody
// writes opens at once for reading, and one that nobody reads is refused for writing (error 5),
// where the host would hold the program for ever; a FIFO opens for reading or for writing, never
// both.  A socket opens for reading only, and its reads fail.
//
// A save never destroys the old text.  A created file's new text waits in a file of its own
// beside the old one (unnamed where the file system allows, so that a killed run leaves nothing)
// and takes the old file's place with its owner, group, extended attributes and mode at a clean
// close.  A file that cannot be replaced so is written in place at the close, once the room for
// the whole new text is reserved.  A link stays a link; one that leads to no file makes its
// target.
//
// State: the handle table and the names' host files below.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "dos.h"

enum : uint16_t {
    ATTR_READ_ONLY = 0x01,
    ATTR_DIRECTORY = 0x10,
    ATTR_KNOWN = 0xBF  // read-only, hidden, system, volume label, directory, archive, shareable
};
enum : int { DOS_HANDLES = 20, DOS_FIRST_FILE = 5 };

// How a handle's writes reach the host.
enum HandleWay : uint8_t {
    WAY_DIRECT,   // opened, or created over a device: straight into the host file
    WAY_REPLACE,  // created: into a new file that takes the old one's place at a clean close
    WAY_IN_PLACE  // created over a file that cannot be replaced: kept here until the close
};

// What a file is besides its bytes, which a new file that takes its place must have too.
struct HostIdentity {
    mode_t mode;  // permission bits, set-id and sticky bits
    uid_t uid;
    gid_t gid;
    std::vector<std::pair<std::string, std::string>> xattrs;  // extended attributes, ACLs too
};

struct DosHandle {
    bool open;  // the handle stands for fd
    int fd;     // the host file descriptor
    HandleWay way;
    bool write_failed;          // replace: a write failed or fell short
    std::string temp_path;      // replace: the new text's file beside the old one
    std::string final_path;     // replace: the host file it becomes at a clean close
    bool replaces;              // replace: an old file stands at final_path
    HostIdentity old;           // replace: that old file's identity
    std::vector<uint8_t> text;  // in place: the new text
    size_t at;                  // in place: the position in it
};

static DosHandle dos_handles[DOS_HANDLES];
static std::map<std::string, std::string> dos_names;  // name_key of a DOS name: its host path

// ---- names -------------------------------------------------------------------------------------

// The ASCIIZ string at seg:off, the offset wrapping within the segment.  False when no NUL ends
// it within the segment.
static bool name_read(uint16_t seg, uint16_t off, std::string* name) {
    name->clear();
    for (uint32_t k = 0; k < 0x10000; k++) {
        uint8_t c = peekb(seg, uint16_t(off + k));
        if (c == 0) return true;
        name->push_back(char(c));
    }
    return false;
}

// Characters DOS refuses in a name: its wildcards, redirection and quoting characters, the drive
// colon (no drives are modelled, so a colon stands nowhere) and the control characters.
static bool name_valid(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::strchr("*?<>|\":", c)) return false;
    return true;
}

// The DOS name at seg:off for a file function, or false with DOS's error in *error: an empty name
// gives empty_error, a name that DOS refuses or that no NUL ends gives error 3 (path not found),
// the error DOS's name parser gives for a malformed path, so that it never reads as a file that
// is merely missing (2) or one that exists and is refused (5).
static bool name_take(uint16_t seg, uint16_t off, uint16_t empty_error, std::string* name,
                      uint16_t* error) {
    *error = DOS_ERR_PATH_NOT_FOUND;
    if (!name_read(seg, off, name) || !name_valid(*name)) return false;
    *error = empty_error;
    return !name->empty();
}

static bool host_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The folder part of a host path: "" for the current directory, else ending in '/'.
static std::string host_dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

static bool host_is_dir(const std::string& path) {
    struct stat st;
    return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The end of the chain of links that starts at path, when it leads to no file yet: a link's
// target is taken in the link's folder.  path itself when it is no link.  False with errno set
// when a link cannot be read or there are too many of them.
static bool host_follow_links(std::string path, std::string* end) {
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *end = path;
            return true;
        }
        std::string target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return false;
        target.resize(size_t(n));
        path = target[0] == '/' ? target : host_dir_of(path) + target;
    }
    errno = ELOOP;
    return false;
}

// DOS's read-only attribute, on the host: a file with no write bit at all, taken from the mode so
// that a program run as root is refused too.  Another user's writable file in one's own folder is
// not read-only: DOS knows no owners, and the folder's owner may put a new file in its place (the
// editor keeps the old one as its backup first when it could not read it).
static bool host_read_only(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// DOS compares names without regard to the case of the letters A to Z.
static bool name_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'a' && x <= 'z') x = uint8_t(x - 32);
        if (y >= 'a' && y <= 'z') y = uint8_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The entry of directory dir (a host path, "" for the current directory, else ending in '/')
// whose name equals component but for case: the first of the sorted entries.  "" when none does.
static std::string dir_match(const std::string& dir, const std::string& component) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return "";
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d))
        if (name_equal(e->d_name, component)) names.push_back(e->d_name);
    closedir(d);
    if (names.empty()) return "";
    std::sort(names.begin(), names.end());
    return names[0];
}

// The host path of a DOS name: separators become '/'; a name that does not exist as given is
// matched component by component, an entry of exactly that name preferred, else the first
// case-insensitive match.  Components past the first unmatched one are kept as given, so that a
// new file is created under the name the program gave.
static std::string name_to_host(const std::string& name) {
    std::string given = name;
    std::replace(given.begin(), given.end(), '\\', '/');
    if (host_exists(given)) return given;
    std::string path;
    size_t at = 0;
    if (given[0] == '/') {
        path = "/";
        at = 1;
    }
    bool matching = true;
    while (at <= given.size()) {
        size_t end = std::min(given.find('/', at), given.size());
        std::string component = given.substr(at, end - at);
        if (matching && !component.empty() && component != "." && component != ".." &&
            !host_exists(path + component)) {
            std::string found = dir_match(path, component);
            if (found.empty())
                matching = false;
            else
                component = found;
        }
        path += component;
        if (end < given.size()) path += '/';
        at = end + 1;
    }
    return path;
}

// A DOS name as DOS compares it: letters in upper case, either separator, no empty or "."
// components.
static std::string name_key(const std::string& name) {
    std::string key, component;
    // push_back, not = "/": GCC 12 warns of an overlap there that cannot happen (-Wrestrict).
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) key.push_back('/');
    for (size_t at = 0; at <= name.size(); at++) {
        char c = at < name.size() ? name[at] : '/';
        if (c == '/' || c == '\\') {
            if (!component.empty() && component != ".") {
                if (!key.empty() && key.back() != '/') key += '/';
                key += component;
            }
            component.clear();
        } else {
            component += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        }
    }
    return key;
}

// The host path of a DOS name for this run: the host file the name (compared as DOS compares
// names) first resolved to, so that a program that loaded "notes.txt" saves to it under the name
// "NOTES.TXT" even when a file "NOTES.TXT" stands beside it.  A name is remembered once it reaches
// an entry of the host, or when a file is made under it.
static std::string name_host(const std::string& name) {
    std::string key = name_key(name);
    auto known = dos_names.find(key);
    if (known != dos_names.end()) return known->second;
    std::string path = name_to_host(name);
    if (host_exists(path)) dos_names[key] = path;
    return path;
}

static void name_remember(const std::string& name, const std::string& path) {
    dos_names[name_key(name)] = path;
}

// ---- file handles ------------------------------------------------------------------------------

// The lowest closed file handle; -1 when all are open.
static int handle_free(void) {
    for (int h = DOS_FIRST_FILE; h < DOS_HANDLES; h++)
        if (!dos_handles[h].open) return h;
    return -1;
}

static bool handle_is_file(uint16_t h) { return h < DOS_HANDLES && dos_handles[h].open; }

// Handle h now stands for host descriptor fd, its writes going the given way.
static DosHandle& handle_take(int h, int fd, HandleWay way) {
    DosHandle& d = dos_handles[h];
    d.open = true;
    d.fd = fd;
    d.way = way;
    d.write_failed = false;
    d.temp_path.clear();
    d.final_path.clear();
    d.replaces = false;
    d.old.xattrs.clear();
    d.text.clear();
    d.at = 0;
    return d;
}

// DOS's error for a host error on creating or opening path: a missing file is error 2 only when
// its directory is there.
static uint16_t open_error(int err, const std::string& path) {
    switch (err) {
    case ENOENT:
        return host_is_dir(host_dir_of(path)) ? DOS_ERR_FILE_NOT_FOUND : DOS_ERR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DOS_ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOS_ERR_TOO_MANY_OPEN;
    default:  // EACCES, EPERM, EISDIR, EROFS and the rest: DOS can only refuse
        return DOS_ERR_ACCESS_DENIED;
    }
}

static int host_open(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the DOS name at DS:DX on the host with flags and takes a handle for it: AX = the handle,
// or DOS's error.  A handle is taken before the name is looked at, so a full table gives error 4
// whatever the name.
static void file_open(union REGS* r, const struct SREGS* s, int flags, mode_t mode, bool creating) {
    int h = handle_free();
    if (h < 0) return dos_fail(r, DOS_ERR_TOO_MANY_OPEN);
    std::string name;
    uint16_t error;
    if (!name_take(s->ds, r->x.dx, creating ? DOS_ERR_PATH_NOT_FOUND : DOS_ERR_FILE_NOT_FOUND,
                   &name, &error))
        return dos_fail(r, error);
    std::string path = name_host(name);
    // Without O_NONBLOCK the host's open of a FIFO waits for its other end, which may never come.
    int fd = host_open(path, flags | O_NONBLOCK, mode), err = errno;
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    // A socket opens for nothing on the host, yet it is there: for reading it opens as a device
    // whose reads fail, so that a program can ask what it is rather than take it for a file that
    // merely refuses to be read, which might be renamed or replaced.
    struct stat st;
    bool socket =
        fd < 0 && err == ENXIO && !writing && stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    if (socket) {
        fd = host_open(path, O_PATH, 0);
        err = errno;
    }
    if (fd < 0) return dos_fail(r, open_error(err, path));
    // A directory opens read-only on the host; a file without write bits opens for writing when
    // the process is root, where DOS refuses it.  (What the host refuses, open refused already.)
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (writing && (st.st_mode & 0222) == 0)) {
        close(fd);
        return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    }
    // Open for both, a FIFO would have the program for its own other end: the open would not wait
    // for a reader, and once the pipe is full every write would wait for ever.
    if (S_ISFIFO(st.st_mode) && (flags & O_ACCMODE) == O_RDWR) {
        close(fd);
        return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    }
    // Reads and writes go as DOS's do, whole or to the end, without EAGAIN half-way.
    int fl = socket ? 0 : fcntl(fd, F_GETFL);
    if (fl < 0 || (!socket && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)) {
        close(fd);
        return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    }
    handle_take(h, fd, WAY_DIRECT);
    dos_ok(r, uint16_t(h));
}

// ---- created files -----------------------------------------------------------------------------

// Whether a new file may take the place of the old file at path (st its status): its folder takes
// new entries from this process, and the file has no other name that would go on showing the old
// text.  In a sticky folder only the file's or the folder's owner (or root) may replace it.
static bool host_replaceable(const std::string& path, const struct stat& st) {
    if (st.st_nlink > 1) return false;
    std::string dir = host_dir_of(path);
    const char* at = dir.empty() ? "." : dir.c_str();
    struct stat ds;
    if (faccessat(AT_FDCWD, at, W_OK | X_OK, AT_EACCESS) != 0 || stat(at, &ds) != 0) return false;
    uid_t me = geteuid();
    return !(ds.st_mode & S_ISVTX) || me == 0 || st.st_uid == me || ds.st_uid == me;
}

// The names of the extended attributes of path (fd < 0) or of fd, in *names.  False with errno
// set when they cannot be listed; a file system without extended attributes lists none.
static bool xattr_names(const std::string& path, int fd, std::vector<std::string>* names) {
    names->clear();
    std::vector<char> list;
    for (;;) {
        ssize_t n = fd < 0 ? llistxattr(path.c_str(), nullptr, 0) : flistxattr(fd, nullptr, 0);
        if (n < 0) return errno == ENOTSUP;
        list.resize(size_t(n));
        n = fd < 0 ? llistxattr(path.c_str(), list.data(), list.size())
                   : flistxattr(fd, list.data(), list.size());
        if (n < 0 && errno == ERANGE) continue;  // one was added meanwhile
        if (n < 0) return false;
        list.resize(size_t(n));
        break;
    }
    for (size_t at = 0; at < list.size(); at += std::strlen(list.data() + at) + 1)
        names->emplace_back(list.data() + at);
    return true;
}

// The identity of the file at path (st its status) in *id.  False when its extended attributes
// cannot be read (a file this process may write but not read keeps its user attributes from it).
static bool identity_read(const std::string& path, const struct stat& st, HostIdentity* id) {
    id->mode = st.st_mode & 07777;
    id->uid = st.st_uid;
    id->gid = st.st_gid;
    id->xattrs.clear();
    std::vector<std::string> names;
    if (!xattr_names(path, -1, &names)) return false;
    for (const std::string& name : names) {
        std::string value;
        for (;;) {
            ssize_t n = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
            if (n < 0 && errno == ENODATA) break;  // removed meanwhile
            if (n < 0) return false;
            value.resize(size_t(n));
            n = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (n < 0 && errno == ERANGE) continue;
            if (n < 0) return false;
            value.resize(size_t(n));
            id->xattrs.emplace_back(name, value);
            break;
        }
    }
    return true;
}

// Gives the new file fd the old file's identity: owner and group where the system allows it (a
// process that may not give a file away keeps at least the group where it may), exactly the old
// file's extended attributes (also none that the new file got from its folder, such as a default
// ACL), and its mode, last, since a change of owner clears the set-id bits.  False when the
// attributes or the mode cannot be made the old file's: the old file must then stay.
static bool identity_give(int fd, const HostIdentity& id) {
    if (fchown(fd, id.uid, id.gid) != 0 && fchown(fd, uid_t(-1), id.gid) != 0) {
        // not allowed: the new file stays the process's own, which is no failure
    }
    std::vector<std::string> names;
    if (!xattr_names("", fd, &names)) return false;
    for (const std::string& name : names) {
        bool kept = std::any_of(id.xattrs.begin(), id.xattrs.end(),
                                [&name](const auto& x) { return x.first == name; });
        if (!kept && fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) return false;
    }
    for (const auto& [name, value] : id.xattrs)
        if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    return fchmod(fd, id.mode) == 0;
}

// ---- the files of new texts --------------------------------------------------------------------

// A created file's new text waits in a file of its own beside the old one.  Where it has a name,
// that name is ".BASE.XXXXXX" (the X's letters and digits at random), by which a later save of
// the same file knows what a killed run left behind.
static const char kTempLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
enum : size_t { TEMP_RANDOM = 6 };

static std::string temp_name(const std::string& dir, const std::string& base) {
    static std::mt19937 random(std::random_device{}());
    std::string name = dir + "." + base + ".";
    for (size_t k = 0; k < TEMP_RANDOM; k++) name += kTempLetters[random() % 62];
    return name;
}

static bool is_temp_name(const std::string& entry, const std::string& base) {
    std::string head = "." + base + ".";
    if (entry.size() != head.size() + TEMP_RANDOM || entry.compare(0, head.size(), head) != 0)
        return false;
    for (size_t k = head.size(); k < entry.size(); k++)
        if (entry[k] == 0 || !std::strchr(kTempLetters, entry[k])) return false;
    return true;
}

// An unnamed file gets its name through /proc/self/fd, or else with AT_EMPTY_PATH, which takes a
// privilege that root is taken to have.
static bool unnamed_linkable(int fd) {
    struct stat st;
    return stat(("/proc/self/fd/" + std::to_string(fd)).c_str(), &st) == 0 || geteuid() == 0;
}

// Gives the unnamed file fd the name to.  False with errno set (EEXIST: the name is taken).
static bool link_unnamed(int fd, const std::string& to) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    return linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
}

// Opens the file for a created file's new text in folder dir (host form) beside base, with mode
// as a new file's (the umask and a default ACL of the folder apply): an unnamed file where the
// file system has them, so that a run killed before the close leaves nothing behind; elsewhere a
// named one, whose name goes to *temp_path.  -1 with errno set when neither can be made.
static int new_text_file(const std::string& dir, const std::string& base, mode_t mode,
                         std::string* temp_path) {
    temp_path->clear();
    int fd = host_open(dir.empty() ? "." : dir, O_TMPFILE | O_RDWR, mode);
    if (fd >= 0 && unnamed_linkable(fd)) return fd;
    if (fd >= 0)
        close(fd);
    else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)  // EISDIR: an old kernel
        return -1;
    for (int tries = 0; tries < 100; tries++) {
        std::string name = temp_name(dir, base);
        fd = host_open(name, O_RDWR | O_CREAT | O_EXCL, mode);
        if (fd >= 0) *temp_path = name;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Gives the unnamed file fd the name path: straight when the name is free, else under a name of
// its own that is then renamed over the old file.
static bool publish_unnamed(int fd, const std::string& path) {
    if (link_unnamed(fd, path)) return true;
    if (errno != EEXIST) return false;
    std::string dir = host_dir_of(path);
    for (int tries = 0; tries < 100; tries++) {
        std::string temp = temp_name(dir, path.substr(dir.size()));
        if (!link_unnamed(fd, temp)) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (rename(temp.c_str(), path.c_str()) == 0) return true;
        unlink(temp.c_str());
        return false;
    }
    return false;
}

// Removes what killed saves of the file at path left beside it: regular files of this process's
// user named as temp_name names them.  Whatever else matches (another user's, a directory, a
// link) stays.
static void remove_leftovers(const std::string& path) {
    std::string dir = host_dir_of(path), base = path.substr(dir.size());
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    std::vector<std::string> found;
    while (struct dirent* e = readdir(d))
        if (is_temp_name(e->d_name, base)) found.push_back(e->d_name);
    for (const std::string& name : found) {
        struct stat st;
        if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(dirfd(d), name.c_str(), 0);
    }
    closedir(d);
}

static void sync_folder_of(const std::string& path) {
    std::string dir = host_dir_of(path);
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// 3Ch: CX = attributes; an existing file is cut to length 0, a new one made.  The handle reads
// and writes even when the new file is read-only.  Hidden, system, archive, volume label and
// shareable have no host meaning and are ignored.  So is the directory bit, as DOS ignores it
// here: an ordinary file is made (folders are made by another function).
//
// The old text is never lost to a failed save, where DOS would have cut it to nothing already.
// The new text goes to a file of its own beside the old one and takes the old one's place, with
// its identity, only when the handle is closed after every write went through.  A file that
// cannot be replaced so (its folder takes no new file, it has further names that must see the new
// text, or its identity cannot be read) keeps the new text here until the close, which reserves
// the room for it before it writes over the old text.  Devices and other files that are not
// regular are written in place.
void dos_create(union REGS* r, const struct SREGS* s) {
    uint16_t attr = r->x.cx;
    if (attr & ~ATTR_KNOWN)
        pc_fault("INT 21h function 3Ch: file attributes %04Xh are not modelled", attr);
    mode_t mode = (attr & ATTR_READ_ONLY) ? 0444 : 0666;
    int h = handle_free();
    if (h < 0) return dos_fail(r, DOS_ERR_TOO_MANY_OPEN);
    std::string name;
    uint16_t error;
    if (!name_take(s->ds, r->x.dx, DOS_ERR_PATH_NOT_FOUND, &name, &error))
        return dos_fail(r, error);
    std::string path = name_host(name);
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    if (exists && host_read_only(st)) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    // A FIFO is opened for writing only (see file_open), so only one that something reads takes
    // the text.
    if (exists && S_ISFIFO(st.st_mode)) return file_open(r, s, O_WRONLY, 0, true);
    if (exists && !S_ISREG(st.st_mode))
        return file_open(r, s, O_RDWR | O_CREAT | O_TRUNC, mode, true);
    // Through links: an existing file is replaced where it is, and a link that leads to no file
    // yet (a dangling link) makes its target; the links stay links.
    std::string final_path = path;
    if (char* real = exists ? realpath(path.c_str(), nullptr) : nullptr) {
        final_path = real;
        free(real);
    } else if (!exists && !host_follow_links(path, &final_path)) {
        return dos_fail(r, open_error(errno, path));
    }
    // A file whose identity cannot be read cannot be given to a new file: it is written in place.
    HostIdentity old{};
    if (exists && (!host_replaceable(final_path, st) || !identity_read(final_path, st, &old))) {
        int fd = host_open(final_path, O_WRONLY, 0);
        if (fd < 0) return dos_fail(r, open_error(errno, final_path));
        handle_take(h, fd, WAY_IN_PLACE).final_path = final_path;
        name_remember(name, path);
        return dos_ok(r, uint16_t(h));
    }
    // Until it takes the old file's identity at the close, the new text is the process's alone.
    std::string dir = host_dir_of(final_path), temp_path;
    int fd = new_text_file(dir, final_path.substr(dir.size()), exists ? 0600 : mode, &temp_path);
    if (fd < 0) return dos_fail(r, open_error(errno, final_path));
    DosHandle& d = handle_take(h, fd, WAY_REPLACE);
    d.temp_path = temp_path;
    d.final_path = final_path;
    d.replaces = exists;
    d.old = old;
    name_remember(name, path);
    dos_ok(r, uint16_t(h));
}

// Puts a created file in place of the old one when all its writes went through: with the old
// file's identity, on disk first, then under the file's name.  Otherwise it goes.  False when the
// new text is not in place.
static bool commit_replace(DosHandle& d) {
    bool ok = !d.write_failed && (!d.replaces || identity_give(d.fd, d.old)) && fsync(d.fd) == 0;
    if (ok && d.temp_path.empty()) ok = publish_unnamed(d.fd, d.final_path);
    if (ok && !d.temp_path.empty()) ok = rename(d.temp_path.c_str(), d.final_path.c_str()) == 0;
    close(d.fd);
    if (!ok) {
        if (!d.temp_path.empty()) unlink(d.temp_path.c_str());
        return false;
    }
    sync_folder_of(d.final_path);
    remove_leftovers(d.final_path);
    return true;
}

// Writes the text kept for a file that is written in place: first the room for all of it is
// reserved, so that a full disk or a size limit stops the save while the old text is still whole
// (and the file is cut back to its old length); then the text goes over the old one from its
// start, the file is cut to the text's length and flushed.  False when the text is not there.
static bool commit_in_place(DosHandle& d) {
    struct stat st;
    if (fstat(d.fd, &st) != 0) return false;
    off_t length = off_t(d.text.size());
    // The host refuses writes past the file-size limit even over old bytes, which a reservation
    // that does not grow the file never finds out.
    struct rlimit limit;
    if (length <= st.st_size && getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY && rlim_t(length) > limit.rlim_cur)
        return false;
    if (length > 0) {
        int err;
        do {
            err = posix_fallocate(d.fd, 0, length);
        } while (err == EINTR);
        if (err != 0) {
            // The reservation may have grown the file before it failed: back to the old length
            // (should that fail too, there is nothing more to do).
            struct stat now;
            if (fstat(d.fd, &now) == 0 && now.st_size != st.st_size) {
                int cut = ftruncate(d.fd, st.st_size);
                (void)cut;
            }
            return false;
        }
    }
    for (size_t done = 0; done < d.text.size();) {
        ssize_t k = pwrite(d.fd, d.text.data() + done, d.text.size() - done, off_t(done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += size_t(k);
    }
    return ftruncate(d.fd, length) == 0 && fsync(d.fd) == 0;
}

// Ends handle d: a created file's new text takes its place.  False when it could not.
static bool handle_end(DosHandle& d) {
    d.open = false;
    bool ok = true;
    switch (d.way) {
    case WAY_DIRECT: close(d.fd); break;
    case WAY_REPLACE: ok = commit_replace(d); break;
    case WAY_IN_PLACE:
        ok = commit_in_place(d);
        close(d.fd);
        if (ok) remove_leftovers(d.final_path);
        break;
    }
    std::vector<uint8_t>().swap(d.text);
    return ok;
}

// 3Dh: AL bits 0-2 = access (0 read, 1 write, 2 both); the sharing and inheritance bits have no
// effect with one program running, and are ignored.
void dos_open(union REGS* r, const struct SREGS* s) {
    static const int flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    uint8_t access = r->h.al & 0x07;
    if (access > 2) return dos_fail(r, DOS_ERR_INVALID_ACCESS);
    file_open(r, s, flags[access], 0, false);
}

// 3Eh: BX = the handle.
void dos_close(union REGS* r) {
    uint16_t h = r->x.bx;
    if (h < DOS_FIRST_FILE)
        pc_fault("INT 21h function 3Eh: closing standard device handle %u is not modelled", h);
    if (!handle_is_file(h)) return dos_fail(r, DOS_ERR_INVALID_HANDLE);
    // A created file that could not be put in place is reported here: its writes fell short, or
    // the disk refused it at the end.  DOS itself would have reported nothing.
    if (!handle_end(dos_handles[h])) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    r->x.cflag = 0;
}

// 3Fh: CX bytes from handle BX to DS:DX, the offset wrapping within the segment.  AX = the bytes
// read, 0 at the end of the file.
void dos_read(union REGS* r, const struct SREGS* s) {
    uint16_t h = r->x.bx;
    if (h < DOS_FIRST_FILE)
        pc_fault("INT 21h function 3Fh: reading standard device handle %u is not modelled", h);
    if (!handle_is_file(h)) return dos_fail(r, DOS_ERR_INVALID_HANDLE);
    DosHandle& d = dos_handles[h];
    std::vector<uint8_t> buf(r->x.cx);
    size_t got = 0;
    if (d.way == WAY_IN_PLACE) {
        got = std::min(buf.size(), d.text.size() - d.at);
        std::copy_n(d.text.begin() + long(d.at), got, buf.begin());
        d.at += got;
    }
    while (d.way != WAY_IN_PLACE && got < buf.size()) {
        ssize_t k = read(d.fd, buf.data() + got, buf.size() - got);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
        if (k == 0) break;
        got += size_t(k);
    }
    pc_copy_in(s->ds, r->x.dx, buf.data(), got);
    dos_ok(r, uint16_t(got));
}

// Writes len bytes to host descriptor fd.  Returns the bytes written, or -1 on an error other
// than a full disk or file-size limit, which end the write early as on a full DOS disk.
static long host_write(int fd, const uint8_t* p, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t k = write(fd, p + done, len - done);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == ENOSPC || errno == EFBIG)) break;
        if (k < 0) return -1;
        if (k == 0) break;
        done += size_t(k);
    }
    return long(done);
}

// 40h: CX bytes from DS:DX to handle BX, the offset wrapping within the segment.  AX = the bytes
// written, fewer when the disk is full.  CX = 0 cuts the file at its current position.  Handles
// 1 and 2 go to the host's standard output and standard error.  A file written in place takes
// every write whole here; whether the disk has the room shows at the close.
void dos_write(union REGS* r, const struct SREGS* s) {
    uint16_t h = r->x.bx;
    bool device = h == 1 || h == 2;
    if (h < DOS_FIRST_FILE && !device)
        pc_fault("INT 21h function 40h: writing standard device handle %u is not modelled", h);
    if (!device && !handle_is_file(h)) return dos_fail(r, DOS_ERR_INVALID_HANDLE);
    DosHandle* d = device ? nullptr : &dos_handles[h];
    int fd = device ? (h == 1 ? STDOUT_FILENO : STDERR_FILENO) : d->fd;
    if (d && d->way == WAY_IN_PLACE) {
        if (r->x.cx == 0) d->text.resize(d->at);
        if (d->text.size() < d->at + r->x.cx) d->text.resize(d->at + r->x.cx);
        pc_copy_out(s->ds, r->x.dx, d->text.data() + d->at, r->x.cx);
        d->at += r->x.cx;
        return dos_ok(r, r->x.cx);
    }
    if (r->x.cx == 0) {
        if (device) return dos_ok(r, 0);
        off_t at = lseek(fd, 0, SEEK_CUR);
        if (at < 0 || ftruncate(fd, at) != 0) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
        return dos_ok(r, 0);
    }
    if (device) std::fflush(h == 1 ? stdout : stderr);  // keep order with the host's own output
    std::vector<uint8_t> buf(r->x.cx);
    pc_copy_out(s->ds, r->x.dx, buf.data(), buf.size());
    long done = host_write(fd, buf.data(), buf.size());
    if (d && done != long(buf.size())) d->write_failed = true;
    if (done < 0) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    dos_ok(r, uint16_t(done));
}

// 4400h: BX = the handle.  DX (and AX) = its device information: bit 7 set for a device (the
// standard handles, and a host file that is not a regular file: a FIFO, a socket, a character or
// block device), else the drive in bits 0-5, C: (2) for every file.  Setting it and the other
// subfunctions are not modelled.
void dos_ioctl(union REGS* r) {
    enum : uint16_t { INFO_DEVICE = 0x0080, INFO_DRIVE_C = 0x0002 };
    if (r->h.al != 0) pc_fault("INT 21h function 44h: subfunction %02Xh is not modelled", r->h.al);
    uint16_t h = r->x.bx, info = INFO_DEVICE;
    if (h >= DOS_FIRST_FILE) {
        if (!handle_is_file(h)) return dos_fail(r, DOS_ERR_INVALID_HANDLE);
        struct stat st;
        if (fstat(dos_handles[h].fd, &st) != 0) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
        if (S_ISREG(st.st_mode)) info = INFO_DRIVE_C;
    }
    r->x.dx = info;
    dos_ok(r, info);
}

// ---- names in directories -----------------------------------------------------------------------

// The existing file or directory that the DOS name at DS:DX stands for: its host path and status.
// False after failing r with DOS's error.
static bool existing_named(union REGS* r, const struct SREGS* s, std::string* path,
                           struct stat* st) {
    std::string name;
    uint16_t error;
    if (!name_take(s->ds, r->x.dx, DOS_ERR_FILE_NOT_FOUND, &name, &error)) {
        dos_fail(r, error);
        return false;
    }
    *path = name_host(name);
    if (stat(path->c_str(), st) == 0) return true;
    dos_fail(r, open_error(errno, *path));
    return false;
}

// 41h: DS:DX = the name.  A directory or a read-only file is refused (error 5), as is a file
// whose folder the process may not change; a name that is a link removes the link.
void dos_delete(union REGS* r, const struct SREGS* s) {
    std::string path;
    struct stat st;
    if (!existing_named(r, s, &path, &st)) return;
    if (S_ISDIR(st.st_mode) || host_read_only(st)) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    if (unlink(path.c_str()) != 0) return dos_fail(r, open_error(errno, path));
    dos_ok(r, 0);
}

// 43h: AL = 0 gets the attributes of the file or directory DS:DX into CX: 01h read-only (as
// create and open judge it), 10h directory.  Setting them (AL = 1) is not modelled.
void dos_attributes(union REGS* r, const struct SREGS* s) {
    if (r->h.al != 0) pc_fault("INT 21h function 43h: subfunction %02Xh is not modelled", r->h.al);
    std::string path;
    struct stat st;
    if (!existing_named(r, s, &path, &st)) return;
    uint16_t attr = S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : 0;
    if (host_read_only(st)) attr |= ATTR_READ_ONLY;
    r->x.cx = attr;
    dos_ok(r, attr);
}

// Renames from to to unless something stands at to: false with errno set otherwise (EEXIST when
// the name is taken).
static bool host_rename_new(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot refuse a taken name in the same step: look first.  One program
    // runs at a time, so nothing comes between the look and the rename.
    if (host_exists(to)) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

// 56h: DS:DX = the file's name, ES:DI = its new name, in the same or another folder.  A new name
// that is taken (a file, a directory, a link to either) is refused with error 5, as DOS refuses
// it; so is a directory as the old name.  A read-only file may be renamed, as in DOS.
// Afterwards the new name stands for the file; the old name keeps its host path, now of no file:
// it opens nothing (error 2), and a file created under it is made there again rather than in a
// file whose name differs only in case.
void dos_rename(union REGS* r, const struct SREGS* s) {
    std::string from_name, to_name;
    uint16_t error;
    if (!name_take(s->ds, r->x.dx, DOS_ERR_FILE_NOT_FOUND, &from_name, &error) ||
        !name_take(s->es, r->x.di, DOS_ERR_PATH_NOT_FOUND, &to_name, &error))
        return dos_fail(r, error);
    std::string from = name_host(from_name);
    struct stat st;
    if (stat(from.c_str(), &st) != 0) return dos_fail(r, open_error(errno, from));
    if (S_ISDIR(st.st_mode)) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    // A new name that is a link leading to no file names that link's target, as for create.
    std::string to_path = name_host(to_name), to = to_path;
    if (stat(to_path.c_str(), &st) != 0 && !host_follow_links(to_path, &to))
        return dos_fail(r, open_error(errno, to_path));
    if (!host_is_dir(host_dir_of(to))) return dos_fail(r, open_error(ENOENT, to));
    if (!host_rename_new(from, to)) {
        if (errno == EXDEV) return dos_fail(r, DOS_ERR_NOT_SAME_DEVICE);
        return dos_fail(r,
                        errno == ENOENT ? uint16_t(DOS_ERR_FILE_NOT_FOUND) : open_error(errno, to));
    }
    name_remember(to_name, to_path);
    dos_ok(r, 0);
}

// ---- the end of the program ---------------------------------------------------------------------

// Files still open when the program ends are closed, as DOS closes them; a created one takes the
// old one's place if its writes went through.  The names' host files are forgotten with the run.
void dos_end(void) {
    dos_names.clear();
    for (int h = DOS_FIRST_FILE; h < DOS_HANDLES; h++)
        if (dos_handles[h].open) handle_end(dos_handles[h]);
}
