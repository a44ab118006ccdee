/*
 * Checks three text helpers in separate, independent tests: decimal formatting by WStr::FromInt,
 * conversion between Windows-1252 bytes and wide text, and that Bytes keeps its leading bytes when
 * resized.
 */
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "archive/Windows1252.h"
#include "common/Str.h"

using testbytes::W;

TEST(WStr, FromIntWritesPlainDecimal) {
    struct Case { long long v; const wchar_t* s; };
    // The cases straddle the signed and unsigned 32-bit limits and the 64-bit extremes; the
    // minimum is written as -max - 1 because 9223372036854775808 does not fit a long long literal.
    for (const Case& c : {Case{0, L"0"}, Case{7, L"7"}, Case{-5, L"-5"}, Case{2147483647, L"2147483647"},
                          Case{-2147483648LL, L"-2147483648"}, Case{4294967295LL, L"4294967295"},
                          Case{4294967296LL, L"4294967296"}, Case{9223372036854775807LL, L"9223372036854775807"},
                          Case{-9223372036854775807LL - 1, L"-9223372036854775808"}})
        EXPECT_EQ(W(WStr::FromInt(c.v)), c.s);
}

TEST(Windows1252, EveryByteRoundTripsThroughTheCodePage) {
    // Each byte must decode to text that encodes back to exactly that one byte, including byte
    // values with no printable character.
    for (int b = 0; b < 256; ++b) {
        uint8_t in = (uint8_t)b;
        WStr w;
        ASSERT_TRUE(DecodeWindows1252(&in, 1, w));
        Bytes back;
        ASSERT_TRUE(EncodeWindows1252(w.c_str(), w.size(), back)) << b;
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back.data()[0], in) << b;
    }
}

TEST(Windows1252, KnownCharactersAndRefusals) {
    WStr w;
    // 0x80 and 0x9F fall in the range where Windows-1252 differs from Latin-1, while 0xE4 and 0xDF
    // match it.
    const uint8_t bytes[] = {0x80, 0xE4, 0xDF, 0x9F};
    ASSERT_TRUE(DecodeWindows1252(bytes, 4, w));
    EXPECT_EQ(W(w), L"\u20ac\u00e4\u00df\u0178");
    Bytes out;
    EXPECT_FALSE(EncodeWindows1252(L"\u0416", 1, out));  // Cyrillic
    // This character, like the one above, has no byte in the code page, so encoding reports
    // failure.
    EXPECT_FALSE(EncodeWindows1252(L"\u4e2d", 1, out));
}

TEST(Bytes, ResizeKeepsTheFirstBytesWhenItGrowsAndWhenItShrinks) {
    Bytes b;
    ASSERT_TRUE(b.Assign("abcdef", 6));
    ASSERT_TRUE(b.Resize(1 << 20));  // far enough to move the block
    ASSERT_EQ(b.size(), 1u << 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 6), "abcdef");
    // Shrinking after the large growth must still leave the original first three bytes.
    ASSERT_TRUE(b.Resize(3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), b.size()), "abc");
    ASSERT_TRUE(b.Resize(0));
    EXPECT_TRUE(b.empty());
}
