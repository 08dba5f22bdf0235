// dos_files.cpp - DOS's files on the host: create (3Ch), open (3Dh), close (3Eh), read (3Fh),
// write (40h), delete (41h), attributes (43h), device information (4400h), rename (56h), and the
// emulated PC's own keep-a-copy (E0h) and recovery copies (E1h).
//
// DOS handles 5..19 stand for host file descriptors; 0..4 are the standard devices, of which only
// writes to standard output and standard error are modelled.  Names are DOS's: either separator,
// matched case-insensitively against the host directory when the name as given does not exist
// (in a folder that other users may write, only to a file of the user's own), and for the rest of
// the run a name keeps the host file it first reached; names with characters DOS refuses reach
// nothing.  A file without write bits, or one this process may not write, is read-only as DOS has
// it: also root may not create over it or open it for writing.
//
// What is not a regular file on the host (a FIFO, a socket, a character or block device) is a
// device to DOS, as NUL and CON are, and 4400h says so.  Opening never waits: a FIFO that nobody
// writes opens at once for reading, and one that nobody reads is refused for writing (error 5),
// where the host would hold the program for ever; a FIFO opens for reading or for writing, never
// both.  A socket opens for reading only, and its reads fail.
//
// Files are found and saved through the host's safe-file unit (safefile.h): a symbolic link is
// followed only as the kernel's protection of shared folders would follow it for this user, and a
// save writes the file its name first reached in this run, never one that took that name's place
// meanwhile: that save is refused with error 20h, "sharing violation", DOS's word for a file that
// another program holds.  A save never destroys the old text: the new text waits in a file of its
// own and takes the old one's place at a clean close, with its owner, group, extended attributes
// and mode; a file that must keep its inode is written in place at the close, its old text kept
// aside until the new one is whole.  A link stays a link; one that leads to no file makes its
// target.
//
// State: the handle table, the names' host files and the mark of this run's recovery copies
// below.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "dos.h"
#include "safefile.h"

enum : uint16_t {
    ATTR_READ_ONLY = 0x01,
    ATTR_DIRECTORY = 0x10,
    ATTR_KNOWN = 0xBF  // read-only, hidden, system, volume label, directory, archive, shareable
};
enum : int { DOS_HANDLES = 20, DOS_FIRST_FILE = 5 };

struct DosHandle {
    bool open;       // the handle stands for fd
    int fd;          // the host file descriptor: the file, or a created file's new text
    bool created;    // made by create: save holds the save under way
    bool recovery;   // created as a recovery copy: key names the document it is kept for
    int rec_folder;  // recovery: the recovery folder it is written in
    sf_save save;
    std::string key;  // created: the name_key of its DOS name, whose host file it becomes
};

// The host file of a DOS name for this run.
struct DosName {
    std::string given;           // the name as the program first gave it in this run
    std::string path;            // the host path the name resolved to
    sf_place place{-1, {}, {}};  // once it reached an entry: where that is, its folder held open
    dev_t dev = 0;               // once it reached a regular file: that file (ino 0 otherwise)
    ino_t ino = 0;
    bool told = false;  // an old text that a cut-short save left beside it has been reported
    // This run's recovery copy of the file (E1h): its name in recovery folder rec_folder ("" for
    // none yet) and, once written, which file it is; and the copy last offered for it.
    std::string rec_name, offered_name;
    int rec_folder = -1, offered_folder = -1;
    dev_t rec_dev = 0;
    ino_t rec_ino = 0;
};

static DosHandle dos_handles[DOS_HANDLES];
static std::map<std::string, DosName> dos_names;  // name_key of a DOS name: its host file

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

// DOS's read-only attribute, on the host: a file with no write bit at all, taken from the mode so
// that a program run as root is refused too.  Another user's writable file in one's own folder is
// not read-only: DOS knows no owners (whether the host lets this user write it is the host's
// answer when the file is opened or saved).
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
// In a folder that other users may write, only an entry of this user's own: another user's file
// there may have been put in place for the name, to take what the user saves under it.
static std::string dir_match(const std::string& dir, const std::string& component) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return "";
    struct stat folder;
    bool shared = fstat(dirfd(d), &folder) == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH));
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        if (!name_equal(e->d_name, component)) continue;
        struct stat st;
        if (shared &&
            (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()))
            continue;
        names.push_back(e->d_name);
    }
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

// Whether path is another user's entry in a folder that other users may write: one that may
// have been put there for a name, to take what the user saves under it.
static bool others_in_shared_folder(const std::string& path) {
    struct stat st, folder;
    std::string dir = host_dir_of(path);
    return lstat(path.c_str(), &st) == 0 && st.st_uid != geteuid() &&
           stat(dir.empty() ? "." : dir.c_str(), &folder) == 0 &&
           (folder.st_mode & (S_IWGRP | S_IWOTH));
}

// The record of a DOS name for this run.  Until the name reaches an entry of the host its path is
// looked up afresh each time; from then on it keeps that entry, so that a program that loaded
// "notes.txt" saves to it under the name "NOTES.TXT" even when a file "NOTES.TXT" stands beside
// it, and saves into the file it loaded, not one that took its place.  A spelling that reaches
// another user's entry in a shared folder, where the name as the program first gave it reached
// nothing there, leads where the first spelling leads: "notes.txt", not found, is made as
// notes.txt by a save under "NOTES.TXT", never written into another user's NOTES.TXT.
static DosName& name_record(const std::string& name) {
    DosName& n = dos_names[name_key(name)];
    if (n.given.empty()) n.given = name;
    if (n.place.dir >= 0) return n;
    n.path = name_to_host(name);
    if (name != n.given && others_in_shared_folder(n.path)) {
        std::string first = name_to_host(n.given);
        if (first != n.path) n.path = first;
    }
    return n;
}

// What the name's record leads to, in *place: its own entry once it has one (looked at again),
// else the path found afresh, following only the links this user may follow; with follow_last
// false a link as the last component is what stands there (the place of a new entry that must go
// through nothing).  0 or an errno.
static int name_locate(DosName& n, sf_place* place, bool follow_last = true) {
    if (n.place.dir < 0)
        return follow_last ? sf_locate(AT_FDCWD, n.path.c_str(), place)
                           : sf_locate_entry(AT_FDCWD, n.path.c_str(), place);
    int why = sf_place_dup(&n.place, place);
    return why ? why : sf_look(place);
}

// The name reached the entry at place: it keeps it for the rest of the run, and for a regular file
// which file it was.
static void name_reached(DosName& n, const sf_place& place) {
    if (n.place.dir >= 0 || place.st.st_mode == 0 || sf_place_dup(&place, &n.place) != 0) return;
    if (S_ISREG(place.st.st_mode)) {
        n.dev = place.st.st_dev;
        n.ino = place.st.st_ino;
    }
}

// The program itself changed what the name stands for (a delete, a rename away or onto it): from
// now on the name stands for what is at place, nothing when nothing is.
static void name_repin(DosName& n, const sf_place& place) {
    sf_place_close(&n.place);
    if (sf_place_dup(&place, &n.place) != 0) n.place.dir = -1;
    bool regular = S_ISREG(place.st.st_mode);
    n.dev = regular ? place.st.st_dev : 0;
    n.ino = regular ? place.st.st_ino : 0;
}

static void name_forget_all(void) {
    for (auto& [key, n] : dos_names) sf_place_close(&n.place);
    dos_names.clear();
}

// ---- file handles ------------------------------------------------------------------------------

// The lowest closed file handle; -1 when all are open.
static int handle_free(void) {
    for (int h = DOS_FIRST_FILE; h < DOS_HANDLES; h++)
        if (!dos_handles[h].open) return h;
    return -1;
}

static bool handle_is_file(uint16_t h) { return h < DOS_HANDLES && dos_handles[h].open; }

// Handle h now stands for host descriptor fd.
static DosHandle& handle_take(int h, int fd, bool created) {
    DosHandle& d = dos_handles[h];
    d.open = true;
    d.fd = fd;
    d.created = created;
    d.recovery = false;
    d.rec_folder = -1;
    d.key.clear();
    return d;
}

// DOS's error for a host error on finding, creating or opening path: a missing file is error 2
// only when its directory is there; a file that stands where the one the name reached stood, but
// is another, is held by another program as DOS has it (20h).
static uint16_t open_error(int err, const std::string& path) {
    switch (err) {
    case ENOENT:
        return host_is_dir(host_dir_of(path)) ? DOS_ERR_FILE_NOT_FOUND : DOS_ERR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DOS_ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOS_ERR_TOO_MANY_OPEN;
    case ESTALE: return DOS_ERR_SHARING_VIOLATION;
    default:  // EACCES, EPERM, EISDIR, EROFS and the rest: DOS can only refuse
        return DOS_ERR_ACCESS_DENIED;
    }
}

// DOS's error for a failed lookup of path (sf_locate): a folder on the way is missing, so the path
// is not found (3), not merely the file.
static uint16_t locate_error(int err, const std::string& path) {
    return err == ENOENT ? uint16_t(DOS_ERR_PATH_NOT_FOUND) : open_error(err, path);
}

// The name at DS:DX and its record; false after failing r with DOS's error.
static bool named(union REGS* r, uint16_t seg, uint16_t off, uint16_t empty_error,
                  std::string* name, DosName** record) {
    uint16_t error;
    if (!name_take(seg, off, empty_error, name, &error)) {
        dos_fail(r, error);
        return false;
    }
    *record = &name_record(*name);
    return true;
}

// Tells on standard error, once a run for each name, of an old text that a save of the file cut
// short left beside it (or in the recovery folder): the file may hold a part of a new text.
static void tell_recovery(DosName& n, const std::string& name, const sf_place& place) {
    char kept[PATH_MAX];
    if (n.told || !S_ISREG(place.st.st_mode) || !sf_recovery_find(&place, kept, sizeof kept))
        return;
    n.told = true;
    std::fflush(stdout);
    std::fprintf(stderr, "avio: %s: a save of it was cut short; its old text is kept whole in %s\n",
                 name.c_str(), kept);
}

// Opens the DOS name at DS:DX on the host with flags and takes a handle for it: AX = the handle,
// or DOS's error.  A handle is taken before the name is looked at, so a full table gives error 4
// whatever the name.
static void file_open(union REGS* r, const struct SREGS* s, int flags) {
    int h = handle_free();
    if (h < 0) return dos_fail(r, DOS_ERR_TOO_MANY_OPEN);
    std::string name;
    DosName* n;
    if (!named(r, s->ds, r->x.dx, DOS_ERR_FILE_NOT_FOUND, &name, &n)) return;
    sf_place place;
    if (int why = name_locate(*n, &place)) return dos_fail(r, locate_error(why, n->path));
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    int fd = -1, err = ENOENT;
    if (place.st.st_mode != 0) {
        // Never through a link: what the name found is what opens.  Without O_NONBLOCK the host's
        // open of a FIFO waits for its other end, which may never come.
        do
            fd = openat(place.dir, place.name,
                        flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
        err = errno;
        // A socket opens for nothing on the host, yet it is there: for reading it opens as a
        // device whose reads fail, so that a program can ask what it is rather than take it for a
        // file that merely refuses to be read, which might be renamed or replaced.
        if (fd < 0 && err == ENXIO && !writing && S_ISSOCK(place.st.st_mode)) {
            fd = openat(place.dir, place.name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
            err = errno;
        }
    }
    struct stat st;
    bool socket = fd >= 0 && S_ISSOCK(place.st.st_mode);
    uint16_t refused = 0;
    if (fd < 0) refused = open_error(err == ELOOP ? ESTALE : err, n->path);
    // A directory opens read-only on the host; a file without write bits opens for writing when
    // the process is root, where DOS refuses it.  (What the host refuses, open refused already.)
    // Open for both, a FIFO would have the program for its own other end: the open would not
    // wait for a reader, and once the pipe is full every write would wait for ever.
    else if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (writing && (st.st_mode & 0222) == 0) ||
             (S_ISFIFO(st.st_mode) && (flags & O_ACCMODE) == O_RDWR))
        refused = DOS_ERR_ACCESS_DENIED;
    // Reads and writes go as DOS's do, whole or to the end, without EAGAIN half-way.
    else if (!socket && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refused = DOS_ERR_ACCESS_DENIED;
    if (refused) {
        if (fd >= 0) close(fd);
        sf_place_close(&place);
        return dos_fail(r, refused);
    }
    name_reached(*n, place);
    if (!writing) tell_recovery(*n, name, place);
    sf_place_close(&place);
    handle_take(h, fd, false);
    dos_ok(r, uint16_t(h));
}

// 3Ch: CX = attributes; an existing file is cut to length 0, a new one made.  The handle reads
// and writes even when the new file is read-only.  Hidden, system, archive, volume label and
// shareable have no host meaning and are ignored.  So is the directory bit, as DOS ignores it
// here: an ordinary file is made (folders are made by another function).
//
// The old text is never lost to a failed save, where DOS would have cut it to nothing already:
// the new text takes the old one's place only when the handle is closed after every write went
// through (safefile.h says how).  The name's file must still be the one it first reached in this
// run (error 20h otherwise); a name that is another user's link in a shared folder is refused
// (error 5).  Devices and other files that are not regular are written into directly.
void dos_create(union REGS* r, const struct SREGS* s) {
    uint16_t attr = r->x.cx;
    if (attr & ~ATTR_KNOWN)
        pc_fault("INT 21h function 3Ch: file attributes %04Xh are not modelled", attr);
    mode_t mode = (attr & ATTR_READ_ONLY) ? 0444 : 0666;
    int h = handle_free();
    if (h < 0) return dos_fail(r, DOS_ERR_TOO_MANY_OPEN);
    std::string name;
    DosName* n;
    if (!named(r, s->ds, r->x.dx, DOS_ERR_PATH_NOT_FOUND, &name, &n)) return;
    sf_place place;
    if (int why = name_locate(*n, &place)) return dos_fail(r, locate_error(why, n->path));
    sf_save save;
    int why = sf_begin(&save, &place, mode, n->dev, n->ino);
    // A FIFO that nobody reads would take the text nowhere.
    if (why == ENXIO) why = EACCES;
    // The name is bound to where a file is made under it, as to a file it reached: a second
    // create of it in another case, before the first is closed, goes to the same place.
    if (n->place.dir < 0 && place.st.st_mode == 0) sf_place_dup(&place, &n->place);
    name_reached(*n, place);
    sf_place_close(&place);
    if (why) return dos_fail(r, open_error(why, n->path));
    DosHandle& d = handle_take(h, save.fd, true);
    d.save = std::move(save);
    d.key = name_key(name);
    dos_ok(r, uint16_t(h));
}

static int recovery_unlink(const DosName& n);

// Ends handle d: a created file's new text takes its place, and its name from now on stands for
// the file saved.  False when it could not.
static bool handle_end(DosHandle& d) {
    d.open = false;
    if (!d.created) {
        close(d.fd);
        return true;
    }
    dev_t dev = 0;
    ino_t ino = 0;
    sf_place place;
    bool same_place = sf_place_dup(&d.save.place, &place) == 0;
    auto known = dos_names.find(d.key);
    if (d.recovery) {
        // A recovery copy replaces only this run's own copy before it, and becomes the run's own
        // copy; the document's own record is not touched.  The copy before it is the one at its
        // place, or one the run took (E1h 03h) since the handle was given, which goes as the run's
        // older text; where the run removed its copy meanwhile (02h), the text written since is
        // kept as a new copy rather than lost.  Either way the run keeps one copy, which 01h never
        // offers back to it and 02h removes.
        DosName* n = known != dos_names.end() ? &known->second : nullptr;
        bool here = n && n->rec_folder == d.rec_folder && n->rec_name == d.save.place.name;
        if (here) {
            d.save.now_dev = n->rec_dev;
            d.save.now_ino = n->rec_ino;
        }
        // The copy it was to replace is gone (the run removed or took it) and nothing has its
        // name: the text becomes a new file there.
        if (d.save.way == SF_REPLACE && same_place && sf_look(&place) == 0 && place.st.st_mode == 0)
            d.save.way = SF_NEW;
        bool ok = sf_commit(&d.save, &dev, &ino) == 0;
        if (ok && n && same_place) {
            if (!here) recovery_unlink(*n);
            n->rec_name = place.name;
            n->rec_folder = d.rec_folder;
            n->rec_dev = dev;
            n->rec_ino = ino;
        }
        if (same_place) sf_place_close(&place);
        return ok;
    }
    // Two files created under one name before either is closed: each close's text takes the
    // name, over what the one closed before put there.
    if (known != dos_names.end()) {
        d.save.now_dev = known->second.dev;
        d.save.now_ino = known->second.ino;
    }
    bool ok = sf_commit(&d.save, &dev, &ino) == 0;
    if (ok && ino && same_place && known != dos_names.end()) {
        DosName& n = known->second;
        if (n.place.dir < 0) sf_place_dup(&place, &n.place);
        n.dev = dev;
        n.ino = ino;
    }
    if (same_place) sf_place_close(&place);
    return ok;
}

// 3Dh: AL bits 0-2 = access (0 read, 1 write, 2 both); the sharing and inheritance bits have no
// effect with one program running, and are ignored.
void dos_open(union REGS* r, const struct SREGS* s) {
    static const int flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    uint8_t access = r->h.al & 0x07;
    if (access > 2) return dos_fail(r, DOS_ERR_INVALID_ACCESS);
    file_open(r, s, flags[access]);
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
// read, 0 at the end of the file.  A created file reads back what was written to it.
void dos_read(union REGS* r, const struct SREGS* s) {
    uint16_t h = r->x.bx;
    if (h < DOS_FIRST_FILE)
        pc_fault("INT 21h function 3Fh: reading standard device handle %u is not modelled", h);
    if (!handle_is_file(h)) return dos_fail(r, DOS_ERR_INVALID_HANDLE);
    DosHandle& d = dos_handles[h];
    std::vector<uint8_t> buf(r->x.cx);
    size_t got = 0;
    while (got < buf.size()) {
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
// 1 and 2 go to the host's standard output and standard error.  A created file written in place
// takes its text in memory until the close; whether the disk has the room shows there.
void dos_write(union REGS* r, const struct SREGS* s) {
    uint16_t h = r->x.bx;
    bool device = h == 1 || h == 2;
    if (h < DOS_FIRST_FILE && !device)
        pc_fault("INT 21h function 40h: writing standard device handle %u is not modelled", h);
    if (!device && !handle_is_file(h)) return dos_fail(r, DOS_ERR_INVALID_HANDLE);
    DosHandle* d = device ? nullptr : &dos_handles[h];
    int fd = device ? (h == 1 ? STDOUT_FILENO : STDERR_FILENO) : d->fd;
    if (r->x.cx == 0) {
        if (device) return dos_ok(r, 0);
        off_t at = lseek(fd, 0, SEEK_CUR);
        if (at < 0 || ftruncate(fd, at) != 0) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
        return dos_ok(r, 0);
    }
    if (device) std::fflush(h == 1 ? stdout : stderr);  // keep order with the host's own output
    std::vector<uint8_t> buf(r->x.cx);
    pc_copy_out(s->ds, r->x.dx, buf.data(), buf.size());
    long done = d && d->created ? sf_write(&d->save, buf.data(), buf.size())
                                : host_write(fd, buf.data(), buf.size());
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
        const DosHandle& d = dos_handles[h];
        struct stat st;
        if (fstat(d.created && d.save.target >= 0 ? d.save.target : d.fd, &st) != 0)
            return dos_fail(r, DOS_ERR_ACCESS_DENIED);
        if (S_ISREG(st.st_mode)) info = INFO_DRIVE_C;
    }
    r->x.dx = info;
    dos_ok(r, info);
}

// ---- names in directories -----------------------------------------------------------------------

// The existing file or directory that the DOS name at DS:DX stands for (links followed as a save
// follows them): its record and where it is.  False after failing r with DOS's error.
static bool existing_named(union REGS* r, const struct SREGS* s, DosName** n, sf_place* place) {
    std::string name;
    if (!named(r, s->ds, r->x.dx, DOS_ERR_FILE_NOT_FOUND, &name, n)) return false;
    int why = name_locate(**n, place);
    if (why) {
        dos_fail(r, locate_error(why, (*n)->path));
        return false;
    }
    if (place->st.st_mode == 0) {
        sf_place_close(place);
        dos_fail(r, open_error(ENOENT, (*n)->path));
        return false;
    }
    return true;
}

// 41h: DS:DX = the name.  A directory or a read-only file is refused (error 5), as is a file
// whose folder the process may not change; a name that is a link removes the link.
void dos_delete(union REGS* r, const struct SREGS* s) {
    DosName* n;
    sf_place target, entry;
    if (!existing_named(r, s, &n, &target)) return;
    bool refused = S_ISDIR(target.st.st_mode) || host_read_only(target.st);
    sf_place_close(&target);
    if (refused) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    if (int why = sf_locate_entry(AT_FDCWD, n->path.c_str(), &entry))
        return dos_fail(r, locate_error(why, n->path));
    int why = unlinkat(entry.dir, entry.name, 0) == 0 ? 0 : errno;
    if (!why && sf_look(&entry) == 0) name_repin(*n, entry);
    sf_place_close(&entry);
    if (why) return dos_fail(r, open_error(why, n->path));
    dos_ok(r, 0);
}

// 43h: AL = 0 gets the attributes of the file or directory DS:DX into CX: 01h read-only (as
// create and open judge it), 10h directory.  Setting them (AL = 1) is not modelled.
void dos_attributes(union REGS* r, const struct SREGS* s) {
    if (r->h.al != 0) pc_fault("INT 21h function 43h: subfunction %02Xh is not modelled", r->h.al);
    DosName* n;
    sf_place place;
    if (!existing_named(r, s, &n, &place)) return;
    uint16_t attr = S_ISDIR(place.st.st_mode) ? ATTR_DIRECTORY : 0;
    if (host_read_only(place.st)) attr |= ATTR_READ_ONLY;
    sf_place_close(&place);
    r->x.cx = attr;
    dos_ok(r, attr);
}

// The new name of a rename or a copy at ES:DI: its record and where the entry would go, links
// followed as a save follows them (a link that leads to no file names that link's target).  False
// after failing r with DOS's error.
static bool new_named(union REGS* r, const struct SREGS* s, std::string* name, DosName** n,
                      sf_place* place) {
    if (!named(r, s->es, r->x.di, DOS_ERR_PATH_NOT_FOUND, name, n)) return false;
    if (int why = name_locate(**n, place)) {
        dos_fail(r, locate_error(why, (*n)->path));
        return false;
    }
    return true;
}

// 56h: DS:DX = the file's name, ES:DI = its new name, in the same or another folder.  A new name
// that is taken (a file, a directory, a link to either) is refused with error 5, as DOS refuses
// it; so is a directory as the old name.  A read-only file may be renamed, as in DOS.
// Afterwards the new name stands for the file; the old name keeps its host path, now of no file:
// it opens nothing (error 2), and a file created under it is made there again rather than in a
// file whose name differs only in case.
void dos_rename(union REGS* r, const struct SREGS* s) {
    DosName *from_name, *to_name;
    sf_place from, entry, to;
    std::string to_text;
    if (!existing_named(r, s, &from_name, &from)) return;
    bool folder = S_ISDIR(from.st.st_mode);
    sf_place_close(&from);
    if (folder) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    // What moves is the name's own entry: a link moves as the link.
    if (int why = sf_locate_entry(AT_FDCWD, from_name->path.c_str(), &entry))
        return dos_fail(r, locate_error(why, from_name->path));
    if (!new_named(r, s, &to_text, &to_name, &to)) return sf_place_close(&entry);
    uint16_t error = 0;
    if (to.st.st_mode != 0) {
        error = DOS_ERR_ACCESS_DENIED;  // the name is taken
    } else if (int why = sf_rename_new(entry.dir, entry.name, to.dir, to.name)) {
        if (why == EXDEV)
            error = DOS_ERR_NOT_SAME_DEVICE;
        else
            error =
                why == ENOENT ? uint16_t(DOS_ERR_FILE_NOT_FOUND) : open_error(why, to_name->path);
    }
    if (!error) {
        // The old name keeps its place, now of nothing; the new one stands for what moved, which
        // for a link is where the link leads.
        if (sf_look(&entry) == 0) name_repin(*from_name, entry);
        sf_place moved;
        bool found =
            sf_look(&to) == 0 &&
            (!S_ISLNK(to.st.st_mode) ? sf_place_dup(&to, &moved) == 0
                                     : sf_locate(AT_FDCWD, to_name->path.c_str(), &moved) == 0);
        if (found) {
            name_repin(*to_name, moved);
            sf_place_close(&moved);
        }
    }
    sf_place_close(&entry);
    sf_place_close(&to);
    if (error) return dos_fail(r, error);
    dos_ok(r, 0);
}

// E0h, the emulated PC's own (DOS has no such function): DS:DX = a file's name, ES:DI = the name
// of a copy of it to keep.  The copy is a new file with the file's bytes, mode, owner and group as
// far as the host allows (never more access) and extended attributes, whole and on the disk
// before it has its name; it replaces nothing.  A file that cannot be read is kept by giving it
// the new name as well.  Errors: 50h when the new name is taken by anything but that file or a
// copy of the same bytes (which count as kept), a link of any kind included, 20h when the file is
// no longer the one its name first reached in this run, 2 and 3 for a missing file or folder, 5
// when it cannot be made.
void dos_keep_copy(union REGS* r, const struct SREGS* s) {
    DosName *from_name, *to_name;
    sf_place from, to;
    std::string to_text;
    if (!existing_named(r, s, &from_name, &from)) return;
    if (!named(r, s->es, r->x.di, DOS_ERR_PATH_NOT_FOUND, &to_text, &to_name))
        return sf_place_close(&from);
    // Whatever stands at the copy's name, a link of anyone's too, takes the name: the copy
    // replaces nothing and goes through nothing.
    if (int why = name_locate(*to_name, &to, false)) {
        sf_place_close(&from);
        return dos_fail(r, locate_error(why, to_name->path));
    }
    int why = sf_keep(&from, &to, from_name->dev, from_name->ino);
    sf_place_close(&from);
    sf_place_close(&to);
    if (why == EEXIST) return dos_fail(r, DOS_ERR_FILE_EXISTS);
    if (why) return dos_fail(r, open_error(why, from_name->path));
    dos_ok(r, 0);
}

// ---- recovery copies (E1h) ----------------------------------------------------------------------
//
// A program's unsaved text for a file, kept while it runs so that a run that ends without a save
// (a hang-up, a kill, a window closed) leaves it behind.  The copies live in the user's recovery
// folder (safefile.h: private to the user, 0700), never beside the file: in a folder other users
// share, nobody else can read them, put something in their place or see that there is one.  A
// copy is "rec-H-T-P.NAME": H a hash of the file's folder (its real path) and of NAME as DOS
// compares it, T and P this run's start time and process: two runs on one file never write over
// each other's copy, and a later run finds every copy of the file by "rec-H-".

// The hash part of the copies' names for the file the record stands for, and the file's name and
// what stands there, in *place (closed by the caller).  0 or an errno.
static int recovery_of(DosName& n, sf_place* place, char* prefix, size_t size) {
    if (int why = name_locate(n, place)) return why;
    char folder[PATH_MAX];
    if (!sf_folder_path(place->dir, folder, sizeof folder)) {
        sf_place_close(place);
        return ENOENT;
    }
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a, 64 bits
    auto mix = [&h](const char* t) {
        for (; *t; t++) {
            unsigned char c = (unsigned char)*t;
            if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
            h = (h ^ c) * 0x100000001B3ull;
        }
    };
    // The folder's path is hashed as it is (a host path is case-sensitive); the name as DOS sees it.
    for (const char* t = folder; *t; t++) h = (h ^ (unsigned char)*t) * 0x100000001B3ull;
    mix("/");
    mix(place->name);
    std::snprintf(prefix, size, "rec-%016llx-", (unsigned long long)h);
    return 0;
}

// This run's part of a copy's name: its start and its process, and in a later run of the same
// process (after a reset of the machine) the number of the runs before it that made copies, since
// one starting in the same second would otherwise take an earlier run's copy for its own: write
// over it and never be offered it.  Made at the run's first copy; dos_end forgets it.
static char recovery_mark[64];
static unsigned long recovery_marks_before;  // runs of this process that made a mark

static const char* recovery_run_mark(void) {
    if (recovery_mark[0]) return recovery_mark;
    unsigned long long start = (unsigned long long)time(nullptr);
    unsigned long pid = (unsigned long)getpid();
    if (recovery_marks_before == 0)
        std::snprintf(recovery_mark, sizeof recovery_mark, "%llx-%lx", start, pid);
    else
        std::snprintf(recovery_mark, sizeof recovery_mark, "%llx-%lx-%lx", start, pid,
                      recovery_marks_before);
    return recovery_mark;
}

// A regular file of this user's own at name in folder dir: the copies' folder is private, but a
// copy is read only when it is what a run of this user's made.
static bool recovery_is_copy(int dir, const char* name, struct stat* st) {
    return fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st->st_mode) &&
           st->st_uid == geteuid();
}

static bool newer(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// What a subfunction that gives a handle needs: a free handle in *h, the name at DS:DX and its
// record, and the file's place and copies' prefix (recovery_of).  False after failing r.
static bool recovery_named(union REGS* r, const struct SREGS* s, uint16_t empty_error, int* h,
                           std::string* name, DosName** n, sf_place* file, char (&prefix)[64]) {
    if ((*h = handle_free()) < 0) {
        dos_fail(r, DOS_ERR_TOO_MANY_OPEN);
        return false;
    }
    if (!named(r, s->ds, r->x.dx, empty_error, name, n)) return false;
    if (int why = recovery_of(**n, file, prefix, sizeof prefix)) {
        dos_fail(r, locate_error(why, (*n)->path));
        return false;
    }
    return true;
}

// AL = 00h: this run's copy, made or replaced; AX = a handle to write it through, put in place at
// the close as a save is.
static void recovery_create(union REGS* r, const struct SREGS* s) {
    int h;
    std::string name;
    DosName* n;
    sf_place file;
    char prefix[64];
    if (!recovery_named(r, s, DOS_ERR_PATH_NOT_FOUND, &h, &name, &n, &file, prefix)) return;
    int dir = -1;
    if (n->rec_name.empty()) {
        for (int k = 0; dir < 0 && k < SF_RECOVERY_FOLDERS; k++)
            if ((dir = sf_recovery_folder(k, true)) >= 0) n->rec_folder = k;
        // The file's name is there for the person who looks in the folder; cut to fit a name.
        std::string copy = std::string(prefix) + recovery_run_mark() + ".";
        if (dir >= 0) n->rec_name = copy + std::string(file.name).substr(0, NAME_MAX - copy.size());
    } else {
        dir = sf_recovery_folder(n->rec_folder, true);
    }
    sf_place_close(&file);
    if (dir < 0) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    sf_place place{dir, {}, {}};
    std::snprintf(place.name, sizeof place.name, "%s", n->rec_name.c_str());
    sf_save save;
    int why = sf_look(&place);
    if (!why) why = sf_begin(&save, &place, 0600, n->rec_dev, n->rec_ino);
    sf_place_close(&place);
    if (why) return dos_fail(r, open_error(why, n->rec_name));
    DosHandle& d = handle_take(h, save.fd, true);
    d.save = std::move(save);
    d.recovery = true;
    d.rec_folder = n->rec_folder;
    d.key = name_key(name);
    dos_ok(r, uint16_t(h));
}

// AL = 01h: the newest copy of the file that is newer than the file (any, when there is no file),
// this run's own aside, opened for reading: AX = its handle; error 2 when there is none.
static void recovery_open(union REGS* r, const struct SREGS* s) {
    int h;
    std::string name;
    DosName* n;
    sf_place file;
    char prefix[64];
    if (!recovery_named(r, s, DOS_ERR_FILE_NOT_FOUND, &h, &name, &n, &file, prefix)) return;
    const bool there = S_ISREG(file.st.st_mode);
    const struct timespec file_time = file.st.st_mtim;
    sf_place_close(&file);
    std::string best;
    int best_folder = -1;
    struct timespec best_time = {0, 0};
    for (int k = 0; k < SF_RECOVERY_FOLDERS; k++) {
        int dir = sf_recovery_folder(k, false);
        if (dir < 0) continue;
        int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!listing && fd >= 0) close(fd);
        while (listing)
            if (struct dirent* e = readdir(listing)) {
                struct stat st;
                if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) != 0 ||
                    (k == n->rec_folder && n->rec_name == e->d_name) ||
                    !recovery_is_copy(dir, e->d_name, &st) ||
                    (there && !newer(st.st_mtim, file_time)))
                    continue;
                if (best.empty() || newer(st.st_mtim, best_time)) {
                    best = e->d_name;
                    best_folder = k;
                    best_time = st.st_mtim;
                }
            } else {
                closedir(listing);
                listing = nullptr;
            }
        close(dir);
    }
    if (best.empty()) return dos_fail(r, DOS_ERR_FILE_NOT_FOUND);
    int dir = sf_recovery_folder(best_folder, false);
    int fd =
        dir < 0 ? -1 : openat(dir, best.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (dir >= 0) close(dir);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    n->offered_name = best;
    n->offered_folder = best_folder;
    handle_take(h, fd, false);
    dos_ok(r, uint16_t(h));
}

// Removes this run's copy of the file of record n, if it has one: only the file this run wrote or
// took, whatever else stands under its name is let be.  0 or an errno.
static int recovery_unlink(const DosName& n) {
    if (n.rec_name.empty()) return 0;
    int dir = sf_recovery_folder(n.rec_folder, false);
    struct stat st;
    int why = 0;
    if (dir >= 0 && recovery_is_copy(dir, n.rec_name.c_str(), &st) && st.st_dev == n.rec_dev &&
        st.st_ino == n.rec_ino && unlinkat(dir, n.rec_name.c_str(), 0) != 0)
        why = errno;
    if (dir >= 0) close(dir);
    return why;
}

// AL = 02h: this run's copy of the file removed (its text is safe elsewhere now).
static void recovery_remove(union REGS* r, const struct SREGS* s) {
    std::string name;
    DosName* n;
    if (!named(r, s->ds, r->x.dx, DOS_ERR_FILE_NOT_FOUND, &name, &n)) return;
    if (n->rec_name.empty()) return dos_ok(r, 0);
    if (recovery_unlink(*n)) return dos_fail(r, DOS_ERR_ACCESS_DENIED);
    n->rec_name.clear();
    n->rec_folder = -1;
    n->rec_dev = 0;
    n->rec_ino = 0;
    dos_ok(r, 0);
}

// AL = 03h: the copy AL = 01h opened last becomes this run's own: the next copy written replaces
// it, and AL = 02h removes it.  Error 2 when none was opened.
static void recovery_adopt(union REGS* r, const struct SREGS* s) {
    std::string name;
    DosName* n;
    if (!named(r, s->ds, r->x.dx, DOS_ERR_FILE_NOT_FOUND, &name, &n)) return;
    if (n->offered_name.empty()) return dos_fail(r, DOS_ERR_FILE_NOT_FOUND);
    int dir = sf_recovery_folder(n->offered_folder, false);
    struct stat st;
    bool found = dir >= 0 && recovery_is_copy(dir, n->offered_name.c_str(), &st);
    if (dir >= 0) close(dir);
    if (!found) return dos_fail(r, DOS_ERR_FILE_NOT_FOUND);
    // This run's own copy before it, if it wrote one, has the same text or older: it goes.
    recovery_remove(r, s);
    n->rec_name = n->offered_name;
    n->rec_folder = n->offered_folder;
    n->rec_dev = st.st_dev;
    n->rec_ino = st.st_ino;
    n->offered_name.clear();
    n->offered_folder = -1;
    dos_ok(r, 0);
}

// E1h, the emulated PC's own: recovery copies of a program's unsaved text for the file named at
// DS:DX, selected by AL (00h write this run's copy, 01h open the newest earlier copy, 02h remove
// this run's copy, 03h take the copy opened as this run's own).
void dos_recovery(union REGS* r, const struct SREGS* s) {
    switch (r->h.al) {
    case 0x00: recovery_create(r, s); break;
    case 0x01: recovery_open(r, s); break;
    case 0x02: recovery_remove(r, s); break;
    case 0x03: recovery_adopt(r, s); break;
    default: pc_fault("INT 21h function E1h: subfunction %02Xh is not modelled", r->h.al);
    }
}

// ---- the end of the program ---------------------------------------------------------------------

// Files still open when the program ends are closed, as DOS closes them; a created one takes the
// old one's place if its writes went through.  The names' host files are forgotten with the run,
// and so is the mark of its recovery copies: a next run of the machine has copies of its own.
void dos_end(void) {
    for (int h = DOS_FIRST_FILE; h < DOS_HANDLES; h++)
        if (dos_handles[h].open) handle_end(dos_handles[h]);
    name_forget_all();
    if (recovery_mark[0]) recovery_marks_before++;
    recovery_mark[0] = 0;
}
