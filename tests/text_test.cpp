/*
 * Tests the text helpers: trimming, code-point counting and cutting, strict number parsing with
 * defaults, the general number form checked against the C library, and byte-order-mark decoding
 * and line splitting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "platform/text/Text.h"

TEST(Text, TrimRemovesControlsAndBlanksOnly) {
    EXPECT_EQ(text::trim(" \t\r\nA B\x01 "), "A B");
    EXPECT_EQ(text::trim("\xE3\x80\x80"
                         "A"),
              "\xE3\x80\x80"
              "A"); // U+3000 stays
}

TEST(Text, CutsCountCodePoints) {
    EXPECT_EQ(text::codePoints("商品A"), 3u);
    EXPECT_EQ(text::leftChars("商品資料", 2), "商品");
    EXPECT_EQ(text::leftChars("ab", 5), "ab");
}

TEST(Text, NumberConversions) {
    // The defaults passed are 0 for integers and -9 for floats, so -9 marks the inputs the float
    // parser rejects, such as "1,234", "" and " 3" with its leading blank.
    struct {
        const char* in;
        int64_t i;
        double d;
    } cases[] = {
        {"3", 3, 3},       {"-1", -1, -1},   {"+7", 7, 7}, {"abc", 0, -9}, {"1,234", 0, -9},
        {"12.5", 0, 12.5}, {"1e3", 0, 1000}, {"", 0, -9},  {" 3", 0, -9},  {".5", 0, 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::toIntDef(c.in, 0), c.i) << c.in;
        EXPECT_DOUBLE_EQ(text::toFloatDef(c.in, -9), c.d) << c.in;
    }
}

TEST(Text, GeneralNumberForm) {
    struct {
        double v;
        const char* s;
    } cases[] = {{120, "120"}, {12.5, "12.5"},     {4710000000001.0, "4710000000001"},
                 {0.1, "0.1"}, {-2.675, "-2.675"}, {1.005, "1.005"},
                 {0, "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(text::formatGeneral(c.v), c.s);

    // The same digits as the C library's correctly rounded "%.*f", exact
    // binary ties (x.5 at the last place) included.
    std::mt19937_64 random(20261213);
    for (int i = 0; i < 200000; ++i) {
        // Three kinds of value: eighths, which hit exact binary ties at the last place; mantissas
        // scaled down by powers of two; and uniform values up to 1e14 in size.
        double v = i % 4 == 0   ? double(random() % 100000000) / 8
                   : i % 4 == 1 ? std::ldexp(double(random() >> 11), -int(random() % 60))
                                : std::uniform_real_distribution<double>(-1e14, 1e14)(random);
        double a = std::fabs(v);
        // Values outside 1e-5 to 1e15 are skipped, so only fixed notation is compared.
        if (a >= 1e15 || a < 1e-5)
            continue;
        // The decimals keep 15 significant digits. For example, 123.4 has 3 integer digits and
        // gets 12 decimals, while 0.5 has none and gets 15.
        int intDigits = a >= 1 ? int(std::floor(std::log10(a))) + 1 : 0;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 15 - intDigits), v);
        std::string expected = buf;
        if (expected.find('.') != std::string::npos) {
            expected.erase(expected.find_last_not_of('0') + 1);
            if (expected.back() == '.')
                expected.pop_back();
        }
        // A tiny negative value that rounds to zero prints as "-0" in C, and the general form
        // writes plain 0.
        if (expected == "-0")
            expected = "0";
        ASSERT_EQ(text::formatGeneral(v), expected) << v;
    }
}

TEST(Text, DecodesByteOrderMarks) {
    EXPECT_EQ(text::decodeTextFile("\xEF\xBB\xBF"
                                   "A=商"),
              "A=商");
    // The same text follows as UTF-16 little-endian after FF FE and big-endian after FE FF. The
    // explicit length of 8 keeps the zero bytes that would otherwise end the literal.
    EXPECT_EQ(text::decodeTextFile(std::string("\xFF\xFE"
                                               "A\0=\0\x46\x55",
                                               8)),
              "A=商");
    EXPECT_EQ(text::decodeTextFile(std::string("\xFE\xFF\0A\0=\x55\x46", 8)), "A=商");
    EXPECT_EQ(text::splitLines("a\r\nb\rc\nd\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
}
