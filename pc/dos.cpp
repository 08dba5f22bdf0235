// dos.cpp - DOS (INT 21h): the functions of the memory arena (dos_memory.cpp) and of files on
// the host (dos_files.cpp), the time of day, and the emulated PC's own requests to leave
// (machine.cpp), clipboard (dos_clipboard.cpp), text beside the keys (keytext.cpp) and dictionary
// of words (dos_dictionary.cpp), dispatched by AH.  Anything else stops the emulator.
#include "dos.h"

#include <ctime>

void dos_reset(void) {
    dos_memory_reset();
    dos_end();
    dos_clipboard_reset();
    dos_dictionary_reset();
}

// 2Ch: the time of day, local: CH hours, CL minutes, DH seconds, DL hundredths.
void dos_get_time(union REGS* r) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm t;
    time_t secs = now.tv_sec;
    localtime_r(&secs, &t);
    r->h.ch = uint8_t(t.tm_hour);
    r->h.cl = uint8_t(t.tm_min);
    r->h.dh = uint8_t(t.tm_sec > 59 ? 59 : t.tm_sec);  // a leap second reads as :59
    r->h.dl = uint8_t(now.tv_nsec / 10000000);
    r->h.al = 0;
}

void dos_int21(union REGS* r, struct SREGS* s) {
    switch (r->h.ah) {
    case DOS_CREATE: dos_create(r, s); break;
    case DOS_OPEN: dos_open(r, s); break;
    case DOS_CLOSE: dos_close(r); break;
    case DOS_READ: dos_read(r, s); break;
    case DOS_WRITE: dos_write(r, s); break;
    case DOS_DELETE: dos_delete(r, s); break;
    case DOS_ATTRIBUTES: dos_attributes(r, s); break;
    case DOS_IOCTL: dos_ioctl(r); break;
    case DOS_RENAME: dos_rename(r, s); break;
    case DOS_KEEP_COPY: dos_keep_copy(r, s); break;
    case DOS_RECOVERY: dos_recovery(r, s); break;
    case DOS_LEAVE_AS_KEY: pc_leave_as_key(r); break;
    case DOS_GET_TIME: dos_get_time(r); break;
    case DOS_ALLOC: dos_alloc(r); break;
    case DOS_FREE: dos_free(r, s); break;
    case DOS_RESIZE: dos_resize(r, s); break;
    case DOS_CLIPBOARD: dos_clipboard(r, s); break;
    case DOS_KEY_TEXT: dos_key_text(r, s); break;
    case DOS_DICTIONARY: dos_dictionary(r, s); break;
    default: pc_fault("INT 21h function %02Xh is not modelled", r->h.ah);
    }
}
