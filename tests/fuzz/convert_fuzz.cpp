// convert_fuzz.cpp - libFuzzer target: the JIS string conversions and text resources on any words.
//
// The input: a flags byte, a count byte, a string number (two bytes), then 16-bit words (low byte
// first).  The words are taken as they are, or (flag MAPPED) each picks a code from the tables, a
// string end, the end marker or a raw value, so that most codes are ones the tables hold.
//
// - jis and internal: the words as a JIS string of JIS codes and as one of internal codes, in a
//   heap buffer of exactly the string's size.  Its count is the words' number + 1 or (flag
//   COUNT) taken from the count byte, at most that.  Each routine returns its argument, leaves
//   element 0 and the elements past the count alone, and turns every code into what the plain
//   search of the tables (kanji, kana, the rest of JIS X 0208) gives: a code they hold into its partner, any other into the
//   placeholder (internal code 2152, JIS 0x2570, katakana wi).  jis(internal(x)) gives x back for
//   every JIS code the tables hold, internal(jis(x)) every internal code.
// - resource: the words as a text resource, ended by 0xFFFF as every resource is, in a heap buffer
//   of exactly its size (flag LONG: the words repeated to about 32,768, the most the library
//   reads, so that the end of the walk is met).  For every string number 0, 1 .. (a first few),
//   around the last string, past it, the fuzzed one and 65535: the result is that of a plain walk
//   of the array; a string comes in an out buffer of exactly its length + 2 words, a null result
//   leaves out as it was (a buffer of one word).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "avio.h"

enum : uint8_t {
    MAPPED = 1,  // words pick table codes, string ends and end markers
    COUNT = 2,   // the string's count comes from the count byte
    LONG = 4     // the resource is the words repeated to about 32,768
};
enum : uint16_t {
    PLACEHOLDER_CODE = AVIO_KANA_BASE + 152,  // ヰ, what a code without a character becomes
    PLACEHOLDER_JIS = 0x2570,
    RESOURCE_WORDS = 32768,  // the most words of a resource the library reads
    UNWRITTEN = 0xBEEF,      // what out holds before a call
    TABLE_CODES = AVIO_JOYO_COUNT + AVIO_KANA_COUNT + AVIO_EXTRA_COUNT
};

// The plain searches and walks that the results are held to are not what the fuzzer should steer
// by (the routines' own branches are), and instrumented they would cost most of a run.
#if defined(__clang__)
#define REFERENCE __attribute__((no_sanitize("coverage")))
#else
#define REFERENCE  // gcc builds have no coverage to leave out
#endif

// ---- the tables as plain searches -----------------------------------------------------------------

REFERENCE static bool is_internal(uint16_t c) {
    return c < AVIO_JOYO_COUNT || (c >= AVIO_KANA_BASE && c < AVIO_KANA_BASE + AVIO_KANA_COUNT) ||
           (c >= AVIO_EXTRA_BASE && c < AVIO_EXTRA_BASE + AVIO_EXTRA_COUNT);
}

// The internal code of JIS code j: the first match among the kanji, the kana and the rest of
// JIS X 0208; the placeholder when there is none.
REFERENCE static uint16_t want_internal(uint16_t j) {
    for (uint16_t k = 0; joyo2jis[k] != 0xFFFF; k++)
        if (joyo2jis[k] == j) return k;
    for (uint16_t k = 0; kana2jis[k] != 0xFFFF; k++)
        if (kana2jis[k] == j) return uint16_t(AVIO_KANA_BASE + k);
    for (uint16_t k = 0; extra2jis[k] != 0xFFFF; k++)
        if (extra2jis[k] == j) return uint16_t(AVIO_EXTRA_BASE + k);
    return PLACEHOLDER_CODE;
}

REFERENCE static uint16_t want_jis(uint16_t c) {
    if (c < AVIO_JOYO_COUNT) return joyo2jis[c];
    if (c >= AVIO_KANA_BASE && c < AVIO_KANA_BASE + AVIO_KANA_COUNT)
        return kana2jis[c - AVIO_KANA_BASE];
    if (c >= AVIO_EXTRA_BASE && c < AVIO_EXTRA_BASE + AVIO_EXTRA_COUNT)
        return extra2jis[c - AVIO_EXTRA_BASE];
    return PLACEHOLDER_JIS;
}

// The internal code of table entry i of the kanji, then the kana, then the rest.
static uint16_t table_code(unsigned i) {
    i %= TABLE_CODES;
    if (i < AVIO_JOYO_COUNT) return uint16_t(i);
    i -= AVIO_JOYO_COUNT;
    return i < AVIO_KANA_COUNT ? uint16_t(AVIO_KANA_BASE + i)
                               : uint16_t(AVIO_EXTRA_BASE + i - AVIO_KANA_COUNT);
}

// ---- the input ------------------------------------------------------------------------------------

struct input {
    uint8_t flags, count;
    uint16_t n;
    std::vector<uint16_t> words;
};

static input parse(const uint8_t* data, size_t size) {
    input in = {};
    if (size > 0) in.flags = data[0];
    if (size > 1) in.count = data[1];
    if (size > 3) in.n = uint16_t(data[2] | data[3] << 8);
    for (size_t i = 4; i + 1 < size; i += 2) {
        uint16_t w = uint16_t(data[i] | data[i + 1] << 8);
        if (in.flags & MAPPED) {
            uint16_t v = uint16_t(w >> 3);
            switch (w & 7) {
            case 0: w = 0x0000; break;
            case 7: w = v == 0 ? 0xFFFF : v; break;
            case 6: w = table_code(v); break;  // an internal code as a word: mostly no JIS code
            default: w = want_jis(table_code(v)); break;
            }
        }
        in.words.push_back(w);
    }
    return in;
}

// ---- jis and internal -----------------------------------------------------------------------------

// The words as a JIS string in a buffer of exactly its size, element 0 the count.
static std::unique_ptr<uint16_t[]> make_string(const input& in, uint16_t* count) {
    size_t size = in.words.size() + 1;
    *count = uint16_t(size);
    if (in.flags & COUNT) *count = uint16_t(in.count % (size + 1));
    std::unique_ptr<uint16_t[]> s(new uint16_t[size]);
    s[0] = *count;
    for (size_t i = 1; i < size; i++) s[i] = in.words[i - 1];
    return s;
}

static void check_conversions(const input& in) {
    size_t size = in.words.size() + 1;
    uint16_t count;

    // JIS codes to internal codes and back.
    std::unique_ptr<uint16_t[]> s = make_string(in, &count);
    if (internal(s.get()) != s.get() || s[0] != count) std::abort();
    for (size_t i = 1; i < size; i++) {
        uint16_t j = in.words[i - 1];
        if (i >= count) {
            if (s[i] != j) std::abort();  // past the count nothing changes
            continue;
        }
        if (!is_internal(s[i]) || s[i] != want_internal(j)) std::abort();
    }
    if (jis(s.get()) != s.get() || s[0] != count) std::abort();
    for (size_t i = 1; i < size; i++) {
        uint16_t j = in.words[i - 1];
        if (i >= count) {
            if (s[i] != j) std::abort();
            continue;
        }
        bool held = want_internal(j) != PLACEHOLDER_CODE || j == PLACEHOLDER_JIS;
        if (s[i] != (held ? j : uint16_t(PLACEHOLDER_JIS))) std::abort();
    }

    // Internal codes to JIS codes and back.
    s = make_string(in, &count);
    if (jis(s.get()) != s.get() || s[0] != count) std::abort();
    for (size_t i = 1; i < count; i++)
        if (s[i] != want_jis(in.words[i - 1])) std::abort();
    if (internal(s.get()) != s.get() || s[0] != count) std::abort();
    for (size_t i = 1; i < size; i++) {
        uint16_t c = in.words[i - 1];
        uint16_t want = i >= count ? c : is_internal(c) ? c : uint16_t(PLACEHOLDER_CODE);
        if (s[i] != want) std::abort();
    }
}

// ---- resource -------------------------------------------------------------------------------------

struct span {
    uint16_t start, length;
};

// The strings of a resource as a plain walk finds them: those ended by 0x0000 before the end
// marker, within the words the library reads.
REFERENCE static std::vector<span> strings_of(const unsigned* array, size_t size) {
    std::vector<span> strings;
    size_t start = 0;
    for (size_t pos = 0; pos < size && pos < RESOURCE_WORDS; pos++) {
        if (array[pos] == 0xFFFF) break;
        if (array[pos] != 0x0000) continue;
        strings.push_back({uint16_t(start), uint16_t(pos - start)});
        start = pos + 1;
    }
    return strings;
}

static void check_string(const unsigned* array, const std::vector<span>& strings, uint16_t n) {
    if (n == 0 || n > strings.size()) {
        std::unique_ptr<uint16_t[]> out(new uint16_t[1]);
        out[0] = UNWRITTEN;
        if (resource(n, out.get()) != nullptr || out[0] != UNWRITTEN) std::abort();
        return;
    }
    const span& s = strings[n - 1];
    size_t room = size_t(s.length) + 2;  // the count, the codes and the copied 0x0000
    std::unique_ptr<uint16_t[]> out(new uint16_t[room]);
    for (size_t i = 0; i < room; i++) out[i] = UNWRITTEN;
    if (resource(n, out.get()) != out.get()) std::abort();
    if (out[0] != s.length + 1 || out[s.length + 1] != 0x0000) std::abort();
    for (size_t i = 0; i < s.length; i++)
        if (out[i + 1] != want_internal(uint16_t(array[s.start + i]))) std::abort();
}

static void check_resource(const input& in) {
    // The array ends with 0xFFFF, as the converter always ends it.
    size_t words = in.words.size();
    if ((in.flags & LONG) && words) words = RESOURCE_WORDS - 8 + (in.count & 15);
    size_t size = words + 1;
    std::unique_ptr<unsigned[]> array(new unsigned[size]);
    for (size_t i = 0; i < words; i++) array[i] = in.words[i % in.words.size()];
    array[words] = 0xFFFF;

    jtext = nullptr;
    uint16_t spare[1] = {UNWRITTEN};
    if (resource(1, spare) != nullptr || spare[0] != UNWRITTEN) std::abort();

    jtext = array.get();
    std::vector<span> strings = strings_of(array.get(), size);
    uint16_t last = uint16_t(strings.size());
    // A long resource is walked far by every call: a few numbers there, more in short ones.
    uint16_t first_few = uint16_t(std::min<size_t>(strings.size() + 2, words > 4096 ? 2 : 64));
    for (uint16_t n = 0; n <= first_few; n++) check_string(array.get(), strings, n);
    for (int d = -2; d <= 2; d++)
        if (last + d > first_few) check_string(array.get(), strings, uint16_t(last + d));
    check_string(array.get(), strings, in.n);
    check_string(array.get(), strings, 0xFFFF);
    jtext = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input in = parse(data, size);
    check_conversions(in);
    check_resource(in);
    return 0;
}
