// reader.cpp - the screen reader (being written).
#include "reader.h"
