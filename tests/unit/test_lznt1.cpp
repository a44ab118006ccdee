// zlib2/lznt1.py, which compresses zlib2.dll for the stub's resource, run as
// the build runs it and read back by the tests' own LZNT1 decoder
// (Lznt1Decoder.h): every input comes back whole, in chunks that Windows
// reads without its leniency, and no smaller input costs more than its bytes
// and their chunk headers. (The Windows-side tests read the built resource
// with the system's own RtlDecompressBuffer.)
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "Lznt1Decoder.h"
#include "TestBytes.h"

using testbytes::Buf;

namespace {

Buf ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Buf(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The script's output for `input`: "raw" the stream alone, "image" the
// stub's resource (length, CRC-32, stream).
Buf RunEncoder(const Buf& input, const char* mode) {
    static int serial = 0;
    const std::string base = ::testing::TempDir() + "lznt1-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    const std::string in = base + ".in", out = base + ".out";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), input.size());
    const std::string command =
        "'" QVA_PYTHON "' '" QVA_LZNT1_SCRIPT "' " + std::string(mode) + " '" + in + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Buf result = ReadFile(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return result;
}

Buf Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Buf b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Buf Repeated(const std::string& unit, size_t n) {
    Buf b;
    while (b.size() < n) b.push_back(static_cast<uint8_t>(unit[b.size() % unit.size()]));
    return b;
}

Buf Concat(Buf a, const Buf& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Real program code and data: the first bytes of this test program.
Buf OwnProgram(size_t n) {
    Buf b = ReadFile("/proc/self/exe");
    b.resize(std::min(n, b.size()));
    return b;
}

struct Case {
    const char* name;
    Buf input;
};

std::vector<Case> Cases() {
    const Buf random2500 = Random(2500, 3);
    return {
        {"empty", {}},
        {"one byte", {0x4D}},
        {"exactly one chunk", Repeated("Installationspfad: ", 4096)},
        {"one byte into the second chunk", Repeated("Installationspfad: ", 4097)},
        {"incompressible, whole chunks", Random(3 * 4096, 1)},
        {"incompressible, a short last chunk", Random(2 * 4096 + 1000, 2)},
        // Too long for a compressed chunk of literals: stored, as the last.
        {"incompressible, a last chunk of 4,000 bytes", Random(4096 + 4000, 4)},
        {"a long run", Buf(3 * 4096 + 5, 0)},
        {"a run from the first byte, then text", Concat(Buf(600, 'a'), Repeated("Bitte geben Sie", 300))},
        // References of every length split: around positions 16, 17, 2048,
        // 2049 and far back near the chunk's end.
        {"a period of 17", Repeated("0123456789abcdefg", 4096 + 300)},
        {"far references", Concat(Concat(random2500, random2500), random2500)},
        {"program code", OwnProgram(3 * 4096 + 123)},
    };
}

TEST(Lznt1Encoder, EveryInputComesBackWholeFromWellFormedChunks) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Buf stream = RunEncoder(c.input, "raw");
        Buf back;
        std::string why;
        ASSERT_TRUE(lznt1test::Decode(stream, back, why)) << why;
        EXPECT_TRUE(back == c.input) << "decoded " << back.size() << " bytes of " << c.input.size();
        // A chunk is never larger than its bytes stored: 4,096 and its
        // header, plus an eighth for the flag bytes of a short last one.
        const size_t chunks = (c.input.size() + 4095) / 4096;
        EXPECT_LE(stream.size(), c.input.size() + c.input.size() % 4096 / 8 + 1 + 2 * chunks + 2);
    }
}

TEST(Lznt1Encoder, StoresIncompressibleChunksAndShrinksRepetitiveOnes) {
    const struct {
        const char* name;
        Buf input;
        size_t most;
    } cases[] = {
        // Three stored chunks: the bytes, a header each and the end mark.
        {"incompressible", Random(3 * 4096, 1), 3 * 4096 + 3 * 2 + 2},
        // A run takes a handful of references per chunk.
        {"a long run", Buf(3 * 4096, 0), 3 * 40},
        {"a period of 17", Repeated("0123456789abcdefg", 4096), 17 + 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(RunEncoder(c.input, "raw").size(), c.most);
    }
}

TEST(Lznt1Encoder, TheImageRecordsLengthAndCrcBeforeTheStream) {
    const Buf input = OwnProgram(7680);
    const Buf image = RunEncoder(input, "image");
    ASSERT_GT(image.size(), 8u);
    const auto le32 = [&](size_t at) {
        return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
               uint32_t(image[at + 3]) << 24;
    };
    EXPECT_EQ(le32(0), input.size());
    EXPECT_EQ(le32(4), static_cast<uint32_t>(crc32(0, input.data(), static_cast<uInt>(input.size()))));
    Buf back;
    std::string why;
    ASSERT_TRUE(lznt1test::Decode(Buf(image.begin() + 8, image.end()), back, why)) << why;
    EXPECT_TRUE(back == input);
}

}  // namespace
