// keyscript.h - key scripts: the text that the headless front end types into the keyboard BIOS.
//
// A script has one key per line:
//   - a key name, case-insensitive: ESC Enter Backspace Tab Up Down Left Right Home End PgUp
//     PgDn Ins Del F1 ... F10;
//   - a raw BIOS key value 0xHHHH (1 to 4 hex digits; 0x0000 is refused, because bioskey(1)
//     reports 0 as "no key waiting");
//   - text in double quotes, typed key by key as on a US keyboard.  Everything between the first
//     and the last quote of the line is typed, so inner quotes are typed as quotes; only the
//     printable ASCII characters 20h..7Eh can be typed.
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

// Parses the script text[0..length).  Success: *keys holds its keys in order.  Failure: *keys is
// empty and *error (when not null) names the line and the fault, e.g. `line 3: unknown key "Foo"`.
bool keyscript_parse(const char* text, size_t length, std::vector<uint16_t>* keys,
                     std::string* error);
