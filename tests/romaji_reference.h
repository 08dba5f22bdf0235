// romaji_reference.h - kanatransl as it was first written, for the tests and the benchmark to hold
// the indexed search to: a plain search of kana_info in table order for every position.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avio.h"

// The reference: kanatransl as a plain search of kana_info in table order for every position,
// strncmp over the whole key.  backwards = true plants a fault, a search from the table's end,
// to show that the comparison below can fail.
inline uint8_t reference_kanatransl(const char* input, uint16_t* out, bool backwards = false) {
    size_t length = std::strlen(input);
    if (length == 0 || length > 254) return 1;
    size_t keys = 0;
    while (kana_info[keys].kana != 0xFFFF) keys++;
    size_t pos = 0;
    uint16_t next = 1, reserved = 0;
    while (pos < length) {
        if (input[pos] == '\'') {
            if (reserved) return 1;
            reserved = next++;
            pos++;
            continue;
        }
        const kana_record* r = nullptr;
        for (size_t k = 0; k < keys && !r; k++) {
            const kana_record* q = &kana_info[backwards ? keys - 1 - k : k];
            if (std::strncmp(input + pos, q->romaji, std::strlen(q->romaji)) == 0) r = q;
        }
        if (!r) return 1;
        if (reserved) {
            out[reserved] = std::islower(static_cast<unsigned char>(input[pos])) ? 2157 : 2158;
            reserved = 0;
        }
        if (r->kana < 256) {
            out[next++] = uint16_t(2000 + r->kana);
        } else {
            out[next++] = uint16_t(2000 + (r->kana >> 8));
            out[next++] = uint16_t(2000 + (r->kana & 0xFF));
        }
        pos += std::strlen(r->romaji);
    }
    if (reserved) return 1;
    out[0] = next;
    return 0;
}
