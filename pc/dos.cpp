// dos.cpp - DOS (INT 21h): the functions of the memory arena (dos_memory.cpp) and of files on
// the host (dos_files.cpp), dispatched by AH.  Anything else stops the emulator.
#include "dos.h"

void dos_reset(void) {
    dos_memory_reset();
    dos_end();
    dos_clipboard_reset();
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
    case DOS_ALLOC: dos_alloc(r); break;
    case DOS_FREE: dos_free(r, s); break;
    case DOS_RESIZE: dos_resize(r, s); break;
    case DOS_CLIPBOARD: dos_clipboard(r, s); break;
    default: pc_fault("INT 21h function %02Xh is not modelled", r->h.ah);
    }
}
