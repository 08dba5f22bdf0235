// ttyinfo.h - what a terminal's terminfo entry says it can do, as far as the terminal front end
// asks: how it moves rows up and down.  The compiled entry is read as ncurses writes it, from
// the folders ncurses looks in, without a library of its own.
#pragma once

#include <cstddef>
#include <cstdint>

// TTY_MOVE_* (ttydraw.h) for the terminal type `term` (TERM): TTY_MOVE_REGION where its entry has
// a scroll region, index and reverse index, TTY_MOVE_LINES where it has line inserts and deletes
// of one line and of many, each in the ANSI form that the renderer sends.  0 where term is empty
// or null, names no entry that can be read, or the entry has neither.
uint8_t ttyinfo_moves(const char* term);

// The same from a compiled entry's bytes (n of them): 0 when they are no entry.
uint8_t ttyinfo_moves_of_entry(const uint8_t* entry, size_t n);
