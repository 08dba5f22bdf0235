// Romaji to kana: the key table and kanatransl.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avio.h"
#include "romaji_reference.h"

namespace {

// kanatransl's result: the codes it wrote (count - 1 of them), or {-1} for a failure.
std::vector<int> transl(const std::string& word) {
    std::vector<uint16_t> out(word.size() + 1, 0xBEEF);
    if (kanatransl(word.c_str(), out.data()) != 0) return {-1};
    EXPECT_GE(out[0], 1);
    EXPECT_LE(out[0], word.size() + 1);
    return std::vector<int>(out.begin() + 1, out.begin() + out[0]);
}

TEST(KanaInfo, HoldsTheKeysInAnOrderWhereTheFirstMatchIsTheLongest) {
    int count = 0, upper = 0;
    for (const kana_record* r = kana_info; r->kana != 0xFFFF; r++, count++) {
        SCOPED_TRACE(r->romaji);
        size_t n = std::strlen(r->romaji);
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, 3u);
        bool all_upper = true, all_lower = true;
        for (size_t i = 0; i < n; i++) {
            all_upper = all_upper && std::isupper(static_cast<unsigned char>(r->romaji[i]));
            all_lower = all_lower && std::islower(static_cast<unsigned char>(r->romaji[i]));
        }
        ASSERT_TRUE(all_upper || all_lower);
        if (all_upper) {
            EXPECT_EQ(upper, count) << "the upper-case half comes first";
            upper++;
        }
        // Scanning from the start, the first key this key begins with is the key itself.
        for (const kana_record* q = kana_info;; q++) {
            if (std::strncmp(r->romaji, q->romaji, std::strlen(q->romaji)) == 0) {
                EXPECT_EQ(q, r) << "shadowed by " << q->romaji;
                break;
            }
        }
        // Every index names a kana, and upper case gives katakana where the two differ.
        int first = r->kana < 256 ? r->kana : r->kana >> 8;
        int second = r->kana < 256 ? 0 : r->kana & 0xFF;
        EXPECT_LT(first, 168);
        EXPECT_LT(second, 168);
        EXPECT_GE(kana2uc[first], all_upper ? 0x30A0 : 0x3040);
        EXPECT_LT(kana2uc[first], all_upper ? 0x3100 : 0x30A0);
    }
    EXPECT_EQ(count, 212);
    EXPECT_EQ(upper, 106);
}

TEST(Kanatransl, ConvertsWords) {
    struct Case {
        const char* word;
        std::vector<int> codes;  // {-1}: fails
    };
    // clang-format off
    const Case cases[] = {
        {"ka", {2013}},
        {"KA", {2018}},
        {"kya", {2014, 2010}},
        {"KYA", {2019, 2163}},
        {"sha", {2044, 2010}},
        {"cho", {2064, 2012}},
        {"na", {2091}},  // な, not ん and あ
        {"nya", {2092, 2010}},
        {"kanji", {2013, 2155, 2054}},
        {"N", {2156}},
        {"n", {2155}},
        {"ki'te", {2014, 2157, 2066}},
        {"KI'TE", {2019, 2158, 2071}},
        {"ki'TE", {2014, 2158, 2071}},  // the small tsu takes the case of the syllable after it
        {"'a", {2157, 2000}},
        {"DI", {2166}},
        {"DU", {2167}},
        {"di", {2084}},
        {"du", {2085}},
        {"konnichiha", {2017, 2155, 2092, 2064, 2111}},
        {"KONNICHIHA", {2022, 2156, 2097, 2069, 2116}},
        {"kal", {-1}},
        {"", {-1}},
        {"Ka", {2013}},  // mixed case matches neither half of the keys: the spellings give か
        {"si", {2044}},  // Kunrei: no key, a spelling (し)
        {"tu", {2065}},  // つ
        {"ki'", {-1}},   // a doubling mark that no syllable follows
        {"''ka", {-1}},  // nor this one
        {"ka1", {-1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(transl(c.word), c.codes);
    }
}

// kanatransl's result as UTF-8, or "refused".
std::string kana_of(const std::string& word) {
    std::vector<uint16_t> out(word.size() + 1, 0xBEEF);
    if (kanatransl(word.c_str(), out.data()) != 0) return "refused";
    std::string text;
    for (uint16_t i = 1; i < out[0]; i++) {
        uint32_t uc = avio_code_uc(out[i]);
        if (uc < 0x800) return "not a kana";
        text += char(0xE0 | uc >> 12);
        text += char(0x80 | (uc >> 6 & 0x3F));
        text += char(0x80 | (uc & 0x3F));
    }
    return text;
}

// Words that the key table refuses convert as WanaKana 5 converts them (toHiragana for lower
// case, toKatakana for upper case), but where a case says otherwise; words the key table converts
// keep its kana, WanaKana's or not.
TEST(Kanatransl, TakesTheSpellingsPeopleUse) {
    struct Case {
        const char* word;
        const char* kana;
    };
    // clang-format off
    const Case cases[] = {
        // a doubled consonant for the small tsu, in the case of its syllable
        {"kitte", "きって"}, {"KITTE", "キッテ"}, {"zasshi", "ざっし"}, {"kocchi", "こっち"},
        {"ippai", "いっぱい"}, {"sayyo", "さっよ"}, {"Kitte", "きって"},
        {"matcha", "まっちゃ"},  // Hepburn's tch, which WanaKana leaves as まtちゃ
        {"kk", "refused"}, {"kkka", "refused"},  // no syllable after it; no triple
        {"nn", "んん"},  // the key table's two n, not a doubled n
        // Kunrei and Nihon-shiki
        {"si", "し"}, {"tu", "つ"}, {"hu", "ふ"}, {"zi", "じ"}, {"ti", "ち"}, {"sya", "しゃ"},
        {"tyo", "ちょ"}, {"zyu", "じゅ"}, {"dya", "ぢゃ"}, {"kwa", "くぁ"}, {"SI", "シ"},
        {"SYA", "シャ"},
        // x and l before a small kana; ヵ and ヶ are katakana in either case, ゎ is not
        {"xa", "ぁ"}, {"ltu", "っ"}, {"xtsu", "っ"}, {"xya", "ゃ"}, {"lyo", "ょ"}, {"xwa", "ゎ"},
        {"XWA", "ヮ"}, {"xka", "ヵ"}, {"XKA", "ヵ"}, {"lke", "ヶ"},
        // the syllables of loanwords
        {"fa", "ふぁ"}, {"FA", "ファ"}, {"thi", "てぃ"}, {"dhi", "でぃ"}, {"je", "じぇ"},
        {"che", "ちぇ"}, {"she", "しぇ"}, {"tsa", "つぁ"}, {"ye", "いぇ"}, {"wha", "うぁ"},
        {"VA", "ヴァ"},
        {"vu", "ヴ"}, {"va", "ヴぁ"},  // JIS X 0208 has no ゔ: ヴ, where WanaKana gives ゔ
        // the marks
        {"ko-hi-", "こーひー"}, {"KO-HI-", "コーヒー"}, {"ka.", "か。"}, {"ka,", "か、"},
        {"hai!", "はい！"}, {"e?", "え？"}, {"~", "〜"}, {"a/i", "あ・い"},
        {"[ka]", "「か」"},  // as input methods give them, where WanaKana 5 gives ［か］
        // a capital: a syllable in mixed case gives hiragana
        {"Tokyo", "ときょ"}, {"TOKYO", "トキョ"}, {"kA", "か"},
        // n: the key table's n and its mark stay, xn writes an n of its own
        {"honnya", "ほんにゃ"}, {"hon'ya", "ほんっや"}, {"hoxnya", "ほんや"}, {"HOXNYA", "ホンヤ"},
        {"kixnen", "きんえん"},
        {"hon'", "ほん"}, {"n'", "ん"}, {"nyi", "にぃ"},  // where the table could not go on
        {"nA", "んア"}, {"Na", "ンあ"},  // the table's keys each take their own case
        {"wi", "ゐ"}, {"WE", "ヱ"},  // the table's, where WanaKana gives うぃ and ウェ
        // the mark before any syllable, but not before a mark
        {"ki'si", "きっし"}, {"KI'SI", "キッシ"}, {"'-", "refused"}, {"ka'.", "refused"},
        // what neither converts
        {"kal", "refused"}, {"q", "refused"}, {"ky", "refused"}, {"tch", "refused"},
        {"ka1", "refused"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(kana_of(c.word), c.kana);
    }
}

// Every spelling is lower case (or a mark), gives one or two characters of the set in either
// case, and no more characters than it has letters, so that the output's stated room (a word's
// length + 1) holds any conversion; no key is there twice, since only the first would count.
TEST(KanaSpelling, HoldsKeysThatFitTheOutputsRoom) {
    int count = 0;
    for (const spelling_record* s = kana_spelling; s->kana; s++, count++) {
        SCOPED_TRACE(s->romaji);
        size_t n = std::strlen(s->romaji), k = std::char_traits<char16_t>::length(s->kana);
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 4u);
        EXPECT_GE(k, 1u);
        EXPECT_LE(k, 2u);
        EXPECT_LE(k, n);
        for (size_t i = 0; i < n; i++) {
            char c = s->romaji[i];
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || (i > 0 && c == '\'') ||
                        (n == 1 && std::ispunct(static_cast<unsigned char>(c)) && c != '\''))
                << "at " << i;
        }
        for (size_t i = 0; i < k; i++) {
            uint32_t uc = s->kana[i];
            EXPECT_NE(avio_uc_code(uc), AVIO_NO_CODE) << "character " << i;
            if (uc >= 0x3041 && uc <= 0x3096) {
                EXPECT_NE(avio_uc_code(uc + 0x60), AVIO_NO_CODE) << "its katakana";
            }
        }
        for (const spelling_record* t = kana_spelling; t != s; t++)
            EXPECT_STRNE(t->romaji, s->romaji) << "twice";
    }
    EXPECT_EQ(count, 316);
}

TEST(Kanatransl, AFailureLeavesTheCountAndWritesNoMoreThanItsPositions) {
    uint16_t out[8] = {0x1234, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    EXPECT_EQ(kanatransl("kal", out), 1);
    EXPECT_EQ(out[0], 0x1234);
    EXPECT_EQ(out[1], 2013) << "written before the failing position";
    EXPECT_EQ(out[2], 0xBEEF);
    EXPECT_EQ(kanatransl("", out), 1);
    EXPECT_EQ(out[0], 0x1234);
}

TEST(Kanatransl, RefusesWordsLongerThanItsCountsCover) {
    for (size_t n : {255u, 256u, 300u, 600u}) {
        SCOPED_TRACE(n);
        std::string word;
        while (word.size() < n) word += "ka";
        word.resize(n);
        std::vector<uint16_t> out(n + 1, 0xBEEF);
        EXPECT_EQ(kanatransl(word.c_str(), out.data()), 1);
        for (uint16_t w : out) ASSERT_EQ(w, 0xBEEF) << "nothing written";
    }
    EXPECT_EQ(transl(std::string(127, 'a') + "ka" + std::string(125, 'o')).size(), 253u);
}

// Any run of keys of one case, some with a doubling mark before them, converts to their kana in
// order, with the small tsu of that case for each mark.  After n or N no key may start that
// would form a longer key with it (a vowel or y): the longest match would take it.
TEST(Kanatransl, ConcatenatedKeysConvertToTheirKana) {
    std::vector<const kana_record*> upper, lower;
    for (const kana_record* r = kana_info; r->kana != 0xFFFF; r++)
        (std::isupper(static_cast<unsigned char>(r->romaji[0])) ? upper : lower).push_back(r);
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; round++) {
        const std::vector<const kana_record*>& keys = round % 2 ? upper : lower;
        std::string word;
        std::vector<int> want;
        bool after_n = false;
        int parts = 1 + int(rng() % 12);
        for (int p = 0; p < parts; p++) {
            const kana_record* r = keys[rng() % keys.size()];
            char first = char(std::tolower(static_cast<unsigned char>(r->romaji[0])));
            if (after_n && std::strchr("aiueoy", first)) continue;
            if (rng() % 4 == 0) {
                word += '\'';
                want.push_back(round % 2 ? 2158 : 2157);
            }
            word += r->romaji;
            if (r->kana < 256) {
                want.push_back(2000 + r->kana);
            } else {
                want.push_back(2000 + (r->kana >> 8));
                want.push_back(2000 + (r->kana & 0xFF));
            }
            after_n = std::strlen(r->romaji) == 1 && first == 'n';
        }
        if (word.empty()) continue;
        SCOPED_TRACE(word);
        ASSERT_EQ(transl(word), want);
    }
}

// The words both searches are compared on: every key alone and every pair of keys (each also
// with a doubling mark between and in front), then random strings over the romaji letters of
// both cases, the apostrophe and bytes that begin no key (digits, blank, l q v x, 8-bit bytes),
// of 1 to 40 characters, and a few at and past the 254-character limit.
std::vector<std::string> reference_words() {
    std::vector<std::string> words;
    std::vector<std::string> keys;
    for (const kana_record* r = kana_info; r->kana != 0xFFFF; r++) keys.push_back(r->romaji);
    for (const std::string& a : keys) {
        words.push_back(a);
        words.push_back("'" + a);
        for (const std::string& b : keys) {
            words.push_back(a + b);
            words.push_back(a + "'" + b);
        }
    }
    const std::string letters = "aiueoknstchfmyrwgzjdbpAIUEOKNSTCHFMYRWGZJDBP";
    const std::string others = "'09 lqvxLQVX\x7F\x80\xA5\xFF";
    std::mt19937 rng(2026);
    for (int round = 0; round < 60000; round++) {
        std::string word(1 + rng() % 40, ' ');
        bool one_case = round % 3 != 0;  // most words in one case, so they convert far
        bool upper = rng() % 2;
        for (char& c : word) {
            unsigned pick = rng() % 16;
            if (pick == 0) {
                c = others[rng() % others.size()];
            } else if (pick == 1) {
                c = '\'';
            } else {
                c = letters[rng() % letters.size()];
                if (one_case)
                    c = char(upper ? std::toupper(static_cast<unsigned char>(c))
                                   : std::tolower(static_cast<unsigned char>(c)));
            }
        }
        words.push_back(word);
    }
    for (size_t n : {253u, 254u, 255u}) {
        std::string word;
        while (word.size() < n) word += "kyo";
        word.resize(n);
        words.push_back(word);
    }
    return words;
}

// Status and the whole output array (prefilled alike) of kanatransl and a reference search;
// an empty string when they agree, else what differs.
std::string difference(const std::string& word, bool backwards) {
    std::vector<uint16_t> ours(word.size() + 2, 0xBEEF), theirs(word.size() + 2, 0xBEEF);
    uint8_t our_status = kanatransl(word.c_str(), ours.data());
    uint8_t their_status = reference_kanatransl(word.c_str(), theirs.data(), backwards);
    if (our_status != their_status)
        return "status " + std::to_string(our_status) + " against " + std::to_string(their_status);
    for (size_t i = 0; i < ours.size(); i++)
        if (ours[i] != theirs[i])
            return "element " + std::to_string(i) + ": " + std::to_string(ours[i]) + " against " +
                   std::to_string(theirs[i]);
    return "";
}

TEST(Kanatransl, GivesWhatTheTableOrderSearchGivesOnEveryWord) {
    const std::vector<std::string> words = reference_words();
    int converted = 0;
    for (const std::string& word : words) {
        std::string d = difference(word, false);
        ASSERT_EQ(d, "") << "word \"" << word << "\"";
        std::vector<uint16_t> out(word.size() + 1);
        converted += kanatransl(word.c_str(), out.data()) == 0;
    }
    // Both outcomes are well represented, so the agreement covers conversions and failures.
    EXPECT_GT(converted, int(words.size()) / 4);
    EXPECT_LT(converted, int(words.size()) * 3 / 4);
}

// Every word the key table alone converts gives the same output as before the spellings: the
// same status, count and codes, and nothing else written.
TEST(Kanatransl, EveryWordTheKeyTableConvertsKeepsItsKana) {
    int kept = 0;
    for (const std::string& word : reference_words()) {
        std::vector<uint16_t> ours(word.size() + 2, 0xBEEF), table(word.size() + 2, 0xBEEF);
        if (table_only_kanatransl(word.c_str(), table.data()) != 0) continue;
        ASSERT_EQ(kanatransl(word.c_str(), ours.data()), 0) << "word \"" << word << "\"";
        ASSERT_EQ(ours, table) << "word \"" << word << "\"";
        kept++;
    }
    EXPECT_GT(kept, 50000);  // the keys, their pairs and many of the random words
}

TEST(Kanatransl, TheReferenceComparisonCatchesASearchInTheWrongOrder) {
    // Searched from the end, n comes before na, so na gives ん and あ.
    EXPECT_NE(difference("na", true), "");
    int differing = 0;
    for (const std::string& word : reference_words()) differing += difference(word, true) != "";
    EXPECT_GT(differing, 0);
}

}  // namespace
