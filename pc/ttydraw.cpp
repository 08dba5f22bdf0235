#include "ttydraw.h"
void ttydraw_update(const reader_screen&, const uint8_t*, int, const uint8_t[16][3], bool,
                    ttydraw_frame*, std::string*) {}
