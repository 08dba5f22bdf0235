// keyscript_fuzz.cpp - libFuzzer target: any bytes as a key script.  The parser must not crash;
// a script it accepts has only nonzero keys, and one it refuses says which line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyscript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint16_t> keys;
    std::string error;
    if (keyscript_parse(reinterpret_cast<const char*>(data), size, &keys, &error)) {
        for (uint16_t key : keys) {
            if (key == 0) std::abort();
        }
    } else if (error.compare(0, 5, "line ") != 0 || !keys.empty()) {
        std::abort();
    }
    return 0;
}
