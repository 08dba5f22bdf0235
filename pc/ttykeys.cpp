#include "ttykeys.h"
size_t ttykeys_decode(const uint8_t*, size_t, bool, uint16_t* key) { *key = 0; return 1; }
