// The checksum trailer through the tool: pack marks the stub and writes a
// trailer over the whole setup (and leaves both out on request), list shows
// it, verify checks it, reads the archive-only trailers that earlier
// versions wrote, and ignores bytes behind it. What a flipped byte or a cut
// anywhere in a setup does to list, verify and extract: test_examine.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Text.h"
#include "ToolHarness.h"
#include "archive/ArchiveTrailer.h"
#include "archive/Crc32.h"

using namespace harness;

namespace {

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
    return b;
}

TEST(Checksum, PackWritesTheTrailerAndListAndVerifyShowIt) {
    TwoFileSetup p;
    ASSERT_TRUE(p.read.hasTrailer);  // Read checks its bytes and the mark
    ASSERT_TRUE(p.read.marked);
    const Buf& bytes = p.bytes;
    EXPECT_EQ(bytes.size(), p.read.end + TrailerSize);
    const std::string crc = Hex(p.read.crc);
    EXPECT_TRUE(Contains(p.pack.out, "checksum    CRC-32 " + crc + " of the whole setup")) << p.pack.out;
    EXPECT_TRUE(Contains(p.pack.out, " + checksum 20)")) << p.pack.out;

    Result list = Tool({"list", p.setup.string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "checksum    CRC-32 " + crc + " of the whole setup's " +
                                       mksetup::Thousands(p.read.end) + " bytes"))
        << list.out;
    EXPECT_TRUE(Contains(list.out, "version 2")) << list.out;
    EXPECT_FALSE(Contains(list.out, "follow")) << list.out;

    Result verify = Tool({"verify", p.setup.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "checksum " + crc + " OK (the whole setup)")) << verify.out;
}

TEST(Checksum, WithoutTheTrailerTheSameSetupStaysValidAndUnmarked) {
    TwoFileSetup with;
    TwoFileSetup without({"--no-checksum"});
    EXPECT_FALSE(without.read.hasTrailer);
    EXPECT_FALSE(without.read.marked);
    // The same bytes but for the mark and the trailer.
    Buf expected = Marked(without.bytes);
    const Buf trailer = TrailerBytes(without.read.end - ArchiveOffset, with.read.crc, '2');
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(with.bytes, expected);
    EXPECT_TRUE(Contains(without.pack.out, "checksum    none")) << without.pack.out;

    Result list = Tool({"list", without.setup.string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "checksum    none")) << list.out;
    Result verify = Tool({"verify", without.setup.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "OK, 2 files")) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "no checksum")) << verify.out;
}

// A stub that carries the mark already (a setup's first ArchiveOffset bytes,
// say) packs as the bare one, with or without a trailer; anything else in
// the mark's place is refused, and nothing is written.
TEST(Checksum, TheStubsMarkPlaceMustBeEmptyOrTheMark) {
    const struct {
        const char* label;
        Buf stub;
        bool accepted;
    } stubs[] = {
        {"bare", StampedStub(), true},
        {"already marked", Marked(StampedStub()), true},
        {"another byte there", [] { Buf b = StampedStub(); b[MarkAt + 7] = 1; return b; }(), false},
        {"the mark with a byte flipped", [] { Buf b = Marked(StampedStub()); b[MarkAt] ^= 1; return b; }(), false},
    };
    for (const auto& s : stubs) {
        for (bool checksum : {true, false}) {
            SCOPED_TRACE(std::string(s.label) + (checksum ? ", with trailer" : ", without"));
            TempDir d;
            WriteFile(d / "stub.exe", s.stub);
            WriteText(d / "a.txt", "a");
            Result r = Tool(std::vector<std::string>{"pack", "-q", "-o", (d / "s.exe").string(), "--title", "T",
                                                     "--target-dir", "C:\\T", "--stub", (d / "stub.exe").string(),
                                                     (d / "a.txt").string()} +
                            (checksum ? std::vector<std::string>{} : std::vector<std::string>{"--no-checksum"}));
            if (!s.accepted) {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_TRUE(Contains(r.err, "stub.exe: not an installer stub: bytes 0x28 to 0x2F")) << r.err;
                EXPECT_FALSE(fs::exists(d / "s.exe"));
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const ReadSetup read = Read(d / "s.exe");  // the mark exactly when a trailer follows
            EXPECT_EQ(read.marked, checksum);
            EXPECT_EQ(read.hasTrailer, checksum);
            EXPECT_EQ(Tool({"verify", (d / "s.exe").string()}).exitCode, 0);
        }
    }
}

TEST(Checksum, BytesBehindTheTrailerOrTheLastEntryAreIgnored) {
    for (bool checksum : {true, false}) {
        SCOPED_TRACE(checksum ? "with trailer" : "without");
        TwoFileSetup p(checksum ? std::vector<std::string>{} : std::vector<std::string>{"--no-checksum"});
        Buf bytes = p.bytes;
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

// A file whose stored data ends in what begins a trailer (a setup cut off
// inside its trailer, packed as it is): in a setup without the mark, the
// installer looks for a trailer from a trailer's length in front of the last
// entry's end and would refuse the setup. Packed last without a checksum it
// is refused; with one (and the mark), or put elsewhere, it packs and
// verifies.
TEST(Checksum, ALastFileThatEndsLikeATrailerIsRefusedWithoutTheMark) {
    TempDir d;
    WriteFile(d / "stub.exe", StampedStub());
    Buf tail = RandomBytes(5000, 25);  // incompressible: stored as it is
    const Buf magic = {0xFF, 0xFF, 'Q', 'V', 'C', 'R', 'C', '2'};
    tail.insert(tail.end(), magic.begin(), magic.end());
    WriteFile(d / "cut.exe", tail);
    WriteText(d / "a.txt", "a");
    const struct {
        const char* label;
        std::vector<std::string> files;
        bool refused;
    } cases[] = {
        {"last", {"a.txt", "cut.exe"}, true},
        {"first", {"cut.exe", "a.txt"}, false},
    };
    for (const auto& c : cases) {
        for (bool checksum : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (checksum ? ", with trailer" : ", without"));
            std::vector<std::string> args = {"pack", "-q", "-o", (d / "s.exe").string(), "--title", "T",
                                             "--target-dir", "C:\\T", "--stub", (d / "stub.exe").string()};
            if (!checksum) args.push_back("--no-checksum");
            for (const std::string& f : c.files) args.push_back((d / f).string());
            Result r = Tool(args);
            if (c.refused && !checksum) {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_TRUE(Contains(r.err, "cut.exe: its compressed data ends in the bytes that begin a checksum "
                                            "trailer")) << r.err;
                EXPECT_TRUE(Contains(r.err, "Put another file last")) << r.err;
                EXPECT_FALSE(fs::exists(d / "s.exe"));
                EXPECT_EQ(d.List(), (std::vector<std::string>{"a.txt", "cut.exe", "stub.exe"}));
            } else {
                ASSERT_EQ(r.exitCode, 0) << r.err;
                Result verify = Tool({"verify", (d / "s.exe").string()});
                EXPECT_EQ(verify.exitCode, 0) << verify.err;
                fs::remove(d / "s.exe");
            }
        }
    }
}

// What mksetup wrote before its trailers covered the stub: no mark, and a
// version-1 trailer over the archive alone. Such setups are still checked,
// and pass, whatever their stub holds.
TEST(Checksum, ArchiveOnlyTrailersOfEarlierSetupsStillVerify) {
    TwoFileSetup p({"--no-checksum"});
    Buf old = p.bytes;
    const uint32_t archiveCrc = ZlibCrc(old, ArchiveOffset, p.read.end - ArchiveOffset);
    const Buf trailer = TrailerBytes(p.read.end - ArchiveOffset, archiveCrc, '1');
    old.insert(old.end(), trailer.begin(), trailer.end());
    const std::string setup = p.Write("old.exe", old);

    Result list = Tool({"list", setup});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "CRC-32 " + Hex(archiveCrc) + " of the archive's")) << list.out;
    EXPECT_TRUE(Contains(list.out, "version 1")) << list.out;
    Result verify = Tool({"verify", setup});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "checksum " + Hex(archiveCrc) + " OK (the archive only")) << verify.out;

    const struct {
        const char* label;
        size_t at;
        int verifyExit;
        const char* message;
    } cases[] = {
        {"a letter of the title", p.at.title, 1, "the archive's"},
        {"the trailer's checksum", p.read.end + 16, 1, "checksum mismatch"},
        // Not covered by version 1: the stub's bytes pass as they are.
        {"a byte in the middle of the stub", ArchiveOffset / 2, 0, "OK (the archive only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Buf bytes = old;
        bytes[c.at] ^= 0x01;
        Result r = Tool({"verify", p.Write("changed.exe", bytes)});
        EXPECT_EQ(r.exitCode, c.verifyExit) << r.err;
        EXPECT_TRUE(Contains(c.verifyExit ? r.err : r.out, c.message)) << r.out << r.err;
    }
}

// Where the real stub is built: every part of it is covered, the code, the
// decompression library it carries as a resource and the padding up to
// ArchiveOffset; its stamped PE checksum is read as zeros on both sides.
TEST(Checksum, EveryPartOfTheRealStubIsCovered) {
    const fs::path stubPath = fs::path(QVA_DIST_DIR) / "stub.exe", libraryPath = fs::path(QVA_DIST_DIR) / "zlib2.dll";
    if (!fs::exists(stubPath) || !fs::exists(libraryPath)) GTEST_SKIP() << "no dist/stub.exe (build the win32 preset)";
    const Buf stub = ReadFile(stubPath), library = ReadFile(libraryPath);
    auto u16 = [&](size_t at) { return static_cast<size_t>(stub[at] | stub[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t pe = u32(0x3C), sections = pe + 24 + u16(pe + 20);
    ASSERT_NE(u32(pe + 24 + 64), 0u) << "the build stamps the PE checksum";
    size_t textAt = 0, textSize = 0, imageEnd = 0;
    for (size_t i = 0; i < u16(pe + 6); ++i) {
        const size_t h = sections + 40 * i;
        if (std::memcmp(&stub[h], ".text", 6) == 0) textAt = u32(h + 20), textSize = u32(h + 16);
        imageEnd = std::max(imageEnd, u32(h + 20) + u32(h + 16));
    }
    ASSERT_GT(textSize, 0u);
    // The stub carries zlib2.dll compressed: its length and CRC-32, then
    // LZNT1 chunks up to a zero header word.
    Buf libraryHeader;
    testbytes::U32(libraryHeader, static_cast<uint32_t>(library.size()));
    testbytes::U32(libraryHeader, Crc32().Update(0, library.data(), library.size()));
    const auto found = std::search(stub.begin(), stub.end(), libraryHeader.begin(), libraryHeader.end());
    ASSERT_NE(found, stub.end()) << "zlib2.dll's image is not inside the stub";
    const size_t libraryAt = static_cast<size_t>(found - stub.begin());
    size_t libraryEnd = libraryAt + libraryHeader.size();
    while (libraryEnd + 2 <= stub.size() && u16(libraryEnd) != 0) libraryEnd += 2 + (u16(libraryEnd) & 0xFFF) + 1;
    libraryEnd += 2;
    ASSERT_LE(libraryEnd, stub.size());

    TempDir d;
    WriteText(d / "a.txt", "Hallo");
    const fs::path setup = d / "s.exe";
    Result pack = Tool({"pack", "-q", "-o", setup.string(), "--title", "T", "--target-dir", "C:\\T", "--stub",
                        stubPath.string(), (d / "a.txt").string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    const ReadSetup read = Read(setup);
    ASSERT_TRUE(read.hasTrailer);
    EXPECT_EQ(Tool({"verify", setup.string()}).exitCode, 0);
    const Buf good = ReadFile(setup);

    std::vector<std::pair<std::string, size_t>> flips = {
        {"the first byte of the code", textAt},
        {"a byte in the middle of the code", textAt + textSize / 2},
        {"the first byte of zlib2.dll's image", libraryAt},
        {"a byte in the middle of zlib2.dll's image", (libraryAt + libraryEnd) / 2},
        {"the last byte of zlib2.dll's image", libraryEnd - 1},
        {"the PE header's time stamp", pe + 8},
    };
    if (imageEnd < ArchiveOffset) flips.push_back({"the padding up to ArchiveOffset", ArchiveOffset - 1});
    for (const auto& [label, at] : flips) {
        SCOPED_TRACE(label);
        Buf bytes = good;
        bytes[at] ^= 0x01;
        WriteFile(d / "bad.exe", bytes);
        Result verify = Tool({"verify", (d / "bad.exe").string()});
        EXPECT_EQ(verify.exitCode, 1) << verify.out;
        EXPECT_TRUE(Contains(verify.err, "checksum mismatch")) << verify.err;
    }
}

}  // namespace
