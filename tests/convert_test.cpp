// JIS strings between internal codes and JIS X 0208 codes, and text resources.
#include <gtest/gtest.h>

#include <vector>

#include "avio.h"

namespace {

// The lookup as the tables define it, independent of the 94 x 94 table the library uses: a
// linear search of the kanji, kana and other tables from index 0, first match, the end markers
// never compared.  No match: -1.
int naive_internal(uint16_t j) {
    struct Table {
        const uint16_t* jis;
        int base;
    };
    const Table tables[] = {
        {joyo2jis, 0}, {kana2jis, AVIO_KANA_BASE}, {extra2jis, AVIO_EXTRA_BASE}};
    for (const Table& t : tables)
        for (int k = 0; t.jis[k] != 0xFFFF; k++)
            if (t.jis[k] == j) return t.base + k;
    return -1;
}

constexpr uint16_t PLACEHOLDER = 2152;  // ヰ, for codes that name no character
constexpr uint16_t PLACEHOLDER_JIS = 0x2570;

TEST(Convert, ConvertsInPlaceAndReturnsItsArgument) {
    uint16_t s[] = {3, 2000, 0};
    EXPECT_EQ(jis(s), s);
    EXPECT_EQ(s[0], 3);
    EXPECT_EQ(s[1], 0x2422);
    EXPECT_EQ(s[2], 0x3021);
    EXPECT_EQ(internal(s), s);
    EXPECT_EQ(s[0], 3);
    EXPECT_EQ(s[1], 2000);
    EXPECT_EQ(s[2], 0);
}

TEST(Convert, CountsOfOneOrZeroChangeNothing) {
    for (uint16_t count : {uint16_t(0), uint16_t(1)}) {
        SCOPED_TRACE(count);
        uint16_t s[] = {count, 0x3021, 0x2422};
        EXPECT_EQ(internal(s), s);
        EXPECT_EQ(jis(s), s);
        EXPECT_EQ(s[1], 0x3021);
        EXPECT_EQ(s[2], 0x2422);
    }
}

TEST(Convert, TellingCodes) {
    struct Case {
        uint16_t jis, code;
    };
    // clang-format off
    const Case cases[] = {
        {0x2139, 2162},  // 々 counts as a kana although JIS places it in row 1
        {0x2573, 2156},  // ン
        {0x2422, 2000},  // あ
        {0x2545, 2167},  // ヅ
        {0x3021, 0},     // 亜
        {0x4F53, 1944},  // 腕
        {0x2121, 3000},  // the ideographic space, the first of the rest of JIS X 0208
        {0x2123, 3002},  // 。
        {0x213C, 3026},  // ー
        {0x2141, 3031},  // 〜
        {0x2330, 3146},  // ０
        {0x256E, 3208},  // ヮ
        {0x2574, 3209},  // ヴ
        {0x3022, 3356},  // 唖, a level-1 kanji outside the joyo list
        {0x5021, 4376},  // 弌, the first of level 2
        {0x7426, 7765},  // 熙, the last code of JIS X 0208
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jis);
        uint16_t s[] = {2, c.jis};
        internal(s);
        EXPECT_EQ(s[1], c.code);
        jis(s);
        EXPECT_EQ(s[1], c.jis);
    }
}

TEST(Convert, AreInverseOnEveryInternalCode) {
    std::vector<uint16_t> s = {1};
    for (uint16_t c = 0; c < 1945; c++) s.push_back(c);
    for (uint16_t c = 2000; c <= 2167; c++) s.push_back(c);
    for (uint16_t c = 3000; c <= 7765; c++) s.push_back(c);
    s[0] = uint16_t(s.size());
    std::vector<uint16_t> codes = s;
    jis(s.data());
    for (size_t i = 1; i < s.size(); i++)
        ASSERT_EQ(naive_internal(s[i]), codes[i]) << "code " << codes[i];
    internal(s.data());
    EXPECT_EQ(s, codes);
}

TEST(Convert, InternalAgreesWithTheLinearSearchOnEveryWord) {
    for (uint32_t j = 0; j <= 0xFFFF; j++) {
        uint16_t s[] = {2, uint16_t(j)};
        internal(s);
        int want = naive_internal(uint16_t(j));
        ASSERT_EQ(s[1], want < 0 ? PLACEHOLDER : uint16_t(want)) << "JIS code " << j;
    }
}

TEST(Convert, CodesWithoutACharacterBecomeThePlaceholder) {
    // Places JIS X 0208 leaves empty (in row 2, after the box drawing of row 8, all of row 9,
    // after level 1 and after the last kanji), a cell or row byte outside 21h..7Eh, the EUC
    // form of あ, the end marker's value, zero.
    for (uint16_t j :
         {0x222F, 0x2841, 0x2921, 0x4F54, 0x7427, 0x2120, 0x217F, 0x7F21, 0xA4A2, 0xFFFF, 0x0000}) {
        SCOPED_TRACE(j);
        uint16_t s[] = {2, j};
        internal(s);
        EXPECT_EQ(s[1], PLACEHOLDER);
    }
    for (uint16_t c : {1945, 1999, 2168, 2999, 7766, 0xFFFF}) {
        SCOPED_TRACE(c);
        uint16_t s[] = {2, c};
        jis(s);
        EXPECT_EQ(s[1], PLACEHOLDER_JIS);
    }
}

// ---- text resources ----------------------------------------------------------------------------

class Resource : public ::testing::Test {
protected:
    void TearDown() override { jtext = nullptr; }
    // string n of the resource; the words written into out (count + 2), or empty for null
    std::vector<uint16_t> fetch(const unsigned* array, uint16_t n) {
        jtext = array;
        std::vector<uint16_t> out(64, 0xBEEF);
        uint16_t* got = resource(n, out.data());
        if (!got) {
            for (uint16_t w : out) EXPECT_EQ(w, 0xBEEF) << "out was written";
            return {};
        }
        EXPECT_EQ(got, out.data());
        out.resize(size_t(out[0]) + 1);
        return out;
    }
};

TEST_F(Resource, FetchesStringsByNumber) {
    static const unsigned two[] = {0x2422, 0x2424, 0x0000, 0x3021, 0x0000, 0xFFFF};
    static const unsigned empty_first[] = {0x0000, 0x2422, 0x0000, 0xFFFF};
    static const unsigned unended[] = {0x2422, 0xFFFF};
    struct Case {
        const unsigned* array;
        uint16_t n;
        std::vector<uint16_t> want;  // count, codes, the copied 0x0000; empty: null
    };
    // clang-format off
    const Case cases[] = {
        {two, 1, {3, 2000, 2001, 0}}, {two, 2, {2, 0, 0}}, {two, 3, {}}, {two, 0, {}},
        {empty_first, 1, {1, 0}},     {empty_first, 2, {2, 2000, 0}},  {unended, 1, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(fetch(c.array, c.n), c.want);
    }
}

TEST_F(Resource, WithoutATextResourceThereIsNoString) { EXPECT_TRUE(fetch(nullptr, 1).empty()); }

TEST_F(Resource, NeverReadsPastTheLargestTextResource) {
    std::vector<unsigned> endless(32768, 0x2422);  // no end of string, no end marker
    EXPECT_TRUE(fetch(endless.data(), 1).empty());
}

// The converter writes `unsigned j_resource [] = {...};`: a program includes that text as it is
// and stores the array's address without a cast.
unsigned j_resource[] = {0x3021, 0x3026, 0x0000, 0xFFFF};

TEST_F(Resource, TakesTheConvertersArrayAsItIs) {
    jtext = j_resource;
    uint16_t out[8];
    ASSERT_NE(resource(1, out), nullptr);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 0);  // 亜
    EXPECT_EQ(out[2], 2);  // 愛
}

}  // namespace
