// hello - the smallest AVIO program with a text resource: its build runs the installed TOVIK on
// HELLO.JIS, this program includes the array TOVIK writes, draws string 1 of it and waits for a
// key.  Headless, with a key script and a folder for the screen's text:
//
//   AVIO_DISPLAY=headless AVIO_KEYS=hello.keys AVIO_TEXT=text ./hello   (then look at text/0001.txt)
#include "avio.h"

#include "TOVIK.OUT"  // unsigned j_resource [] = { ... };

int main() {
    if (avio_init()) return 1;  // no VGA
    jtext = j_resource;
    uint16_t buffer[64];  // room for the longest string + 2
    avio_fixprint("AVIO says:", 0, 0, 2);
    uint16_t* s = resource(1, buffer);  // line 1 of HELLO.JIS
    if (s) avio_jprint(s, uint8_t(0), uint8_t(2), 2);
    avio_prstat("hello - press any key", 0, 4);
    avio_pageflip();
    while (!bioskey(1)) {
    }
    bioskey(0);
    avio_exit();
    return 0;
}
