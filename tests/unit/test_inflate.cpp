/*
 * Tests how an entry's inflate buffer is sized and how entries are inflated in place.
 * ComputeCapacity turns a stored size into a buffer capacity, or an error for negative or too
 * large results. InflateEntryData uses that capacity, passes the bytes through the uncompress
 * function it is given, and replaces the data only on success. Test inputs are pseudo-random
 * patterns packed with zlib's compress2, and a counting wrapper shows whether decompression was
 * reached at all.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <vector>

#include "TestBytes.h"
#include "archive/HostUncompress.h"
#include "archive/Inflate.h"

using namespace testbytes;

namespace {

// Calls counted by CountingUncompress; each case resets it to zero before inflating.
int g_calls = 0;
// Same signature and result as HostUncompress, so it can be passed to InflateEntryData in its
// place.
int CountingUncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* src, uint32_t srcLen) {
    ++g_calls;
    return HostUncompress(dest, destLen, src, srcLen);
}

// Level 9 zlib stream of `content`, cut down to the length compress2 reports from its worst-case
// bound.
Buf Compress(const Buf& content) {
    uLongf n = compressBound(content.size());
    Buf out(n);
    EXPECT_EQ(compress2(out.data(), &n, content.data(), content.size(), 9), Z_OK);
    out.resize(n);
    return out;
}

// Deterministic bytes from a fixed seed, so every run and every size gets the same content.
Buf Pattern(size_t n) {
    Buf b(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) { x = x * 1103515245 + 12345; b[i] = (uint8_t)(x >> 16); }
    return b;
}

// Example: 150 gives 1.5 + 150 + 12 = 163.5, which rounds to the even 164, while 50 gives 62.5,
// which rounds to 62. 2126221421 gives about 2147483647.21, which is exactly INT32_MAX, and -12
// gives 0.
TEST(Capacity, FollowsOnePercentPlusTwelveRoundedHalfToEven) {
    struct Case { int32_t size; int32_t capacity; };
    const Case cases[] = {{0, 12},         {1, 13},           {50, 62},          {99, 112},
                          {100, 113},      {150, 164},        {1000, 1022},      {65535, 66202},
                          {100000, 101012}, {2126221421, 2147483647}, {-12, 0}};
    for (const Case& c : cases) {
        int32_t cap = -1;
        RunError err = ComputeCapacity(c.size, cap, WStr(L"t"));
        EXPECT_TRUE(err.ok()) << c.size;
        EXPECT_EQ(cap, c.capacity) << c.size;
    }
}

// The capacity as the format defines it: in doubles, step by step, rounded
// half to even. -1 for a negative result, -2 above INT32_MAX.
int64_t CapacityInDoubles(int32_t size) {
    // volatile stores each step as a double, so the sum cannot be combined or held at wider
    // precision, which could change how a tie rounds.
    volatile double percent = (double)size * 0.01;
    volatile double sum = percent + (double)size;
    volatile double total = sum + 12.0;
    double f = std::floor(total);
    double frac = total - f;
    // An exact .5 goes to whichever neighbour is even.
    double r = frac > 0.5 ? f + 1 : frac < 0.5 ? f : (std::fmod(f, 2.0) == 0 ? f : f + 1);
    if (r > 2147483647.0) return -2;
    if (r < 0.0) return -1;
    return (int64_t)r;
}

TEST(Capacity, AgreesWithTheComputationInDoubles) {
    std::vector<int64_t> sizes;
    for (int64_t s = -300; s <= 300000; ++s) sizes.push_back(s);
    // s is 64-bit, so stepping past INT32_MAX ends the loop instead of wrapping.
    for (int64_t s = INT32_MIN; s <= INT32_MAX; s += 7919) sizes.push_back(s);  // every residue mod 100
    for (int64_t s = 2126221300; s <= 2126221500; ++s) sizes.push_back(s);       // around the overflow
    for (int64_t s = INT32_MAX - 300; s <= INT32_MAX; ++s) sizes.push_back(s);
    for (int64_t s : sizes) {
        const int64_t expected = CapacityInDoubles((int32_t)s);
        int32_t cap = -7;
        RunError err = ComputeCapacity((int32_t)s, cap, WStr(L"t"));
        // Negative results are expected as error 5 and results above INT32_MAX as error 6,
        // matching the -1 and -2 of CapacityInDoubles.
        if (expected == -1) ASSERT_EQ(err.Number, 5) << s;
        else if (expected == -2) ASSERT_EQ(err.Number, 6) << s;
        else ASSERT_TRUE(err.ok() && cap == expected) << s << ": " << cap << " instead of " << expected;
    }
}

TEST(Capacity, OverflowAndNegativeAreErrors) {
    struct Case { int32_t size; long number; };
    for (const Case& c : {Case{2126221422, 6}, Case{INT32_MAX, 6}, Case{-13, 5}, Case{INT32_MIN, 5}}) {
        int32_t cap = 77;
        RunError err = ComputeCapacity(c.size, cap, WStr(L"Quelle"));
        EXPECT_EQ(err.Number, c.number) << c.size;
        EXPECT_EQ(W(err.Source), L"Quelle");
        EXPECT_FALSE(err.Description.empty());
        EXPECT_EQ(cap, 77) << "capacity untouched on failure";
    }
}

TEST(Inflate, RoundTripsAtBoundarySizes) {
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(70000), size_t(3 << 20)}) {
        Buf content = Pattern(size);
        Buf packed = Compress(content);
        Bytes data;
        data.Assign(packed.data(), packed.size());
        ASSERT_TRUE(InflateEntryData(HostUncompress, data, (int32_t)size, WStr(L"t")).ok()) << size;
        EXPECT_EQ(V(data), content) << size;
    }
}

TEST(Inflate, StoredSizeOnlySizesTheBuffer) {
    // Shorter content: exactly its length. Longer content up to the
    // capacity (113 for 100): kept whole. One byte more: an error.
    struct Case { size_t content; bool ok; };
    // 113 is the capacity for a stored size of 100: 1 + 100 + 12.
    for (const Case& c : {Case{40, true}, Case{100, true}, Case{113, true}, Case{114, false}}) {
        Buf content = Pattern(c.content);
        Buf packed = Compress(content);
        Bytes data;
        data.Assign(packed.data(), packed.size());
        RunError err = InflateEntryData(HostUncompress, data, 100, WStr(L"t"));
        EXPECT_EQ(err.ok(), c.ok) << c.content;
        if (c.ok) {
            EXPECT_EQ(V(data), content) << c.content;
        } else {
            EXPECT_EQ(err.Number, 30002);
            // On this failure the data keeps its compressed bytes.
            EXPECT_EQ(V(data), packed) << "compressed bytes kept for a retry";
        }
    }
}

TEST(Inflate, FailuresLeaveTheCompressedBytesInPlace) {
    Buf packed = Compress(Pattern(5000));
    Buf damaged = packed;
    // Flipping bits in the middle corrupts the stream while its length stays the same.
    damaged[damaged.size() / 2] ^= 0x55;
    Buf cut(packed.begin(), packed.begin() + packed.size() / 2);
    struct Case { const char* name; Buf input; int32_t size; long number; bool callsZlib; };
    const Case cases[] = {
        {"damaged stream", damaged, 5000, 30001, true},
        {"cut stream", cut, 5000, 30001, true},
        {"not zlib at all", Of("hello world"), 5000, 30001, true},
        {"empty data", Buf(), 5000, 30001, true},
        {"overflowing size", packed, 2126221422, 6, false},
        {"negative size", packed, -13, 5, false},
    };
    for (const Case& c : cases) {
        Bytes data;
        data.Assign(c.input.data(), c.input.size());
        g_calls = 0;
        RunError err = InflateEntryData(CountingUncompress, data, c.size, WStr(L"t"));
        EXPECT_EQ(err.Number, c.number) << c.name;
        EXPECT_EQ(V(data), c.input) << c.name;
        // Both size errors are found before decompression, so the uncompress function is never
        // called. Every bad stream reaches it and fails with 30001.
        EXPECT_EQ(g_calls > 0, c.callsZlib) << c.name;
    }
}

// Stored size 0 still gives a capacity of 12, and the result shrinks to the empty content.
TEST(Inflate, EmptyContentWithSizeZero) {
    Buf packed = Compress(Buf());
    Bytes data;
    data.Assign(packed.data(), packed.size());
    ASSERT_TRUE(InflateEntryData(HostUncompress, data, 0, WStr(L"t")).ok());
    EXPECT_EQ(data.size(), 0u);
}

}  // namespace
