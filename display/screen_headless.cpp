// screen_headless.cpp - the front end without a window: keys from a script, pictures to files.
//
// AVIO_KEYS names a key script (keyscript.h), a regular file; its keys go to the keyboard BIOS
// one at a time, as the program asks, and when the program asks for one more the run ends with
// status 3 (after the program's own end, for one that takes requests to leave).
// AVIO_SHOTS names a folder that receives the shown picture as NNNN.png each time the program
// takes a key; AVIO_TEXT one that receives, at the same moments and with the same numbers, the
// picture read back as characters (reader.h) as NNNN.txt.  State: the script's keys and texts and
// how many are used, the two folders and the number of the last key taken.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frontends.h"
#include "keyscript.h"
#include "machine.h"
#include "picture.h"
#include "reader.h"

static std::string headless_keys_path;           // AVIO_KEYS, empty when unset
static std::vector<uint16_t> headless_keys;      // the script's keys in order
static std::vector<std::string> headless_texts;  // the texts of its text keys, in order
static size_t headless_keys_used;                // how many of the keys went to the BIOS
static size_t headless_texts_used;               // and of the texts
static std::string headless_shots_dir;           // AVIO_SHOTS, empty when unset
static std::string headless_text_dir;            // AVIO_TEXT, empty when unset
static unsigned headless_shot_count;             // number of the last key taken: names both files
static reader_screen headless_read;              // the shown picture read back, for NNNN.txt

// Reads the whole file, of at most `most` bytes; false with the system's reason, or when the file
// is longer (read no further than that), or is no regular file.  It is opened without waiting for
// a writer: a FIFO that nobody writes would hold the run before it starts, and a device or a pipe
// may never end; a script is a file that is all there before the run.
static bool read_file(const char* path, size_t most, std::string* text, std::string* error) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "not a regular file (a pipe, a device or a folder): a key script is a file";
        close(fd);
        return false;
    }
    FILE* f =
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        *error = std::strerror(errno);
        close(fd);
        return false;
    }
    text->clear();
    char buf[65536];
    size_t n;
    while (text->size() <= most && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    bool ok = !std::ferror(f);
    if (!ok) *error = std::strerror(errno);
    if (ok && text->size() > most) {
        ok = false;
        *error = "longer than " + std::to_string(most >> 20) + " MiB, the most a key script holds";
        std::string().swap(*text);
    }
    std::fclose(f);
    return ok;
}

// Makes a folder with its parents; false after saying why on stderr.
static bool make_folder(const char* setting, const char* dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec && !std::filesystem::is_directory(dir, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        std::fprintf(stderr, "avio: %s=%s: %s\n", setting, dir, ec.message().c_str());
        return false;
    }
    return true;
}

// Takes the settings (null when unset): loads the script, makes the shots and text folders with
// their parents.  False after saying why on stderr.
static bool headless_configure(const char* keys_path, const char* shots_dir, const char* text_dir) {
    headless_keys_path = keys_path ? keys_path : "";
    headless_keys.clear();
    headless_texts.clear();
    headless_keys_used = 0;
    headless_texts_used = 0;
    headless_shots_dir = shots_dir ? shots_dir : "";
    headless_text_dir = text_dir ? text_dir : "";
    headless_shot_count = 0;
    if (keys_path && *keys_path) {
        std::string text, error;
        if (!read_file(keys_path, KEYSCRIPT_MOST_BYTES, &text, &error) ||
            !keyscript_parse(text.data(), text.size(), &headless_keys, &headless_texts, &error)) {
            std::fprintf(stderr, "avio: AVIO_KEYS=%s: %s\n", keys_path, error.c_str());
            return false;
        }
    }
    if (shots_dir && *shots_dir && !make_folder("AVIO_SHOTS", shots_dir)) return false;
    if (text_dir && *text_dir && !make_folder("AVIO_TEXT", text_dir)) return false;
    return true;
}

static bool headless_open(void) {
    return headless_configure(std::getenv("AVIO_KEYS"), std::getenv("AVIO_SHOTS"),
                              std::getenv("AVIO_TEXT"));
}

static void headless_present(void) {}  // pictures are taken when keys are, not when drawn

// A script's keys are all there from the start, so a poll (function 01h) sees the next one too.
// They go to the BIOS one at a time, when its buffer is empty, and the rest wait in the script:
// however long the script, no key meets a full buffer and is lost.  Once it is used up no key
// will ever come: a poll ends the run as a wait does, since a program polling for a key would
// otherwise spin for ever.
static void headless_fill_keys(int) {
    if (headless_keys_used < headless_keys.size()) {
        uint16_t key = headless_keys[headless_keys_used++];
        if (key != PC_KEY_TEXT) {
            bios_key_push(key);
            return;
        }
        const std::string& text = headless_texts[headless_texts_used++];
        bios_text_push(text.data(), text.size());
        return;
    }
    if (headless_keys_path.empty())
        std::fprintf(stderr, "avio: the program asked for a key, but there is no key script "
                             "(AVIO_KEYS is not set)\n");
    else
        std::fprintf(stderr,
                     "avio: the key script AVIO_KEYS=%s is used up: the program asked "
                     "for key %zu after its %zu keys\n",
                     headless_keys_path.c_str(), headless_keys.size() + 1, headless_keys.size());
    // As when a terminal has gone: a program that takes requests to leave ends itself first (the
    // run still ends with status 3).
    if (pc_leave_request(PC_LEAVE_INPUT)) return;
    pc_exit(3);
}

// Writes the whole text or, failing, removes what was written and says why.
static bool write_text_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "avio: AVIO_TEXT: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int error = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        std::fprintf(stderr, "avio: AVIO_TEXT: %s: %s\n", path.c_str(), std::strerror(error));
        std::remove(path.c_str());
    }
    return ok;
}

// Every key taken counts, so that NNNN.png and NNNN.txt of one moment share their number
// whichever of the two settings is given.
static void headless_key_taken(void) {
    ++headless_shot_count;
    char name[32];
    if (!headless_shots_dir.empty()) {
        std::snprintf(name, sizeof name, "/%04u.png", headless_shot_count);
        std::string path = headless_shots_dir + name;
        std::vector<uint8_t> rgb;
        int lines = picture_shown_rgb(&rgb);
        if (!picture_write_png(path.c_str(), 640, lines, rgb.data())) {
            std::fprintf(stderr, "avio: AVIO_SHOTS: %s\n", picture_error());
            pc_exit(2);
        }
    }
    if (!headless_text_dir.empty()) {
        std::snprintf(name, sizeof name, "/%04u.txt", headless_shot_count);
        std::string text;
        reader_read(&headless_read);
        reader_text(headless_read, &text);
        if (!write_text_file(headless_text_dir + name, text)) pc_exit(2);
    }
}

static void headless_close(void) {}  // nothing of the host was changed

// No clipboard: a scripted run has nobody to paste for, and DOS's E3h tells the program so.
const screen_frontend screen_headless = {
    "headless",         headless_open,  headless_present, headless_fill_keys,
    headless_key_taken, headless_close, nullptr,
};
