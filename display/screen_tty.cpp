// screen_tty.cpp - the front end for any UTF-8 terminal.
//
// The shown picture is read back into characters (reader.h) and drawn as text (ttyframe.h,
// ttydraw.h) on the terminal's alternate screen; the bytes the terminal sends for keys become BIOS
// key values (ttykeys.h), and the characters beyond ASCII it sends (an input method's commit) and
// what is pasted become text beside the keys (bios_text_push).  Bracketed paste is on while the
// terminal is the program's, so that a paste comes as one text, its line ends and ASCII in it,
// rather than as keys typed.  Only what changed is read and sent; rows that moved up or down are
// moved by the terminal, with its scroll region or its line inserts and deletes, where the
// terminfo entry of TERM has them (ttyinfo.h).  Text the program puts on the clipboard (DOS's
// E3h) goes to the terminal's clipboard as an OSC 52 sequence, between frames.
//
// A terminal of 80 x 24 or more shows the picture, or on 24 and 25 rows the status line and the
// text rows around the program's cursor (ttyframe.h).  The terminal's cursor is left on the
// program's cursor cell, so that screen readers and magnifiers follow it: shown there by default,
// hidden with AVIO_TTY_CURSOR=hidden.
//
// The picture is drawn when the program waits for a key, and at most every 40 ms while it draws
// without waiting, so that the screen the program is still building (after a mode set, all
// black) is never shown.  While video refresh is off the terminal keeps the last picture.  The
// terminal is put back as it was on every way out: a normal end, pc_exit, and every signal whose
// default action ends the process (the handler puts it back once, then lets the signal end the
// process as it would have); a signal ignored when the terminal was taken stays ignored.  Every
// handler runs with all other signals held back, and so does every change of the terminal made
// outside a handler, so that a handler never finds the terminal half taken or half given back.
// While the screen is the program's, whatever goes to standard error is kept aside and written
// out after the terminal is back, so that no message is lost on the alternate screen.
//
// Ctrl+C and Ctrl+\ keep ending the run (the terminal's own signals), so a person can always get
// out; Ctrl+Z does not suspend, since the shell would get a terminal still in raw mode, and
// arrives as a key instead.  A SIGTSTP sent from outside gives the terminal back while the
// program is stopped and takes it again when it is continued.
//
// SIGPIPE: a terminal that has gone (its other side closed) fails reads and writes with EIO and
// raises no SIGPIPE; the run ends at its input's end (status 3) or by the SIGHUP that comes with
// it.  A SIGPIPE can only come from another output, such as standard error into a pipe whose
// reader has gone, and it ends the run as its default does, after the terminal is put back: a
// run whose output nobody reads is not one to go on with unseen.
//
// State: the terminal's saved settings and size, the kept-aside standard error, the self-pipe
// that wakes a wait when the terminal is resized, the bytes read but not yet decoded, the
// decoder's state (a paste open, the text gathered), and when the picture was last drawn.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "avio_screen.h"
#include "frontends.h"
#include "machine.h"
#include "ttydraw.h"
#include "ttyframe.h"
#include "ttyinfo.h"
#include "ttykeys.h"

enum : int {
    NEED_COLUMNS = AVIO_COLUMNS,  // the cells of a row
    NEED_ROWS = 24,               // the status line and 23 text rows around the cursor
    ESC_WAIT_MS = 50,             // how long a lone ESC waits for the rest of a sequence
    IDLE_WAIT_MS = 250,           // the longest sleep of a program that spins for a key
    FRAME_MS = 40,                // the shortest time between two pictures drawn unasked
    // A paste that goes this long without a byte is handed on as it stands and the paste ends:
    // a terminal that lost its end would otherwise turn every key typed after it into text.
    PASTE_WAIT_MS = 2000
};
// The most a text of a paste holds: a longer paste goes on as the next text.  A document holds
// far less (540 lines of 120 cells, under 200 KB), and it bounds what a paste without an end
// takes of memory.
enum : size_t { PASTE_MOST = size_t(1) << 20 };

static const int tty_in = 0, tty_out = 1;

// Bracketed paste (?2004) goes on and off with the screen, so that every way of giving the
// terminal back, a signal's and a stop's too, turns it off again for the shell.
static const char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?2004h\x1b[0m\x1b[2J";
static const char LEAVE_SCREEN[] = "\x1b[0m\x1b[2J\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[?1049l";
// A frame that moves rows sets a scroll region and sets it back; one cut short by a signal would
// leave the shell its margins, so that the way out resets them first.
static const char RESET_MARGINS[] = "\x1b[r";

static volatile sig_atomic_t tty_active;   // the terminal is the program's (raw, alternate)
static volatile sig_atomic_t tty_resized;  // SIGWINCH came: measure again before drawing
static volatile sig_atomic_t tty_repaint;  // the terminal was given back and taken again
static volatile sig_atomic_t tty_in_osc;   // a clipboard sequence is being written
static volatile sig_atomic_t tty_moves;    // how the terminal moves rows (TTY_MOVE_*), from TERM
static struct termios tty_saved;           // the settings to put back
static int tty_saved_err = -1;             // the real standard error while it is kept aside
static int tty_err_kept = -1;              // the memory file that receives it meanwhile
static int tty_wake[2] = {-1, -1};         // self-pipe: the signal handlers write a byte
static bool tty_input_ended;               // the terminal's input ended: nothing more is read
static bool tty_truecolor;                 // COLORTERM says the terminal has 24-bit colour
static int tty_columns, tty_rows;          // the terminal's size, last measured
static bool tty_too_small;                 // the message shows instead of the picture
static bool tty_cursor_hidden;             // AVIO_TTY_CURSOR=hidden
static long long tty_last_draw_ms;         // when the picture was last drawn
static uint8_t tty_in_buf[512];            // bytes read, not yet decoded
static size_t tty_in_len;
static long long tty_last_byte_ms;  // when the last byte came
static ttykeys_state tty_keys;      // the decoder's: a paste open, the text gathered

// The signals whose default action ends the process (SIGXFSZ too, though the machine ignores it
// from its start, and a signal ignored stays so).
static const int fatal_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGSYS,
};
enum : size_t { FATAL_SIGNALS = sizeof fatal_signals / sizeof fatal_signals[0] };
static struct sigaction tty_old_actions[FATAL_SIGNALS];
static bool tty_caught[FATAL_SIGNALS];  // ours is set: the signal was not ignored
static struct sigaction tty_old_winch, tty_old_tstp;
static bool tty_handlers_set;  // the actions above are saved and ours are set

static long long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Writes all of it; a terminal that has gone takes nothing more (async-signal-safe).
static void write_all(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

// Holds every signal back while the program itself changes the terminal or the handlers, so that
// a handler finds the terminal either the program's or given back, never half-way.
static void hold_signals(sigset_t* was) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, was);
}
static void release_signals(const sigset_t* was) { sigprocmask(SIG_SETMASK, was, nullptr); }

// Sets the handler for sig, which runs with every other signal held back.
static void set_handler(int sig, void (*handler)(int), int flags, struct sigaction* old) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, old);
}

// ---- giving the terminal back ------------------------------------------------------------------

// Puts the terminal's settings and screen back (async-signal-safe).
static void give_back_terminal(void) {
    if (!tty_active) return;
    tty_active = 0;
    // A clipboard sequence cut short is cancelled (CAN), so that the terminal neither takes the
    // leave below as part of its text nor puts half a text on the clipboard.
    if (tty_in_osc) {
        tty_in_osc = 0;
        write_all(tty_out, "\x18", 1);
    }
    if (tty_moves & TTY_MOVE_REGION) write_all(tty_out, RESET_MARGINS, sizeof RESET_MARGINS - 1);
    write_all(tty_out, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    tcsetattr(tty_in, TCSADRAIN, &tty_saved);
}

// Standard error back in place, and what it received meanwhile written out (async-signal-safe).
static void give_back_stderr(void) {
    if (tty_saved_err < 0) return;
    dup2(tty_saved_err, 2);
    close(tty_saved_err);
    tty_saved_err = -1;
    if (tty_err_kept < 0) return;
    char buf[4096];
    ssize_t n;
    if (lseek(tty_err_kept, 0, SEEK_SET) == 0)
        while ((n = read(tty_err_kept, buf, sizeof buf)) > 0) write_all(2, buf, size_t(n));
    close(tty_err_kept);
    tty_err_kept = -1;
}

// Lets sig do what its default action does, from inside its handler (async-signal-safe): it is
// raised while still held back and let through alone, so that no other signal (a SIGTSTP right
// after it) runs a handler in between that would take the terminal again.
static void let_default_act(int sig) {
    set_handler(sig, SIG_DFL, 0, nullptr);
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

static void on_fatal_signal(int sig) {
    // A program that takes requests to leave ends itself, keeping what it must first; the wait
    // for a key is woken to let it.
    if ((sig == SIGHUP || sig == SIGINT || sig == SIGTERM) && pc_leave_request(sig)) {
        int saved = errno;
        if (tty_wake[1] >= 0) {
            ssize_t ignored = write(tty_wake[1], "l", 1);
            (void)ignored;
        }
        errno = saved;
        return;
    }
    give_back_terminal();
    give_back_stderr();
    let_default_act(sig);
    _exit(128 + sig);  // not reached: the signal has ended the process; the run ends anyway
}

static void on_winch(int) {
    tty_resized = 1;
    if (tty_wake[1] >= 0) {
        int saved = errno;
        ssize_t ignored = write(tty_wake[1], "w", 1);
        (void)ignored;
        errno = saved;
    }
}

static void take_terminal(void);

// A stop from outside (kill -TSTP): the shell gets its terminal back while the program sleeps.
// In a process group that nobody could continue (orphaned) the system drops the stop, and the
// program goes straight on.  A signal that comes meanwhile waits until the terminal is taken again.
static void on_tstp(int) {
    int saved = errno;
    give_back_terminal();
    let_default_act(SIGTSTP);
    // Continued: the handler again, the terminal taken again and drawn from scratch.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigprocmask(SIG_BLOCK, &only, nullptr);
    set_handler(SIGTSTP, on_tstp, 0, nullptr);
    take_terminal();
    tty_repaint = 1;
    on_winch(0);
    errno = saved;
}

// ---- taking the terminal -----------------------------------------------------------------------

// Raw input but for the signals of Ctrl+C and Ctrl+\ (async-signal-safe).
static void take_terminal(void) {
    struct termios raw = tty_saved;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    tcsetattr(tty_in, TCSADRAIN, &raw);
    write_all(tty_out, ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
    tty_active = 1;
}

static void measure(void) {
    struct winsize ws;
    if (ioctl(tty_out, TIOCGWINSZ, &ws) == 0 && ws.ws_col && ws.ws_row) {
        tty_columns = ws.ws_col;
        tty_rows = ws.ws_row;
    } else {
        // A terminal that does not tell its size is taken to be big enough: drawing is the
        // better guess than a message nobody can act on.
        tty_columns = NEED_COLUMNS;
        tty_rows = NEED_ROWS;
    }
    tty_too_small = tty_columns < NEED_COLUMNS || tty_rows < NEED_ROWS;
}

// The message that stands in for the picture, its words wrapped at the terminal's width.
static void show_too_small(void) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "This program needs a terminal of at least %d x %d; this one is %d x %d. "
                  "Make it larger to go on (keys are ignored meanwhile), or press Ctrl+C to end.",
                  NEED_COLUMNS, NEED_ROWS, tty_columns, tty_rows);
    std::string out = "\x1b[0m\x1b[2J\x1b[1;1H";
    int row = 1, at = 0;
    for (const char* p = text; *p && row <= tty_rows;) {
        while (*p == ' ') p++;
        size_t word = std::strcspn(p, " ");
        if (at > 0 && at + 1 + int(word) > tty_columns) {
            if (++row > tty_rows) break;
            out += "\x1b[" + std::to_string(row) + ";1H";
            at = 0;
        }
        if (at > 0) out += ' ', at++;
        // A word longer than the terminal is wide goes on over as many rows as it needs.
        for (size_t k = 0; k < word; k++) {
            if (at == tty_columns) {
                if (++row > tty_rows) break;
                out += "\x1b[" + std::to_string(row) + ";1H";
                at = 0;
            }
            out += p[k];
            at++;
        }
        p += word;
    }
    write_all(tty_out, out.data(), out.size());
}

// A fresh start for the renderer: it knows nothing of what the terminal shows.
static void forget_terminal(void) {
    ttyframe_forget(tty_columns > 0 ? tty_columns : NEED_COLUMNS, uint8_t(tty_moves));
}

// The shown picture onto the terminal: only what changed.
static void draw(void) {
    if (tty_resized || tty_repaint) {
        tty_resized = 0;
        char drain[64];
        while (read(tty_wake[0], drain, sizeof drain) > 0) {
        }
        bool was_small = tty_too_small;
        int old_columns = tty_columns, old_rows = tty_rows;
        measure();
        if (tty_too_small) {
            if (!was_small || old_columns != tty_columns || old_rows != tty_rows || tty_repaint)
                show_too_small();
            tty_repaint = 0;
            return;
        }
        if (was_small || tty_repaint || old_columns != tty_columns || old_rows != tty_rows)
            forget_terminal();
        tty_repaint = 0;
    }
    if (tty_too_small || !vga_refresh_on()) return;
    tty_last_draw_ms = now_ms();
    static std::string out;  // kept, so that a frame reuses the room of the last
    out.clear();
    ttyframe_next(tty_rows, tty_cursor_hidden, tty_truecolor, &out);
    write_all(tty_out, out.data(), out.size());
}

// ---- the front end -----------------------------------------------------------------------------

static bool tty_open(void) {
    if (!isatty(tty_in) || !isatty(tty_out)) {
        std::fprintf(stderr,
                     "avio: AVIO_DISPLAY=tty: standard input and output must be a terminal\n");
        return false;
    }
    if (tcgetattr(tty_in, &tty_saved) != 0) {
        std::fprintf(stderr, "avio: AVIO_DISPLAY=tty: %s\n", std::strerror(errno));
        return false;
    }
    tty_input_ended = false;
    if (pipe2(tty_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::fprintf(stderr, "avio: AVIO_DISPLAY=tty: %s\n", std::strerror(errno));
        return false;
    }
    const char* cursor = std::getenv("AVIO_TTY_CURSOR");
    tty_cursor_hidden = cursor && !std::strcmp(cursor, "hidden");
    // Rows that move are moved by the terminal where its terminfo entry says how; where it says
    // nothing, or TERM names no entry, they are drawn again.
    tty_moves = ttyinfo_moves(std::getenv("TERM"));
    const char* colorterm = std::getenv("COLORTERM");
    tty_truecolor =
        colorterm && (!std::strcmp(colorterm, "truecolor") || !std::strcmp(colorterm, "24bit"));

    // Standard error aside; a system without memory files keeps it where it is.
    std::fflush(stderr);
    tty_err_kept = memfd_create("avio-stderr", MFD_CLOEXEC);
    if (tty_err_kept >= 0) {
        tty_saved_err = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (tty_saved_err < 0 || dup2(tty_err_kept, 2) < 0) {
            if (tty_saved_err >= 0) close(tty_saved_err);
            close(tty_err_kept);
            tty_saved_err = tty_err_kept = -1;
        }
    }

    sigset_t was;
    hold_signals(&was);
    for (size_t i = 0; i < FATAL_SIGNALS; i++) {
        // A signal ignored from the start (nohup, a background job's SIGINT) stays ignored.
        tty_caught[i] = sigaction(fatal_signals[i], nullptr, &tty_old_actions[i]) == 0 &&
                        tty_old_actions[i].sa_handler != SIG_IGN;
        if (tty_caught[i]) set_handler(fatal_signals[i], on_fatal_signal, 0, nullptr);
    }
    set_handler(SIGWINCH, on_winch, SA_RESTART, &tty_old_winch);
    set_handler(SIGTSTP, on_tstp, 0, &tty_old_tstp);
    tty_handlers_set = true;
    take_terminal();
    release_signals(&was);

    tty_in_len = 0;
    tty_keys = ttykeys_state();
    tty_columns = tty_rows = 0;
    tty_too_small = false;
    ttyframe_start();
    forget_terminal();
    tty_resized = 1;  // the first draw measures the terminal
    // What the program draws in its first moments (the mode set's black screen) waits for the
    // picture it is building.
    tty_last_draw_ms = now_ms();
    return true;
}

// A signal that comes while the terminal is given back waits until it is back and the handlers
// are the old ones, then does what it would have done before the terminal was taken.
static void tty_close(void) {
    sigset_t was;
    hold_signals(&was);
    give_back_terminal();
    if (tty_handlers_set) {
        for (size_t i = 0; i < FATAL_SIGNALS; i++)
            if (tty_caught[i]) sigaction(fatal_signals[i], &tty_old_actions[i], nullptr);
        sigaction(SIGWINCH, &tty_old_winch, nullptr);
        sigaction(SIGTSTP, &tty_old_tstp, nullptr);
        tty_handlers_set = false;
    }
    release_signals(&was);
    if (tty_wake[0] >= 0) {
        close(tty_wake[0]);
        close(tty_wake[1]);
        tty_wake[0] = tty_wake[1] = -1;
    }
    std::fflush(stderr);
    give_back_stderr();
}

// The picture changed; it is drawn now only when the last one is old enough, so that a program
// building its screen is not shown half-way, and an animation still moves.
static void tty_present(void) {
    if (now_ms() - tty_last_draw_ms >= FRAME_MS) draw();
}

// The terminal has closed its side: no key will ever come.  A program that takes requests to
// leave ends itself; any other run ends here.
static void input_gone(void) {
    if (pc_leave_request(PC_LEAVE_INPUT)) {
        tty_input_ended = 1;
        return;
    }
    tty_close();
    std::fprintf(stderr, "avio: the terminal has gone (its input ended); the run ends\n");
    pc_exit(3);
}

// The text gathered to the BIOS, beside its key; false when the BIOS buffer has no room.
static bool give_text(void) {
    if (!bios_text_push(tty_keys.text.data(), tty_keys.text.size())) return false;
    tty_keys.text.clear();
    return true;
}

// Reads what has come, waiting up to timeout_ms (-1: for ever) for the first byte or a resize.
// Without a wait, the terminal is asked how much has come (one cheap call) instead of polled: a
// resize sets tty_resized by itself, and the program that spins for a key asks often.
static void take_input(int timeout_ms) {
    if (tty_in_len == sizeof tty_in_buf) return;  // full until the program takes keys
    if (tty_input_ended) return;
    if (timeout_ms == 0) {
        int ready = 0;
        if (ioctl(tty_in, FIONREAD, &ready) == 0 && ready == 0) return;
    } else {
        struct pollfd fds[2] = {{tty_in, POLLIN, 0}, {tty_wake[0], POLLIN, 0}};
        int r = poll(fds, 2, timeout_ms);
        if (r <= 0) return;  // nothing, or a signal: the caller looks again
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
    }
    ssize_t n = read(tty_in, tty_in_buf + tty_in_len, sizeof tty_in_buf - tty_in_len);
    // Keys typed while the message shows are dropped as they are read: the person cannot see
    // what they would do.
    if (n > 0 && !tty_too_small) {
        tty_in_len += size_t(n);
        tty_last_byte_ms = now_ms();
    } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        // What an open paste brought comes before the end, where the BIOS has room for it.
        if (tty_keys.in_paste && !tty_keys.text.empty()) give_text();
        input_gone();
    }
}

// Turns the bytes read into keys and texts, as many as the BIOS buffer takes (15 at most); the
// rest wait in the input buffer, and behind it in the terminal, so a paste longer than the BIOS
// buffer arrives whole as the program takes its keys.  Inside a paste the bytes have settled only
// after a long pause, for a slow link may pause in the middle of one.
static void decode(void) {
    long long quiet = now_ms() - tty_last_byte_ms;
    size_t used = 0;
    while (bios_key_room() > 0) {
        // A paste that grew to the most a text holds goes on as another text.
        if (tty_keys.in_paste && tty_keys.text.size() >= PASTE_MOST) {
            give_text();
            continue;
        }
        if (used == tty_in_len) break;
        bool settled = quiet >= (tty_keys.in_paste ? PASTE_WAIT_MS : ESC_WAIT_MS);
        uint16_t key;
        size_t n = ttykeys_decode(&tty_keys, tty_in_buf + used, tty_in_len - used, settled, &key);
        if (n == 0) break;
        used += n;
        if (key == PC_KEY_TEXT)
            give_text();  // the loop's look at the room left one for it
        else if (key)
            bios_key_push(key);
    }
    std::memmove(tty_in_buf, tty_in_buf + used, tty_in_len - used);
    tty_in_len -= used;
    // A paste whose end has not come after a long pause: what it brought goes on, and the bytes
    // after it are keys again.  Its end, should it come after all, is an unknown key, dropped.
    if (tty_keys.in_paste && tty_in_len == 0 && quiet >= PASTE_WAIT_MS &&
        (tty_keys.text.empty() || give_text()))
        tty_keys.in_paste = false;
}

// How long to wait for more input: a started sequence waits out its short timeout, an open
// paste its long one.
static int wait_ms(int otherwise) {
    long long wait = tty_keys.in_paste ? PASTE_WAIT_MS : tty_in_len ? ESC_WAIT_MS : -1;
    if (wait < 0) return otherwise;
    long long left = wait - (now_ms() - tty_last_byte_ms);
    if (left < 0) left = 0;
    return otherwise >= 0 && otherwise < left ? otherwise : int(left);
}

static void tty_fill_keys(int need) {
    if (need != SCREEN_POLL || tty_resized) draw();
    // A wait below returns as soon as bytes are there: only a poll looks for them first.
    if (need == SCREEN_POLL) take_input(0);
    decode();
    if (need == SCREEN_POLL || bios_keys_waiting()) return;
    if (need == SCREEN_IDLE) {
        take_input(wait_ms(IDLE_WAIT_MS));
        if (tty_resized) draw();
        decode();
        return;
    }
    while (!bios_keys_waiting() && !pc_leave_pending()) {
        take_input(wait_ms(-1));
        if (tty_resized) draw();
        decode();
    }
}

static void tty_key_taken(void) {}

// Appends n bytes as base64 (RFC 4648, with padding), as OSC 52 carries them.
static void append_base64(const char* p, size_t n, std::string* out) {
    static const char digit[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < n; i += 3) {
        size_t k = n - i < 3 ? n - i : 3;
        uint32_t v = uint32_t(uint8_t(p[i])) << 16;
        if (k > 1) v |= uint32_t(uint8_t(p[i + 1])) << 8;
        if (k > 2) v |= uint8_t(p[i + 2]);
        out->push_back(digit[v >> 18 & 63]);
        out->push_back(digit[v >> 12 & 63]);
        out->push_back(k > 1 ? digit[v >> 6 & 63] : '=');
        out->push_back(k > 2 ? digit[v & 63] : '=');
    }
}

// The text to the terminal's clipboard with xterm's OSC 52, ESC ] 52 ; c ; base64 ST.  A terminal
// that does not let programs set its clipboard (tmux without set-clipboard on, an xterm that
// disallows it) ignores the sequence, which nothing here can tell.  It ends with ST (ESC \), the
// end of every control string, rather than xterm's BEL, which a terminal that knows no OSC would
// ring.  The sequence is written by itself, never inside a frame, and whole: the machine bounds
// the text to 1 MiB, and a terminal that takes less (tmux 3.3 about 768 KiB of text) drops it
// whole rather than keep a part.  Only a signal that gives the terminal back meanwhile cuts it
// short, and the terminal is then told to drop it (give_back_terminal).  False when it did not
// all go out.
static bool tty_clipboard(const char* utf8, size_t n) {
    if (!tty_active) return false;
    std::string out = "\x1b]52;c;";
    out.reserve(out.size() + (n + 2) / 3 * 4 + 2);
    append_base64(utf8, n, &out);
    out += "\x1b\\";
    const char* p = out.data();
    size_t left = out.size();
    // In steps, each looked at first: a signal that cuts the sequence short between the look and
    // the write lets through one step, not the rest of the text, onto the screen.
    enum : size_t { STEP = 4096 };
    tty_in_osc = 1;
    while (left && tty_in_osc) {
        ssize_t w = write(tty_out, p, left < STEP ? left : STEP);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        p += w;
        left -= size_t(w);
    }
    tty_in_osc = 0;
    return left == 0;
}

const screen_frontend screen_tty = {
    "tty", tty_open, tty_present, tty_fill_keys, tty_key_taken, tty_close, tty_clipboard,
};
