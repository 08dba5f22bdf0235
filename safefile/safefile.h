// safefile.h - files on the host found, replaced and copied so that no text is lost and no other
// user can steer a write: what the emulated DOS and TOVIK both save through.
//
// Finding.  A path is found as a folder held open and a name in it, component by component.  A
// symbolic link, as the last component or on the way, is followed only where the kernel's
// fs.protected_symlinks would follow it for this user, whatever that setting is: in a sticky
// folder that every user may write, only a link of the user's own or of the folder's owner.
// Another user's link there is refused (EACCES), so that nobody who shares the folder can send a
// save into a file of their choosing.  Links elsewhere, the user's own in particular, are
// followed to their end, where the file is written: a link stays a link.
//
// Saving.  The new text goes to a file of its own and reaches the old file's place only when it
// is whole and on the disk.  Where the folder takes the new file and nothing speaks against it, a
// new file takes the old one's name in one step (SF_REPLACE), given the old file's mode, owner,
// group and extended attributes first.  A file that must keep its inode is written in place
// (SF_IN_PLACE): one with further hard links, one in a folder this user may not add to, another
// user's file (whose owner a new file could not keep), one whose attributes cannot be read.  Its
// old text is first copied aside, flushed, and removed only once the new text is whole and
// flushed, so that a kill half-way leaves the old text whole beside the file (or, where the
// folder takes no file, in the recovery folder).  A file this user may not open for writing is
// refused, as is one without any write bit (also for root), the refusal DOS gives a read-only
// file.  A file that stands where the saved file stood, but is not it (replaced meanwhile, or a
// link put in its place), is refused (ESTALE).
//
// Names of the unit's own files beside the file they serve: ".NAME.~avio-new-I~" holds a new
// text on its way, ".NAME.~avio-old-I~" an old text kept while a file is written in place, I
// being the hexadecimal inode number of that file itself (in the recovery folder an old text is
// "D-I.NAME.~avio-old-J~", D and I the file's device and inode).  Only a regular file of this
// user, with one link, whose name holds its own inode number is taken for the unit's own: what
// killed runs left of new texts is removed by the next save of the same file; an old text only by
// the save that kept it, once that save is whole.
//
// Every file the unit makes is created with mode 0600 (or, for a file that is new, the mode the
// caller gives, which the umask and a folder's default ACL narrow), and is given the identity of
// the file it stands for before it gets a name: never more access than that file had.
//
// State: the inodes kept by a second link in this run (sf_keep on a file it could not read).
#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A place for a file: a folder held open and a name in it, and what stands there.
struct sf_place {
    int dir;                  // the folder, opened O_PATH; -1 when there is no place
    char name[NAME_MAX + 1];  // the entry in it
    struct stat st;           // the entry (not followed); st_mode 0 when nothing stands there
};

// What a file is besides its bytes, which a file that takes its place or copies it must have too.
struct sf_identity {
    mode_t mode;  // permission bits, set-id and sticky bits
    uid_t uid;
    gid_t gid;
    std::vector<std::pair<std::string, std::string>> xattrs;  // extended attributes, ACLs too
};

enum sf_way : uint8_t {
    SF_NEW,       // nothing stands at the name: the new file gets it, replacing nothing
    SF_REPLACE,   // a new file takes the old one's name in one step
    SF_IN_PLACE,  // the old file's inode takes the new text (its old text kept aside meanwhile)
    SF_DEVICE     // not a regular file (a FIFO with a reader, a device): written into directly
};

// A save under way.
struct sf_save {
    sf_way way;
    int fd;          // where the new text is written (and may be read back)
    int target;      // SF_IN_PLACE, SF_DEVICE: the file itself, open for writing
    sf_place place;  // where the file is (its own folder descriptor)
    dev_t dev;       // the old file (SF_REPLACE, SF_IN_PLACE)
    ino_t ino;
    bool failed;    // a write failed or fell short
    dev_t now_dev;  // set by the caller before the commit: a file that may stand at the name
    ino_t now_ino;  // by then and be replaced (its own earlier save of the same name); ino 0: none
    char temp[NAME_MAX + 1];  // the new text's name beside the file while it has one; "" else
    sf_identity old;          // SF_REPLACE: what the new file is given
};

// Finds path (relative to the folder at, or AT_FDCWD) as *place.  0, or an errno: EACCES for a
// link not to follow, ELOOP, ENOENT or ENOTDIR for a folder that is not there, ENAMETOOLONG,
// EISDIR for a path that ends in '/'.
int sf_locate(int at, const char* path, sf_place* place);
// The same, but a link as the last component is not followed: the place of a new entry that must
// replace nothing, where whatever stands, a link too, is taken.
int sf_locate_entry(int at, const char* path, sf_place* place);
// What stands at place now (place->st again).  0 or an errno.
int sf_look(sf_place* place);
// A copy of place with a folder descriptor of its own, in *copy.  0 or an errno.
int sf_place_dup(const sf_place* place, sf_place* copy);
void sf_place_close(sf_place* place);
// Whether the file at place is the file of dev and ino.
bool sf_is(const sf_place* place, dev_t dev, ino_t ino);

// Begins a save of the file at place (located, or looked at again, just before).  With
// expect_ino nonzero the file there must be that one (or be gone: a new file is made).  mode is a
// new file's mode, before the umask.  0, or an errno: EACCES, EPERM, EROFS (refused), ESTALE (the
// file at the name is not the one expected), EISDIR, ENXIO (a FIFO nobody reads), ENOSPC.
int sf_begin(sf_save* save, const sf_place* place, mode_t mode, dev_t expect_dev, ino_t expect_ino);
// Writes n bytes of the new text; returns the bytes written, fewer when the disk is full or the
// file-size limit reached (the save then fails at its end), -1 on another error.
long sf_write(sf_save* save, const void* p, size_t n);
// Puts the new text in place.  0, or an errno (nothing changed then; the old file stands as it
// was).  *dev and *ino receive the saved file's identity when given.
int sf_commit(sf_save* save, dev_t* dev, ino_t* ino);
// Drops the new text; the old file stands as it was.
void sf_abort(sf_save* save);

// Renames the entry from (in folder from_dir) to to (in to_dir), replacing nothing, also on a file
// system that cannot refuse a taken name in the same step.  0 or an errno (EEXIST: taken).
int sf_rename_new(int from_dir, const char* from, int to_dir, const char* to);

// Keeps a copy of the file at from under the name at to: a new file with its bytes (holes kept as
// holes), its mode, owner and group as far as the host allows and never more access, and its
// extended attributes, whole and on the disk before it gets the name, replacing nothing.  A file
// this user cannot read gets the name as a second link instead.  0 when the copy is there (also
// when to already is that file, or a regular file of the same bytes); EEXIST when the name holds
// something else; ESTALE when from is not the file of expect_dev/expect_ino (unless that is 0);
// another errno when it cannot be made.
int sf_keep(const sf_place* from, const sf_place* to, dev_t expect_dev, ino_t expect_ino);

// The path of an old text that a save cut short left for the file at place, in out (size n):
// true when there is one.
bool sf_recovery_find(const sf_place* place, char* out, size_t n);

// The recovery folders, in the order they are tried: the user's state folder ($XDG_STATE_HOME/avio
// or ~/.local/state/avio), then avio-UID in the temporary folder.  Folder k opened O_PATH, made
// (mode 0700) when make and missing; only a folder of this user's that no other user may enter is
// taken.  -1 with errno set otherwise (ENOENT past the last).
enum : int { SF_RECOVERY_FOLDERS = 2 };
int sf_recovery_folder(int k, bool make);
// The real path of the folder dir (held open) in out (size n); false when it has none.
bool sf_folder_path(int dir, char* out, size_t n);
