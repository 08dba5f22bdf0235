// bios.cpp - the video BIOS (INT 10h) and the keyboard BIOS (INT 16h).
//
// The video services are those AVIO uses: set mode 12h or 03h, read the display combination
// code, font information for the 8 x 8 and 8 x 16 ROM fonts, palette, overscan and DAC access, and
// video refresh control.  Anything else stops the emulator.  The keyboard services 00h and 01h
// work over a queue of key values that the front end fills when the program asks for a key and
// none is waiting.
#include <cstring>

#include "machine.h"
#include "screen.h"

enum : uint16_t { FLAG_ZERO = 0x40 };
enum : int { KEY_QUEUE_SIZE = 32 };

static uint16_t key_queue[KEY_QUEUE_SIZE];  // waiting keys, oldest at key_head
static int key_head, key_count;             // ring position of the oldest key; keys waiting

static bool last_poll_empty;        // the last look at the keyboard found no key
static unsigned last_poll_changes;  // vga_changes() at that look

void bios_reset(void) {
    key_head = key_count = 0;
    last_poll_empty = false;
}

// ---- keyboard ----------------------------------------------------------------------------------

void bios_key_push(uint16_t key) {
    if (key_count == KEY_QUEUE_SIZE) return;  // a full BIOS buffer drops the key
    key_queue[(key_head + key_count) % KEY_QUEUE_SIZE] = key;
    key_count++;
}

int bios_keys_waiting(void) { return key_count; }
int bios_key_room(void) { return KEY_QUEUE_SIZE - key_count; }

static void need_keys(bool wait) {
    if (key_count) return;
    if (!screen) pc_fault("the program asked for a key and there is no key source");
    int need = SCREEN_WAIT;
    if (!wait)
        need = last_poll_empty && vga_changes() == last_poll_changes ? SCREEN_IDLE : SCREEN_POLL;
    screen->fill_keys(need);
    if (wait && !key_count) pc_fault("the front end gave no key");
    last_poll_empty = !wait && !key_count;
    last_poll_changes = vga_changes();
}

void bios_int16(union REGS* r) {
    switch (r->h.ah) {
    case 0x00:  // wait for a key and take it
        need_keys(true);
        r->x.ax = key_queue[key_head];
        key_head = (key_head + 1) % KEY_QUEUE_SIZE;
        key_count--;
        screen->key_taken();
        break;
    case 0x01:  // is a key waiting?  ZF clear and AX = the key when one is
        need_keys(false);
        if (key_count) {
            r->x.ax = key_queue[key_head];
            r->x.flags &= uint16_t(~FLAG_ZERO);
        } else {
            r->x.flags |= FLAG_ZERO;
        }
        break;
    case 0x02:  // shift flags: the front ends report none
        r->h.al = 0;
        break;
    default: pc_fault("INT 16h function %02Xh is not modelled", r->h.ah);
    }
}

int bioskey(int cmd) {
    REGS r;
    std::memset(&r, 0, sizeof r);
    r.h.ah = uint8_t(cmd);
    int86(0x16, &r, &r);
    if (cmd == 1) return (r.x.flags & FLAG_ZERO) ? 0 : r.x.ax;
    if (cmd == 2) return r.h.al;
    return r.x.ax;
}

// ---- video -------------------------------------------------------------------------------------

static void palette_services(union REGS* r, struct SREGS* s) {
    uint8_t red, green, blue;
    switch (r->h.al) {
    case 0x01:  // set overscan register
        vga_overscan_set(r->h.bh);
        break;
    case 0x09:  // read all palette registers and overscan into ES:DX
        for (uint8_t i = 0; i < 16; i++) pokeb(s->es, uint16_t(r->x.dx + i), vga_palette_get(i));
        pokeb(s->es, uint16_t(r->x.dx + 16), vga_overscan_get());
        break;
    case 0x10:  // set individual DAC register
        vga_dac_set(uint8_t(r->x.bx), r->h.dh, r->h.ch, r->h.cl);
        break;
    case 0x15:  // read individual DAC register
        vga_dac_get(uint8_t(r->x.bx), &red, &green, &blue);
        r->h.dh = red;
        r->h.ch = green;
        r->h.cl = blue;
        break;
    default: pc_fault("INT 10h function 10%02Xh is not modelled", r->h.al);
    }
}

static void font_information(union REGS* r, struct SREGS* s) {
    if (r->h.al != 0x30) pc_fault("INT 10h function 11%02Xh is not modelled", r->h.al);
    uint16_t points;
    switch (r->h.bh) {
    case 0x03:  // the 8 x 8 font; its upper half (128..255) follows right behind
        r->x.bp = PC_FONT8X8_OFF;
        points = 8;
        break;
    case 0x06:  // the 8 x 16 font
        r->x.bp = PC_FONT8X16_OFF;
        points = 16;
        break;
    default: pc_fault("INT 10h function 1130h, BH = %02Xh is not modelled", r->h.bh);
    }
    s->es = PC_VIDEO_ROM_SEG;
    r->x.cx = points;
    r->h.dl = uint8_t(vga_shown_lines() / points - 1);  // character rows on screen, less one
}

void bios_int10(union REGS* r, struct SREGS* s) {
    switch (r->h.ah) {
    case 0x00:  // set video mode
        if (r->h.al & 0x80) pc_fault("INT 10h: a mode set without clearing is not modelled");
        vga_set_mode(r->h.al);
        break;
    case 0x10: palette_services(r, s); break;
    case 0x11: font_information(r, s); break;
    case 0x12:  // alternate select
        if (r->h.bl != 0x36) pc_fault("INT 10h function 12h, BL = %02Xh is not modelled", r->h.bl);
        vga_refresh(r->h.al == 0x00);
        r->h.al = 0x12;  // function supported
        break;
    case 0x1A:  // display combination code
        if (r->h.al != 0x00) pc_fault("INT 10h function 1A%02Xh is not modelled", r->h.al);
        if (pc_has_vga()) {
            r->h.al = 0x1A;
            r->h.bl = 0x08;  // VGA with analogue colour display
            r->h.bh = 0x00;
        }
        break;
    default: pc_fault("INT 10h function %02Xh is not modelled", r->h.ah);
    }
}
