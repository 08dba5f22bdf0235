// ttykeys.h - the bytes a terminal sends for its keys, as BIOS key values, and the text it sends.
//
// Understood: printable ASCII (with the scan codes of a US keyboard), Enter (CR or LF), Tab,
// Backspace (DEL or ^H), the other control characters as Ctrl and a letter, ESC, and the
// sequences of xterm, VT220, rxvt and the Linux console for the arrows, Home, End, Ins, Del,
// PgUp, PgDn and F1 to F10, with or without modifiers (which are not kept).  Characters beyond
// ASCII (an input method's commit, a paste without brackets) and a bracketed paste (ESC [ 200 ~
// ... ESC [ 201 ~, its ASCII and line ends included) are text: the key PC_KEY_TEXT, its text in
// the decoder's state.  Bytes that are no UTF-8 are dropped.  The state is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ttykeys_state {
    bool in_paste = false;  // between a bracketed paste's start and its end
    std::string text;       // the text being gathered: the paste's so far, or a run of characters
};

// Decodes the first key or text of buf[0..n) (n > 0).  Returns how many bytes it takes and sets
// *key to its BIOS value (scan code high, character low), to 0 when those bytes are dropped (an
// unknown sequence, a byte that is no UTF-8) or went into a paste still open, or to PC_KEY_TEXT
// when s->text holds a whole text: the caller hands it on and empties it.  Characters beyond
// ASCII that come together are one text; a paste is one text, from its start to its end.  Returns
// 0 when the bytes so far may be the start of a longer sequence or character and more may be on
// their way; with settled (no byte has come for a short while), it always decides, so a lone ESC
// is the ESC key, and in a paste a start of its end that goes no further is text.
size_t ttykeys_decode(ttykeys_state* s, const uint8_t* buf, size_t n, bool settled, uint16_t* key);
