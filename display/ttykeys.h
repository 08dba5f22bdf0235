// ttykeys.h - the bytes a terminal sends for its keys, as BIOS key values.
//
// Understood: printable ASCII (with the scan codes of a US keyboard), Enter (CR or LF), Tab,
// Backspace (DEL or ^H), the other control characters as Ctrl and a letter, ESC, and the
// sequences of xterm, VT220, rxvt and the Linux console for the arrows, Home, End, Ins, Del,
// PgUp, PgDn and F1 to F10, with or without modifiers (which are not kept).  No state.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the first key of buf[0..n) (n > 0).  Returns how many bytes it takes and sets *key to
// its BIOS value (scan code high, character low), or to 0 when those bytes are dropped: an
// unknown sequence, or a byte no PC key types (UTF-8 text, for one).  Returns 0 when the bytes
// so far may be the start of a longer sequence and more may be on their way; with settled (no
// byte has come for a short while), it always decides, so a lone ESC is the ESC key.
size_t ttykeys_decode(const uint8_t* buf, size_t n, bool settled, uint16_t* key);
