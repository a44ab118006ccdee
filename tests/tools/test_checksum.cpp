// The checksum trailer through the tool: pack writes it (and leaves it out
// on request), list shows it, verify checks it and fails on every flipped
// byte, and bytes behind it are ignored.
#include <cstdio>
#include <functional>

#include "ToolHarness.h"
#include "archive/ArchiveTrailer.h"

using namespace harness;

namespace {

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
    return b;
}

// Title "Demo", target "C:\D", then "first.txt" (text) and "last.bin"
// (random), with where their fields lie.
struct Packed {
    TempDir dir;
    fs::path setup = dir / "s.exe";
    ReadSetup read;
    size_t headerEnd = ArchiveOffset + 3 + 2 + 4 + 2 + 4 + 4;
    size_t firstName = headerEnd + 2, firstData = headerEnd + 2 + 9 + 5 + 2;
    size_t last = 0, lastData = 0, lastDataSize = 0;
    Result pack;

    explicit Packed(const std::vector<std::string>& extra = {}) {
        WriteFile(dir / "stub.exe", FakeStub());
        WriteFile(dir / "first.txt", TextBytes(20000, 21));
        WriteFile(dir / "last.bin", RandomBytes(3000, 22));
        pack = Tool(std::vector<std::string>{"pack", "--out", setup.string(), "--title", "Demo", "--target-dir",
                                             "C:\\D", "--stub", (dir / "stub.exe").string()} +
                    extra + std::vector<std::string>{(dir / "first.txt").string(), (dir / "last.bin").string()});
        EXPECT_EQ(pack.exitCode, 0) << pack.err;
        read = Read(setup);
        last = firstData + read.entries.at(0).compressedSize;
        lastData = last + 2 + 8 + 5 + 2;
        lastDataSize = read.entries.at(1).compressedSize;
        EXPECT_EQ(lastData + lastDataSize, read.end);
    }
    std::string Write(const std::string& name, const Buf& bytes) const {
        WriteFile(dir / name, bytes);
        return (dir / name).string();
    }
};

TEST(Checksum, PackWritesTheTrailerAndListAndVerifyShowIt) {
    Packed p;
    ASSERT_TRUE(p.read.hasTrailer);
    const Buf bytes = ReadFile(p.setup);
    EXPECT_EQ(bytes.size(), p.read.end + TrailerSize);
    const std::string crc = Hex(p.read.crc);
    EXPECT_TRUE(Contains(p.pack.out, "checksum    CRC-32 " + crc)) << p.pack.out;
    EXPECT_TRUE(Contains(p.pack.out, " + checksum 20)")) << p.pack.out;

    Result list = Tool({"list", p.setup.string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const std::string length = std::to_string(p.read.end - ArchiveOffset);
    EXPECT_TRUE(Contains(list.out, "checksum    CRC-32 " + crc)) << list.out;
    EXPECT_TRUE(Contains(list.out, "," + length.substr(length.size() - 3) + " bytes")) << list.out;
    EXPECT_FALSE(Contains(list.out, "follow")) << list.out;

    Result verify = Tool({"verify", p.setup.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "checksum " + crc + " OK")) << verify.out;
}

TEST(Checksum, WithoutTheTrailerTheSameSetupStaysValid) {
    Packed with;
    Packed without({"--no-checksum"});
    EXPECT_FALSE(without.read.hasTrailer);
    // The same bytes but for the trailer.
    Buf expected = ReadFile(without.setup);
    const Buf trailer = TrailerBytes(without.read.end - ArchiveOffset, with.read.crc);
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(ReadFile(with.setup), expected);
    EXPECT_TRUE(Contains(without.pack.out, "checksum    none")) << without.pack.out;

    Result list = Tool({"list", without.setup.string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "checksum    none")) << list.out;
    Result verify = Tool({"verify", without.setup.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "OK, 2 files")) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "no checksum")) << verify.out;
}

TEST(Checksum, BytesBehindTheTrailerOrTheLastEntryAreIgnored) {
    for (bool checksum : {true, false}) {
        SCOPED_TRACE(checksum ? "with trailer" : "without");
        Packed p(checksum ? std::vector<std::string>{} : std::vector<std::string>{"--no-checksum"});
        Buf bytes = ReadFile(p.setup);
        const Buf junk = RandomBytes(1000, 23);
        bytes.insert(bytes.end(), junk.begin(), junk.end());
        const std::string longer = p.Write("longer.exe", bytes);

        Result list = Tool({"list", longer});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_TRUE(Contains(list.out, checksum ? "1,000 bytes follow the checksum trailer"
                                                : "1,000 bytes follow the last entry"))
            << list.out;
        Result verify = Tool({"verify", longer});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        EXPECT_TRUE(Contains(verify.out, checksum ? "checksum " + Hex(p.read.crc) + " OK" : "no checksum"))
            << verify.out;
    }
}

struct Flip {
    const char* label;
    std::function<void(Buf&, const Packed&)> apply;
    int listExit;         // list reads the trailer but computes no checksum
    const char* message;  // in verify's report
};

TEST(Checksum, EveryFlippedByteFailsVerify) {
    const Flip flips[] = {
        // Changes that nothing but the checksum can see.
        {"a letter of the title", [](Buf& b, const Packed&) { b[ArchiveOffset + 5] ^= 0x01; }, 0,
         "checksum mismatch"},
        {"a letter of the target directory", [](Buf& b, const Packed&) { b[ArchiveOffset + 14] ^= 0x01; }, 0,
         "checksum mismatch"},
        {"a letter of the first entry's name", [](Buf& b, const Packed& p) { b[p.firstName] ^= 0x01; }, 0,
         "checksum mismatch"},
        {"the first entry's destination", [](Buf& b, const Packed& p) { b[p.firstData - 3] ^= 0x01; }, 0,
         "checksum mismatch"},
        // Damage that inflating would find as well.
        {"the first entry's data", [](Buf& b, const Packed& p) { b[p.firstData + 10] ^= 0x10; }, 0,
         "checksum mismatch"},
        {"the last entry's last data byte",
         [](Buf& b, const Packed& p) { b[p.lastData + p.lastDataSize - 1] ^= 0x01; }, 0, "checksum mismatch"},
        // The trailer itself.
        {"the trailer's checksum", [](Buf& b, const Packed& p) { b[p.read.end + 16] ^= 0x01; }, 0,
         "checksum mismatch"},
        {"the trailer's length, low byte", [](Buf& b, const Packed& p) { b[p.read.end + 8] ^= 0x01; }, 1,
         "covers"},
        {"the trailer's length, high byte", [](Buf& b, const Packed& p) { b[p.read.end + 15] ^= 0x01; }, 1,
         "covers"},
        // Counts that end the walk early, in front of the trailer.
        {"the file count lowered", [](Buf& b, const Packed& p) { b[p.headerEnd - 4] = 1; }, 1, "covers"},
        {"the last entry's data length one short",
         [](Buf& b, const Packed& p) { b[p.lastData - 2] = static_cast<uint8_t>(b[p.lastData - 2] - 1); }, 1,
         "covers"},
    };
    for (const Flip& f : flips) {
        SCOPED_TRACE(f.label);
        Packed p;
        Buf bytes = ReadFile(p.setup);
        f.apply(bytes, p);
        const std::string bad = p.Write("bad.exe", bytes);

        Result list = Tool({"list", bad});
        EXPECT_EQ(list.exitCode, f.listExit) << list.out << list.err;
        Result verify = Tool({"verify", bad});
        EXPECT_EQ(verify.exitCode, 1) << verify.out;
        EXPECT_TRUE(Contains(verify.err, f.message)) << verify.err;
        EXPECT_TRUE(Contains(verify.err, "bad.exe")) << verify.err;
        EXPECT_FALSE(Contains(verify.out, "OK")) << verify.out;
    }
}

}  // namespace
