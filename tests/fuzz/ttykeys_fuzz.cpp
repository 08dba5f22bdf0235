// ttykeys_fuzz.cpp - libFuzzer target: any bytes as what a terminal sends.  The decoder must not
// read past what it is given, must never claim more bytes than there are, must always decide once
// the bytes are settled, and must decide the same keys whether the bytes come at once or one by
// one (waiting for more while a sequence is unfinished).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ttykeys.h"

static std::vector<uint16_t> all_at_once(const uint8_t* data, size_t size) {
    std::vector<uint16_t> keys;
    size_t at = 0;
    while (at < size) {
        uint16_t key;
        size_t n = ttykeys_decode(data + at, size - at, true, &key);
        if (n == 0 || n > size - at) std::abort();
        if (key) keys.push_back(key);
        at += n;
    }
    return keys;
}

// The bytes arrive one at a time; an unfinished start waits for the next byte, and only the end
// of the input settles it.
static std::vector<uint16_t> byte_by_byte(const uint8_t* data, size_t size) {
    std::vector<uint16_t> keys;
    size_t at = 0;
    for (size_t have = 1; have <= size; have++) {
        while (at < have) {
            uint16_t key;
            size_t n = ttykeys_decode(data + at, have - at, have == size, &key);
            if (n > have - at) std::abort();
            if (n == 0) break;
            if (key) keys.push_back(key);
            at += n;
        }
    }
    if (at != size) std::abort();
    return keys;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the given size, so that a read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    if (all_at_once(bytes.data(), size) != byte_by_byte(bytes.data(), size)) std::abort();
    return 0;
}
