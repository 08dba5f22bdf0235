// ttykeys_fuzz.cpp - libFuzzer target: any bytes as what a terminal sends.  The decoder must not
// read past what it is given, must never claim more bytes than there are, must always decide once
// the bytes are settled, must give texts of whole UTF-8 characters without NUL, and must decide
// the same keys and the same text whether the bytes come at once or one by one (waiting for more
// while a sequence, a character or a paste's end is unfinished).  Characters typed beyond ASCII
// that come apart may come as more texts than when they come together, so a run of text keys
// counts as one, with its texts joined.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine.h"
#include "ttykeys.h"

namespace {

// What the decoder gave: each key, and each run of texts joined (key 0 stands for a text there).
struct Out {
    std::vector<uint16_t> keys;
    std::vector<std::string> texts;
    void key(uint16_t k) { keys.push_back(k); }
    void text(const std::string& t) {
        if (keys.empty() || keys.back() != 0) {
            keys.push_back(0);
            texts.emplace_back();
        }
        texts.back().append(t);
    }
    bool operator==(const Out&) const = default;
};

void check_text(const std::string& t) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t.data());
    for (size_t i = 0; i < t.size();) {
        int len = pc_utf8_length(p + i, t.size() - i, nullptr);
        if (len <= 0 || p[i] == 0) std::abort();
        i += size_t(len);
    }
}

// One decoded key: a text key hands its text on, which must be one.
void took(ttykeys_state* s, uint16_t key, Out* out) {
    if (key == PC_KEY_TEXT) {
        if (s->text.empty()) std::abort();
        check_text(s->text);
        out->text(s->text);
        s->text.clear();
    } else if (key) {
        out->key(key);
    }
}

// What a paste still open at the end has gathered.
void left_open(const ttykeys_state& s, Out* out) {
    check_text(s.text);
    if (s.in_paste && !s.text.empty()) out->text(s.text);
}

Out all_at_once(const uint8_t* data, size_t size) {
    ttykeys_state s;
    Out out;
    size_t at = 0;
    while (at < size) {
        uint16_t key;
        size_t n = ttykeys_decode(&s, data + at, size - at, true, &key);
        if (n == 0 || n > size - at) std::abort();
        took(&s, key, &out);
        at += n;
    }
    left_open(s, &out);
    return out;
}

// The bytes arrive one at a time; an unfinished start waits for the next byte, and only the end
// of the input settles it.
Out byte_by_byte(const uint8_t* data, size_t size) {
    ttykeys_state s;
    Out out;
    size_t at = 0;
    for (size_t have = 1; have <= size; have++) {
        while (at < have) {
            uint16_t key;
            size_t n = ttykeys_decode(&s, data + at, have - at, have == size, &key);
            if (n > have - at) std::abort();
            if (n == 0) break;
            took(&s, key, &out);
            at += n;
        }
    }
    if (at != size) std::abort();
    left_open(s, &out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the given size, so that a read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    if (!(all_at_once(bytes.data(), size) == byte_by_byte(bytes.data(), size))) std::abort();
    return 0;
}
