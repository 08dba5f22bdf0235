// The word tables of the character layer, kept apart from CONVERT's routines so that the
// emulated PC's screen reader can link them without the library.
#include "avio_tables.h"

#include "CONVERT_tables.inc"

#include "CONVERT_jis2code.inc"
