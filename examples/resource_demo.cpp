// resource_demo - text resources end to end: the build runs TOVIK on TEXTS.JIS, this program
// includes the array it writes, stores its address in jtext, and draws every string: string n
// horizontally in text row 2n, and string 3 once more vertically at the right edge.  Waits for a
// key, then leaves.
#include "avio.h"

#include "TOVIK.OUT"  // unsigned j_resource [] = { ... };

int main() {
    if (avio_init()) return 1;  // no VGA
    jtext = j_resource;
    uint16_t buffer[128];  // room for the longest string + 2
    avio_fixprint("resource n, drawn with avio_jprint in row 2n:", 0, 0, 2);
    for (uint16_t n = 1; n <= 11; n++) {
        uint16_t* s = resource(n, buffer);
        if (!s) break;
        avio_jprint(s, uint8_t(0), uint8_t(2 * n), 2);  // element 0's place: the text from column 2
    }
    avio_tategaki(resource(3, buffer), 78, 0, 4);  // from row 1 down
    avio_prstat("resource_demo - press any key", 0, 4);
    avio_pageflip();
    while (!bioskey(1)) {
    }
    bioskey(0);
    avio_exit();
    return 0;
}
