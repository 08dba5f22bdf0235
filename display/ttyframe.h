// ttyframe.h - the shown picture as what a terminal must be sent to show it, frame after frame.
//
// Each frame reads again only the picture rows whose display memory changed (the VGA's marks,
// then the words), and of those only the changed columns, from the words themselves; a row that
// came from a row beside it (a scroll, a line put in or taken out) takes that row's cells.  It
// composes the terminal's rows from them and lets the renderer (ttydraw.h) send what differs
// from what the terminal shows, moving the rows that moved where the terminal can.
//
// A terminal of 26 rows or more shows the whole picture.  One of 24 or 25 rows shows the status
// line on its last row and as many text rows as fit above it, those around the program's cursor
// (its one text cell in inverse video), with a mark in the status line where rows are hidden
// above (^) or below (v).  The terminal's cursor is left on the program's cursor cell; shown, it
// marks the cell, which is then drawn without its inverse video; hidden, the cell is drawn inverse.
#pragma once

#include <cstdint>
#include <string>

// A new start: the next frame reads every row of the picture again.
void ttyframe_start(void);
// The terminal shows nothing known (new, resized, or given back and taken again): the next frame
// draws all of it.  columns is the terminal's width, moves how it can move rows (TTY_MOVE_*).
void ttyframe_forget(int columns, uint8_t moves = 0);
// Appends to *out what turns the terminal, `rows` rows high (24 or more), from the last frame into
// the picture shown now; nothing when nothing changed.
void ttyframe_next(int rows, bool cursor_hidden, bool truecolor, std::string* out);
