// keykinds_bench - each kind of key ZOLT takes (typing, Backspace, the arrows, a scroll, a page,
// Enter, a join), timed key by key: headless in process against what the library must at least
// do for that kind, and in a terminal against Vim and a program that only answers each key.
//
//   keykinds_bench headless DOCUMENT KEYS
//   keykinds_bench terminal ZOLT DOCUMENT VIM_DOCUMENT KEYS [ROUNDS]
//
// KEYS has one key a line, "KIND KEY": KIND the figure the key counts for (typed, backspace,
// arrow, scroll, page, enter, join), or "-" for a key that only brings the editor to where the
// counted keys begin; KEY a key of a key script (keyscript.h): a name, or one character in
// double quotes.  Its first key takes the intro screen away.
//
// Each key is timed on its own, because most kinds cannot be repeated 500 times alone: typing
// fills the row unless Backspace takes the letters away again, and on a document of 540 lines,
// the most the editor allows, a line split by Enter can only come after a join.  So a script
// mixes kinds, and every key counts for its own (a run of the whole program less a shorter one, as
// compare.sh times the cheap keys, gives only the sum of the kinds).
//
// headless: ZOLT's own main runs in a process of its own on the headless machine, with the keys
// pushed into the keyboard BIOS one at a time as the headless front end pushes a script's; a key's
// time is the steady clock's from the moment the editor takes it to the moment it takes the
// next, its whole pass of the edit loop, less any time another program had the processor (see
// stretch).  Every 50 counted keys the process waits while another, on a
// machine of its own with the same document in the store, does as many floors of the same kinds
// (see the floors below), each timed alike; so the two take turns on the processor, and the
// wait is no key's.  Prints a line "KIND ours_us floor_us keys" a kind: the kind's keys cut into
// 10 runs, the median of the runs' means a key, for the editor and for the floor.
//
// terminal: ZOLT (AVIO_DISPLAY=tty, past its intro screen), Vim (vim -u NONE -N -i NONE -n -c
// 'set ruler' in insert mode, on VIM_DOCUMENT, the same text in UTF-8) and the floor program each
// on a pseudo-terminal of 80 x 26 (TERM=xterm-256color), sent the same keys one at a time, the
// three in turn key by key (so that a change of the machine's load meets all three alike), each
// key only when the output for the one before has ended (nothing for QUIET_MS).  For every
// counted key: the program's CPU time (user and system, /proc/PID/schedstat) from before the key
// to the end of its output, the bytes it wrote, and the latency from writing the key to the last
// byte of its output.  The kind's keys are cut into ROUNDS (5) runs of keys one after the other;
// CPU and bytes are each run's mean a key, and the figure the median of the runs; the latency is
// the median of all the kind's keys.  Prints "KIND PROGRAM cpu_us bytes latency_us keys" a kind
// and program.  Without vim, no vim lines.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZOLT.h"
#include "keyscript.h"
#include "screen.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "editor_fixture.h"
#include "temp_folder.h"

int zolt_main(int argc, char* argv[]);  // ZOLT's main, compiled with its name changed

namespace {

namespace fs = std::filesystem;

const char* const KINDS[] = {"typed", "backspace", "arrow", "scroll", "page", "enter", "join"};
enum { KIND_COUNT = 7, SETUP = -1 };
enum { HEADLESS_RUNS = 10 };  // runs of a kind's keys headless, each one's mean a key

struct key_line {
    int kind;          // index into KINDS, or SETUP
    std::string name;  // as written in the file: a key name or a quoted character
    uint16_t bios;     // its BIOS value
};

// Reads KEYS; false after saying why.
bool read_keys(const char* path, std::vector<key_line>* keys) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "keykinds_bench: cannot read %s\n", path);
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        number++;
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.find(' ');
        std::string kind = line.substr(0, space),
                    name = space == line.npos ? "" : line.substr(space + 1);
        key_line k{SETUP, name, 0};
        if (kind != "-") {
            k.kind = int(std::find(std::begin(KINDS), std::end(KINDS), kind) - std::begin(KINDS));
            if (k.kind == KIND_COUNT) {
                std::fprintf(stderr, "keykinds_bench: %s:%d: no kind %s\n", path, number,
                             kind.c_str());
                return false;
            }
        }
        std::vector<uint16_t> values;
        std::vector<std::string> texts;
        std::string error;
        if (!keyscript_parse(name.data(), name.size(), &values, &texts, &error) ||
            values.size() != 1 || values[0] == PC_KEY_TEXT) {
            std::fprintf(stderr, "keykinds_bench: %s:%d: not one key: %s %s\n", path, number,
                         name.c_str(), error.c_str());
            return false;
        }
        k.bios = values[0];
        keys->push_back(k);
    }
    if (keys->empty()) {
        std::fprintf(stderr, "keykinds_bench: %s has no keys\n", path);
        return false;
    }
    return true;
}

bool copy_into(const fs::path& from, const fs::path& folder) {
    std::error_code error;
    fs::copy_file(from, folder / from.filename(), fs::copy_options::overwrite_existing, error);
    if (error)
        std::fprintf(stderr, "keykinds_bench: cannot copy %s: %s\n", from.c_str(),
                     error.message().c_str());
    return !error;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median of the means of `rounds` runs of consecutive keys: a key that the system held up
// (another program given the processor, a page of memory brought in) spoils one run, not the
// figure.
double median_of_runs(const std::vector<double>& v, int rounds) {
    std::vector<double> means;
    size_t n = v.size(), parts = size_t(std::max(1, std::min(rounds, int(n))));
    for (size_t r = 0; r < parts; r++) {
        size_t from = n * r / parts, to = n * (r + 1) / parts;
        double sum = 0;
        for (size_t i = from; i < to; i++) sum += v[i];
        if (to > from) means.push_back(sum / double(to - from));
    }
    return median(means);
}

// ---- headless, in process -----------------------------------------------------------------------

double wall_now_us(void) {
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
double cpu_now_us(void) {  // the thread's own CPU time
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// A stretch of a process's work between two turns, timed on the wall and in CPU time.  Keys are
// timed on the wall, which costs nothing to read; where another program was given the processor
// within the stretch, the wall holds its time too, and the stretch's keys are charged only the
// process's share of it (its CPU time over its time on the wall).  Reading the CPU clock for
// every key would cost each key a call into the kernel, some tenth of a cheap key.
struct stretch {
    double wall0 = 0, cpu0 = 0, wall1 = 0, cpu1 = 0;
    void begin(void) {
        wall0 = wall_now_us();
        cpu0 = cpu_now_us();
    }
    void end(void) {
        cpu1 = cpu_now_us();
        wall1 = wall_now_us();
    }
    double share(void) const {
        return wall1 > wall0 && cpu1 - cpu0 < wall1 - wall0 ? (cpu1 - cpu0) / (wall1 - wall0) : 1;
    }
};

// The editor's process and the floors' take turns on the processor, every TURN_KEYS counted keys,
// so that a change in the machine's load meets both alike; neither is charged the other's time.
enum { TURN_KEYS = 50 };

struct turn_message {
    int results;                   // 0: the floors' turn; 1: the editor's figures, at the end
    uint16_t keys[KIND_COUNT];     // a turn: the counted keys of each kind since the last turn
    double us[KIND_COUNT];         // the results: the editor's figure a kind, 0 for none
    uint16_t counted[KIND_COUNT];  // and how many keys it is of
};

std::vector<key_line> headless_keys;  // the script, then ESC ESC to leave
size_t headless_next;                 // the next key to push
size_t headless_counted_to;           // the keys of the script, without the ESC ESC
std::vector<double> taken;            // when the editor took each key, on the wall
std::vector<double> waited_us;        // for each key, the time its pass waited for the floors
std::vector<size_t> stretch_of;       // for each key, the stretch it was taken in
std::vector<stretch> stretches;       // the editor's, the last one open
int turn_out = -1, turn_in = -1;      // the pipes to and from the floors' process
turn_message turn;                    // the counted keys since the floors' last turn
int turn_keys;                        // how many

// The floors' turn: the editor's process waits for them, and the key whose pass it is in is
// charged none of the wait.
void floors_turn(void) {
    stretches.back().end();
    double t0 = wall_now_us();
    char done;
    if (write(turn_out, &turn, sizeof turn) != ssize_t(sizeof turn) || read(turn_in, &done, 1) != 1)
        _exit(1);
    turn = turn_message{};
    turn_keys = 0;
    waited_us.back() += wall_now_us() - t0;
    stretches.emplace_back();
    stretches.back().begin();
}

void bench_fill_keys(int) {
    // The key before this one is done.
    if (headless_next > 0 && headless_next <= headless_counted_to) {
        int kind = headless_keys[headless_next - 1].kind;
        if (kind != SETUP) {
            turn.keys[kind]++;
            turn_keys++;
        }
        if (turn_keys == TURN_KEYS || (headless_next == headless_counted_to && turn_keys))
            floors_turn();
    }
    if (headless_next < headless_keys.size()) {
        bios_key_push(headless_keys[headless_next++].bios);
        return;
    }
    std::fprintf(stderr, "keykinds_bench: the editor asked for a key after the last\n");
    _exit(1);
}
void bench_key_taken(void) {
    if (stretches.empty()) {
        stretches.emplace_back();
        stretches.back().begin();
    }
    taken.push_back(wall_now_us());
    waited_us.push_back(0);
    stretch_of.push_back(stretches.size() - 1);
}
bool bench_open(void) { return true; }
void bench_nothing(void) {}

// As the headless front end without pictures: keys pushed one at a time as the editor asks.
const screen_frontend bench_screen = {"keykinds",      bench_open,      bench_nothing,
                                      bench_fill_keys, bench_key_taken, bench_nothing,
                                      nullptr};

// The floors: what a key of each kind must at least have done to display memory, in the design
// the editor has (each pass shows the cursor cell in inverse, writes the status line that the flip
// before cleared, and shows the page with one flip), on the document's own lines in the store.
// Rows of cells cost the least the emulated VGA can do for them: each glyph byte, from the tables
// the library draws from, stored once into the text's plane by the VGA's own rule (map mask, write
// mode 0) and each scan line marked changed once, scan line by scan line; so the floor stays below
// any way of drawing that goes through the VGA, however the library comes to draw.  The moves of
// rows, the cursor cell, the status line and the flip are the library's own routines.
struct floor_state {
    uint16_t top = 0;  // the document line in row 0, moved on by the scrolls and pages
    uint8_t col = 0;   // the column the cursor and the row shifts are at
};

void draw_cell(uint16_t v, uint8_t column, uint8_t row) {
    if (v <= 0x00FF)
        avio_put8(uint8_t(v), column, row, TEXT_MASK);
    else if (v != RIGHT_HALF)
        avio_put16(uint16_t(v - CELL_BIAS), column, row, TEXT_MASK);
}

// Rows first .. first + n - 1 of the left window drawn from the document's lines from `line`:
// the text's plane only, over what was there, as the editor's redraw leaves it.  Each row's
// glyph bytes are gathered into its 16 scan lines first, and each scan line is then stored in one
// pass over its 80 plane words.
void write_rows(uint16_t line, uint8_t first, uint8_t n) {
    using namespace pc_detail;
    const uint8_t* font = mem + linear(avio_font8x16ptr.seg, avio_font8x16ptr.off);
    outport(0x3C4, uint16_t(TEXT_MASK << 8 | 0x02));  // Sequencer map mask: the text's plane
    const uint32_t planes = vga_write_planes;
    uint8_t scan[16][WINDOW_COLUMNS];
    for (uint8_t r = first; r < first + n; r++) {
        uint32_t cells = uint32_t(line + r - first) * LINE_CELLS;
        for (int c = 0; c < WINDOW_COLUMNS; c++) {
            uint16_t v = store_cell(cells + uint32_t(c));
            const uint8_t* g = avio_code_glyph(uint16_t(v - CELL_BIAS));
            if (v > 0x00FF && v != RIGHT_HALF && g) {
                // the stored kana and kanji are negatives, their two bytes a scan line side by side
                bool both = c + 1 < WINDOW_COLUMNS;
                for (int i = 0; i < 16; i++) {
                    scan[i][c] = uint8_t(~g[2 * i]);
                    if (both) scan[i][c + 1] = uint8_t(~g[2 * i + 1]);
                }
                c += both;
                continue;
            }
            // ASCII; a right half alone, or a code without a glyph, as a blank
            const uint8_t* a = font + 16 * (v <= 0x00FF ? v : 0x20);
            for (int i = 0; i < 16; i++) scan[i][c] = a[i];
        }
        uint16_t o = uint16_t(avio_visualpage + r * AVIO_ROW_BYTES);
        for (int i = 0; i < 16; i++, o = uint16_t(o + 80)) {
            uint32_t* words = vga_planes + o;
            for (int c = 0; c < WINDOW_COLUMNS; c++)
                words[c] = (words[c] & ~planes) | ((uint32_t(scan[i][c]) * 0x01010101u) & planes);
            vga_line_mark[o / VGA_LINE_WORDS] = 0;
        }
    }
    outport(0x3C4, uint16_t(0x0F << 8 | 0x02));
}

// Every pass: the cursor cell drawn in inverse, the status line's position and mode fields, the
// flip, the new drawing page's status line cleared, the cursor cell drawn again plainly.
void pass_floor(const floor_state& s, uint8_t row) {
    uint16_t v = store_cell(uint32_t(s.top + row) * LINE_CELLS + s.col);
    TINV = 1;
    draw_cell(v, s.col, row);
    TINV = 0;
    char field[24];
    std::snprintf(field, sizeof field, "%u:%u", unsigned(s.top + row + 1), unsigned(s.col + 1));
    avio_prstat(field, STATUS_POSITION, STATUS_MASK);
    avio_prstat("INS  ESC Exit  DOC.JIS", STATUS_MODE, STATUS_MASK);
    avio_pageflip();
    avio_clrstat();
    avio_clr8(s.col, row);
    draw_cell(v, s.col, row);
}

// The store's lines below the screen moved by one line in each plane, as a split or a join must
// move them: one memmove each of the host bytes that hold the planes.
void move_store(uint16_t top, bool down) {
    uint32_t first = uint32_t(top + SCREEN_ROWS) * LINE_CELLS;
    uint32_t lines = maxline > top + SCREEN_ROWS ? maxline - top - SCREEN_ROWS : 0;
    size_t n = size_t(lines > 0 ? lines - 1 : 0) * LINE_CELLS;
    for (far_ptr<uint8_t> plane : {TMSB, TLSB}) {
        uint8_t* base = pc_detail::mem + (uint32_t(plane.seg) << 4) + plane.off;
        if (down)
            std::memmove(base + first + LINE_CELLS, base + first, n);
        else
            std::memmove(base + first, base + first + LINE_CELLS, n);
    }
}

// One key's floor of the kind, at screen row `row`.
void floor_key(int kind, floor_state* s, uint8_t row, int k) {
    const uint16_t last_top = maxline >= SCREEN_ROWS ? uint16_t(maxline - SCREEN_ROWS) : 0;
    switch (kind) {
    case 0:  // typed: the row moves one cell right from the cursor, the letter drawn there
        avio_SLR(row, s->col, 1);
        avio_clr8(s->col, row);
        avio_put8(uint8_t('a' + k % 26), s->col, row, TEXT_MASK);
        break;
    case 1:  // Backspace: the row moves one cell left, the cell that comes in at its end drawn
        avio_SLL(row, s->col, 1);
        avio_clr8(WINDOW_COLUMNS - 1, row);
        draw_cell(store_cell(uint32_t(s->top + row) * LINE_CELLS + WINDOW_COLUMNS - 1),
                  WINDOW_COLUMNS - 1, row);
        break;
    case 2:  // an arrow: only the cursor moves, which every pass draws
        break;
    case 3:  // a scroll: the shown rows one up and the new line drawn at the bottom
        s->top = s->top < last_top ? uint16_t(s->top + 1) : 0;
        avio_scrollthru(0, SCREEN_ROWS);
        write_rows(uint16_t(s->top + SCREEN_ROWS - 1), SCREEN_ROWS - 1, 1);
        break;
    case 4:  // a page: all 25 rows drawn
        s->top = s->top + 2 * SCREEN_ROWS <= last_top ? uint16_t(s->top + SCREEN_ROWS) : 0;
        write_rows(s->top, 0, SCREEN_ROWS);
        break;
    default:  // Enter or a join: the rows below move, two rows drawn, the store's lines move.
        // The library moves rows up only from the top row, so a join's floor moves as many rows
        // down as a split does: the same bytes through the same write mode.
        avio_scrollthru(1, uint8_t(row + 1));
        write_rows(uint16_t(s->top + row), row, 2);
        move_store(s->top, kind == 5);
        break;
    }
    pass_floor(*s, row);
}

// The editor's process: ZOLT's main on the document, the keys pushed as the editor asks; at the
// end its figure for each kind goes to the floors' process.  Never returns.
[[noreturn]] void run_editor(const std::string& name) {
    pc_set_vga(true);
    pc_reset();
    screen = &bench_screen;
    taken.reserve(headless_keys.size());
    waited_us.reserve(headless_keys.size());
    char program[] = "zolt";
    std::vector<char> file(name.begin(), name.end());
    file.push_back(0);
    char* argv[] = {program, file.data(), nullptr};
    zolt_main(2, argv);
    screen = nullptr;
    if (taken.size() != headless_keys.size()) {
        std::fprintf(stderr, "keykinds_bench: the editor took %zu of %zu keys\n", taken.size(),
                     headless_keys.size());
        _exit(1);
    }
    std::vector<double> us[KIND_COUNT];
    for (size_t k = 0; k < headless_counted_to; k++) {
        int kind = headless_keys[k].kind;
        if (kind != SETUP)
            us[kind].push_back((taken[k + 1] - taken[k] - waited_us[k]) *
                               stretches[stretch_of[k]].share());
    }
    turn_message results{};
    results.results = 1;
    for (int kind = 0; kind < KIND_COUNT; kind++) {
        results.us[kind] = median_of_runs(us[kind], HEADLESS_RUNS);
        results.counted[kind] = uint16_t(us[kind].size());
    }
    bool sent = write(turn_out, &results, sizeof results) == ssize_t(sizeof results);
    _exit(sent ? 0 : 1);
}

int headless(const char* document, const char* keys_path) {
    if (!read_keys(keys_path, &headless_keys)) return 2;
    headless_counted_to = headless_keys.size();
    headless_keys.push_back({SETUP, "ESC", KEY_ESC});
    headless_keys.push_back({SETUP, "ESC", KEY_ESC});
    fs::path from = fs::absolute(document);
    TempFolder folder("keykinds_bench_", TempFolder::ENTER);
    if (!folder.made() || !copy_into(from, folder.path())) return 1;
    // The editor's recovery copies go to the folder too, not to the user's.
    setenv("XDG_STATE_HOME", folder.path().c_str(), 1);
    std::string name = fs::path(document).filename().string();

    int to_floors[2], to_editor[2];
    if (pipe(to_floors) != 0 || pipe(to_editor) != 0) return 1;
    std::fflush(nullptr);
    pid_t editor = fork();
    if (editor < 0) return 1;
    if (editor == 0) {
        turn_out = to_floors[1];
        turn_in = to_editor[0];
        run_editor(name);
    }
    close(to_floors[1]);
    close(to_editor[0]);

    // The floors, on a machine of their own with the same document in the store.
    bool ok = editor_boot();
    std::snprintf(fname, sizeof fname, "%s", name.c_str());
    ok = ok && load_jis() != 0;
    floor_state state[KIND_COUNT];
    for (int kind = 0; kind < KIND_COUNT; kind++) state[kind].col = kind <= 1 ? 10 : 0;
    write_rows(0, 0, SCREEN_ROWS);
    avio_pageflip();
    std::vector<double> floor_us[KIND_COUNT];
    turn_message m;
    bool results = false;
    while (ok && !results && read(to_floors[0], &m, sizeof m) == ssize_t(sizeof m)) {
        results = m.results;
        if (results) break;
        stretch turn_stretch;
        size_t first[KIND_COUNT];
        turn_stretch.begin();
        for (int kind = 0; kind < KIND_COUNT; kind++) {
            first[kind] = floor_us[kind].size();
            for (int k = 0; k < m.keys[kind]; k++) {
                double t0 = wall_now_us();
                floor_key(kind, &state[kind], kind == 3 ? SCREEN_ROWS - 1 : 6,
                          int(floor_us[kind].size()));
                floor_us[kind].push_back(wall_now_us() - t0);
            }
        }
        turn_stretch.end();
        for (int kind = 0; kind < KIND_COUNT; kind++)
            for (size_t k = first[kind]; k < floor_us[kind].size(); k++)
                floor_us[kind][k] *= turn_stretch.share();
        ok = write(to_editor[1], "", 1) == 1;
    }
    avio_exit();
    close(to_editor[1]);
    int status = 1;
    waitpid(editor, &status, 0);
    if (!ok || !results || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "keykinds_bench: %s\n",
                     ok ? "the editor's run failed" : "the floors' machine did not start");
        return 1;
    }
    for (int kind = 0; kind < KIND_COUNT; kind++)
        if (m.counted[kind])
            std::printf("%s %.2f %.2f %u\n", KINDS[kind], m.us[kind],
                        median_of_runs(floor_us[kind], HEADLESS_RUNS), unsigned(m.counted[kind]));
    return 0;
}

// ---- in a terminal ------------------------------------------------------------------------------

enum : int {
    QUIET_MS = 3,        // no output for this long: the key's work is done
    START_MS = 400,      // the same after starting or after the first key, which draws everything
    KEY_LIMIT_MS = 2000  // a key whose output has not begun by then: the program is stuck
};

double now_ms(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct program {
    explicit program(const char* n) : name(n) {}
    const char* name;
    bool vim = false;  // Vim: Home and End sent as Ctrl+Home and Ctrl+End (see terminal)
    pid_t pid = -1;
    int master = -1;
    long long bytes = 0;      // everything it has written to its terminal
    double last_byte = 0;     // when the last of it came
    bool app_cursor = false;  // it asked for the arrows' application form (DECCKM)
    std::string tail;         // the last bytes it wrote, for a request split between two reads
    std::vector<const key_line*> keys;  // the keys it is sent, in order
    std::vector<double> cpu_us[KIND_COUNT], bytes_of[KIND_COUNT], latency_us[KIND_COUNT];
};

// The least a program can do for a key in a terminal: raw input, and for each read 15 bytes
// written back (a cursor move, two characters, a cursor move).
[[noreturn]] void answer_keys(void) {
    termios t;
    tcgetattr(0, &t);
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
    const char hello[] = "ready", answer[] = "\x1b[1;1Hxx\x1b[26;1H";
    if (write(1, hello, sizeof hello - 1) < 0) _exit(1);
    char buf[64];
    for (;;) {
        pollfd fd = {0, POLLIN, 0};
        poll(&fd, 1, -1);
        if (read(0, buf, sizeof buf) <= 0) _exit(0);
        if (write(1, answer, sizeof answer - 1) < 0) _exit(1);
    }
}

// Starts argv (none: answer_keys) in dir on a new pseudo-terminal of 80 x 26 with the extra
// environment settings.
bool start(program* p, const std::vector<std::string>& argv, const std::vector<std::string>& env,
           const std::string& dir) {
    winsize size = {};
    size.ws_col = 80;
    size.ws_row = 26;
    p->pid = forkpty(&p->master, nullptr, nullptr, &size);
    if (p->pid < 0) return false;
    if (p->pid == 0) {
        if (argv.empty()) answer_keys();
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    return true;
}

// What the program's output asks of the terminal that changes the bytes of keys: the arrows'
// application form on (ESC [ ? 1 h) or off (ESC [ ? 1 l), as a terminal follows it.
void follow_modes(program* p, const char* buf, size_t n) {
    p->tail.append(buf, n);
    for (size_t at = 0; (at = p->tail.find("\x1b[?1", at)) != std::string::npos; at++) {
        if (at + 5 > p->tail.size()) break;
        if (p->tail[at + 4] == 'h' || p->tail[at + 4] == 'l')
            p->app_cursor = p->tail[at + 4] == 'h';
    }
    if (p->tail.size() > 8) p->tail.erase(0, p->tail.size() - 8);
}

// Reads what the program writes until it has been quiet for quiet_ms; false when nothing came
// within KEY_LIMIT_MS or the terminal closed.
bool drain(program* p, int quiet_ms) {
    char buf[65536];
    double began = now_ms();
    bool any = false;
    for (;;) {
        pollfd fd = {p->master, POLLIN, 0};
        int wait = any ? quiet_ms : std::max(1, int(double(KEY_LIMIT_MS) - (now_ms() - began)));
        int r = poll(&fd, 1, wait);
        if (r == 0) return any;
        if (r < 0) continue;
        ssize_t n = read(p->master, buf, sizeof buf);
        if (n <= 0) return false;
        p->last_byte = now_ms();
        p->bytes += n;
        follow_modes(p, buf, size_t(n));
        any = true;
    }
}

long long cpu_ns(const program& p) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", int(p.pid));
    std::ifstream in(path);
    long long ns = -1;
    in >> ns;
    return ns;
}

void stop(program* p) {
    if (p->pid <= 0) return;
    kill(p->pid, SIGTERM);
    // The terminal is read until it closes, so that the program is not held up writing to it.
    char buf[4096];
    for (double t0 = now_ms(); now_ms() - t0 < 2000;) {
        pollfd fd = {p->master, POLLIN, 0};
        if (poll(&fd, 1, 100) > 0 && read(p->master, buf, sizeof buf) <= 0) break;
        if (waitpid(p->pid, nullptr, WNOHANG) == p->pid) {
            p->pid = -1;
            break;
        }
    }
    if (p->pid > 0) {
        kill(p->pid, SIGKILL);
        waitpid(p->pid, nullptr, 0);
    }
    close(p->master);
}

// The bytes an xterm sends for the key, "" for one it has no bytes for here.  Arrows, Home and
// End in their application form where the program asked for it.
std::string xterm_bytes(const key_line& k, bool app_cursor, bool vim) {
    if (vim && k.bios == KEY_HOME) return "\x1b[1;5H";
    if (vim && k.bios == KEY_END) return "\x1b[1;5F";
    static const struct {
        uint16_t bios;
        const char *normal, *application;
    } table[] = {
        {KEY_UP, "\x1b[A", "\x1bOA"},     {KEY_DOWN, "\x1b[B", "\x1bOB"},
        {KEY_RIGHT, "\x1b[C", "\x1bOC"},  {KEY_LEFT, "\x1b[D", "\x1bOD"},
        {KEY_HOME, "\x1b[H", "\x1bOH"},   {KEY_END, "\x1b[F", "\x1bOF"},
        {KEY_PGUP, "\x1b[5~", "\x1b[5~"}, {KEY_PGDN, "\x1b[6~", "\x1b[6~"},
        {KEY_F3, "\x1bOR", "\x1bOR"},     {KEY_ENTER, "\r", "\r"},
        {KEY_BACKSPACE, "\x7f", "\x7f"},  {KEY_ESC, "\x1b", "\x1b"},
    };
    for (const auto& t : table)
        if (t.bios == k.bios) return app_cursor ? t.application : t.normal;
    uint8_t ch = uint8_t(k.bios);
    if (ch >= 0x20 && ch < 0x7F) return std::string(1, char(ch));
    return "";
}

// Sends key i of the program's list and measures it, when it has one.  False when the program
// stopped answering.
bool send_key(program* p, size_t i) {
    if (i >= p->keys.size()) return true;
    const key_line& k = *p->keys[i];
    std::string key = xterm_bytes(k, p->app_cursor, p->vim);
    long long cpu0 = cpu_ns(*p), bytes0 = p->bytes;
    double t0 = now_ms();
    if (key.empty() || write(p->master, key.data(), key.size()) != ssize_t(key.size()) ||
        !drain(p, QUIET_MS)) {
        std::fprintf(stderr, "keykinds_bench: %s gave no output for its key %zu, %s\n", p->name,
                     i + 1, k.name.c_str());
        return false;
    }
    if (k.kind != SETUP) {
        p->cpu_us[k.kind].push_back(double(cpu_ns(*p) - cpu0) / 1e3);
        p->bytes_of[k.kind].push_back(double(p->bytes - bytes0));
        p->latency_us[k.kind].push_back((p->last_byte - t0) * 1e3);
    }
    return true;
}

int terminal(const char* zolt_path, const char* document, const char* vim_document,
             const char* keys_path, int rounds) {
    std::vector<key_line> keys;
    if (!read_keys(keys_path, &keys)) return 2;
    bool with_vim = std::system("command -v vim >/dev/null 2>&1") == 0;
    if (!with_vim)
        std::fprintf(stderr, "keykinds_bench: no vim, so no anchor (apt-get install vim)\n");
    TempFolder folder("keykinds_bench_");
    if (!folder.made() || !copy_into(fs::absolute(document), folder.path()) ||
        !copy_into(fs::absolute(vim_document), folder.path()))
        return 1;
    std::string dir = folder.path().string();
    std::string state = "XDG_STATE_HOME=" + dir;  // the editor's recovery copies stay here
    const std::vector<std::string> terminal_env = {"TERM=xterm-256color",
                                                   "COLORTERM=", "LC_ALL=C.UTF-8", state};
    program ours("zolt"), anchor("vim"), floor("floor");
    std::vector<std::string> zolt_env = terminal_env;
    zolt_env.push_back("AVIO_DISPLAY=tty");
    std::string name = fs::path(document).filename().string();
    std::string vim_name = fs::path(vim_document).filename().string();

    // The first key takes ZOLT's intro away; Vim is put in insert mode instead, and the floor
    // needs nothing.  Vim's Home and End go to the line's ends, its Ctrl+Home and Ctrl+End to the
    // document's, as ZOLT's Home and End do; F3, ZOLT's other window, Vim has no key for.
    for (size_t i = 0; i < keys.size(); i++) {
        ours.keys.push_back(&keys[i]);
        if (i == 0) continue;
        floor.keys.push_back(&keys[i]);
        if (keys[i].bios != KEY_F3) anchor.keys.push_back(&keys[i]);
    }
    anchor.vim = true;

    bool ok = start(&ours, {zolt_path, name}, zolt_env, dir) && drain(&ours, START_MS);
    if (!ok) std::fprintf(stderr, "keykinds_bench: %s did not start in a terminal\n", zolt_path);
    if (ok && with_vim) {
        ok = start(&anchor,
                   {"vim", "-u", "NONE", "-N", "-i", "NONE", "-n", "-c", "set ruler", "-c",
                    "set backspace=indent,eol,start", vim_name},
                   terminal_env, dir) &&
             drain(&anchor, START_MS) && write(anchor.master, "i", 1) == 1 &&
             drain(&anchor, START_MS);
        if (!ok) std::fprintf(stderr, "keykinds_bench: vim did not start in a terminal\n");
    }
    if (ok) ok = start(&floor, {}, {}, dir) && drain(&floor, START_MS);
    // ZOLT's first key draws the whole document: given time, as at the start.
    if (ok) {
        std::string first = xterm_bytes(keys[0], false, false);
        ok = write(ours.master, first.data(), first.size()) == ssize_t(first.size()) &&
             drain(&ours, START_MS);
    }
    // Key by key, the three in turn, each key's order moved on by one.
    program* all[] = {&ours, &anchor, &floor};
    for (size_t i = 1; ok && i < keys.size(); i++)
        for (size_t j = 0; ok && j < 3; j++) {
            program* p = all[(i + j) % 3];
            if (p == &anchor && !with_vim) continue;
            ok = send_key(p, p == &ours ? i : i - 1);
        }
    stop(&ours);
    if (with_vim) stop(&anchor);
    stop(&floor);
    if (!ok) return 1;
    for (int kind = 0; kind < KIND_COUNT; kind++)
        for (program* p : all) {
            if (p->cpu_us[kind].empty()) continue;
            std::printf("%s %s %.1f %.1f %.1f %zu\n", KINDS[kind], p->name,
                        median_of_runs(p->cpu_us[kind], rounds),
                        median_of_runs(p->bytes_of[kind], rounds), median(p->latency_us[kind]),
                        p->cpu_us[kind].size());
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "headless")) return headless(argv[2], argv[3]);
    if ((argc == 6 || argc == 7) && !std::strcmp(argv[1], "terminal"))
        return terminal(argv[2], argv[3], argv[4], argv[5],
                        argc == 7 ? std::max(1, std::atoi(argv[6])) : 5);
    std::fprintf(stderr,
                 "usage: keykinds_bench headless DOCUMENT KEYS\n"
                 "       keykinds_bench terminal ZOLT DOCUMENT VIM_DOCUMENT KEYS [ROUNDS]\n");
    return 2;
}
