// kanatransl_fuzz.cpp - libFuzzer target: any bytes as a romaji word.  The routine is given the
// word in a heap buffer of exactly its length + 1 (the NUL) and an output of exactly the room it
// promises to need, input length + 1 words, so that a read past the word or a write past the
// output is seen by the address sanitizer.  Then: the status and every element written are what
// the plain search of both tables gives (the key table in table order, then the longest
// spelling); on success the count covers exactly the elements written and each of them is a
// character romaji can give (a kana, ヮ or ヴ, or a mark such as ー or 。); on failure the count
// is not written and every element that was is such a character; nothing is written at or past
// the count.
//
// The word is the input's bytes up to its first NUL, as a C string holds it; bytes after a NUL
// cannot reach the routine.  Words longer than the 254 characters the routine accepts are kept
// (up to libFuzzer's length), so that the refusal of long words is checked as well: nothing may
// be written for them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "avio.h"
#include "romaji_reference.h"

enum : uint16_t {
    UNWRITTEN = 0xBEEF,  // what the output holds before the call: no kana has this code
    LONGEST_WORD = 254   // the longest word the routine takes
};
static_assert(int(UNWRITTEN) >= int(AVIO_KANA_BASE) + int(AVIO_KANA_COUNT),
              "no kana has that code");

// A code romaji can give: one of the 168 kana the kana tables hold, or one of the rest of the set
// that is a kana or a mark of the Japanese blocks (ヮ ヴ, ー 。 、 「 」, the full-width ！ ？).
static bool is_kana(uint16_t code) {
    if (code >= AVIO_KANA_BASE && code < AVIO_KANA_BASE + AVIO_KANA_COUNT)
        return kana2jis[code - AVIO_KANA_BASE] != 0xFFFF;
    uint32_t uc = avio_code_uc(code);
    return code >= AVIO_EXTRA_BASE &&
           ((uc >= 0x3000 && uc <= 0x30FF) || (uc >= 0xFF01 && uc <= 0xFF5E));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const void* nul = size ? std::memchr(data, 0, size) : nullptr;  // libFuzzer may pass null
    size_t length = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
    std::vector<char> word(data, data + length);
    word.push_back('\0');

    // Exactly the room the routine promises to need: the count and one element per character.
    std::vector<uint16_t> out(length + 1, UNWRITTEN);
    uint8_t status = kanatransl(word.data(), out.data());

    // The same word through the plain search, into room enough for any output.
    std::vector<uint16_t> want(2 * length + 2, UNWRITTEN);
    uint8_t want_status = reference_kanatransl(word.data(), want.data());
    if (status != want_status) std::abort();
    for (size_t i = length + 1; i < want.size(); i++)
        if (want[i] != UNWRITTEN) std::abort();  // the stated room holds every output
    for (size_t i = 0; i <= length; i++)
        if (out[i] != want[i]) std::abort();

    if (length == 0 || length > LONGEST_WORD) {  // refused before anything is written
        if (status != 1) std::abort();
        for (uint16_t w : out)
            if (w != UNWRITTEN) std::abort();
        return 0;
    }
    if (status == 0) {
        uint16_t count = out[0];
        if (count < 2 || count > length + 1) std::abort();  // a word gives at least one kana
        for (size_t i = 1; i < count; i++)
            if (!is_kana(out[i])) std::abort();  // every counted element is a kana
        for (size_t i = count; i <= length; i++)
            if (out[i] != UNWRITTEN) std::abort();  // nothing past the count
    } else {
        if (status != 1) std::abort();
        if (out[0] != UNWRITTEN) std::abort();  // the count is left as it was
        for (size_t i = 1; i <= length; i++)
            if (out[i] != UNWRITTEN && !is_kana(out[i])) std::abort();
    }
    return 0;
}
