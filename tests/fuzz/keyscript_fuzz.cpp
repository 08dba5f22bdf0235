// keyscript_fuzz.cpp - libFuzzer target: any bytes as a key script.  The parser must not crash;
// a script it accepts has only nonzero keys and one text for each text key, every text whole
// UTF-8 characters without NUL, and one it refuses says which line and keeps nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyscript.h"
#include "machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint16_t> keys;
    std::vector<std::string> texts;
    std::string error;
    if (keyscript_parse(reinterpret_cast<const char*>(data), size, &keys, &texts, &error)) {
        size_t text_keys = 0;
        for (uint16_t key : keys) {
            if (key == 0) std::abort();
            text_keys += key == PC_KEY_TEXT;
        }
        if (text_keys != texts.size()) std::abort();
        for (const std::string& t : texts) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(t.data());
            for (size_t i = 0; i < t.size();) {
                int len = pc_utf8_length(p + i, t.size() - i, nullptr);
                if (len <= 0 || p[i] == 0) std::abort();
                i += size_t(len);
            }
        }
    } else if (error.compare(0, 5, "line ") != 0 || !keys.empty() || !texts.empty()) {
        std::abort();
    }
    return 0;
}
