// keyscript.h - key scripts: the text that the headless front end types into the keyboard BIOS.
//
// A script has one key per line:
//   - a key name, case-insensitive: ESC Enter Backspace Tab Up Down Left Right Home End PgUp
//     PgDn Ins Del F1 ... F10;
//   - a raw BIOS key value 0xHHHH (1 to 4 hex digits; 0x0000 is refused, because bioskey(1)
//     reports 0 as "no key waiting", and so is 0xFFFE, the key that brings text, which only
//     comes with its text);
//   - text in double quotes, typed key by key as on a US keyboard.  Everything between the first
//     and the last quote of the line is typed, so inner quotes are typed as quotes.  Printable
//     ASCII (20h..7Eh) is typed as keys; the characters beyond ASCII, in UTF-8, as an input
//     method gives them: each run of them, up to the next ASCII character, as one text (the key
//     PC_KEY_TEXT and its text);
//   - paste and text in double quotes, the whole text as one text, as a paste brings it: ASCII
//     and line ends too.  Inside it \n stands for a line feed, \r for a carriage return, \t for
//     a tab and \\ for a backslash; any other byte below 20h, and DEL, is refused, as is any
//     other backslash.  The word paste may be written in any case.
// Empty lines and lines whose first character is '#' are skipped.  Spaces and tabs around a line
// are ignored; lines end in LF or CR LF.  Key values are scan code high, character low, as
// INT 16h function 00h returns them.  No state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest script a front end reads, in bytes: at least a byte a key, so some 6 x 10^7 keys,
// which take minutes to play.  More is a mistake (a disk image named by mistake), which would
// otherwise be read until memory runs out.  (A pipe or a device is refused before it is read.)
enum : size_t { KEYSCRIPT_MOST_BYTES = size_t(64) << 20 };

// Parses the script text[0..length).  Success: *keys holds its keys in order, and *texts the
// texts of its text keys (PC_KEY_TEXT), one each, in the same order.  Failure: *keys and *texts
// are empty and *error (when not null) names the line and the fault, e.g.
// `line 3: unknown key "Foo"`.
bool keyscript_parse(const char* text, size_t length, std::vector<uint16_t>* keys,
                     std::vector<std::string>* texts, std::string* error);
