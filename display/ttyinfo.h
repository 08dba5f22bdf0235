// ttyinfo.h - what a terminal's terminfo entry says it can do, as far as the terminal front end
// asks: how it moves rows up and down.  The entry is read by ncurses' libtinfo, from the folders
// ncurses looks in.
#pragma once

#include <cstdint>

// TTY_MOVE_* (ttydraw.h) for the terminal type `term` (TERM): TTY_MOVE_REGION where its entry has
// a scroll region, index and reverse index, TTY_MOVE_LINES where it has line inserts and deletes
// of one line and of many, each in the ANSI form that the renderer sends.  0 where term is empty
// or null, names no entry that can be read, or the entry has neither.
uint8_t ttyinfo_moves(const char* term);
