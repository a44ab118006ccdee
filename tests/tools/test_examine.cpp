// list, verify and extract on good setups and on damaged ones: a flipped
// byte or a cut anywhere, in the stub, the archive or its checksum trailer.
#include <algorithm>
#include <functional>

#include "ToolHarness.h"

using namespace harness;

namespace {


// The trailer's fields, from where it begins: magic (its last byte the
// version), covered length, CRC-32.
constexpr size_t TrailerVersion = 7, TrailerLength = 8, TrailerCrc = 16;

TEST(Examine, ListAndVerifyAGoodSetup) {
    TwoFileSetup s;
    Result list = Tool({"list", s.setup.string()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (const char* part : {"Demo", "C:\\D", "first.txt", "last.bin", "system", "target", "20,000", "3,000"})
        EXPECT_TRUE(Contains(list.out, part)) << part << " not in:\n" << list.out;
    EXPECT_EQ(list.err, "");

    Result verify = Tool({"verify", s.setup.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "OK")) << verify.out;
    EXPECT_EQ(verify.err, "");
}

struct Damage {
    const char* label;
    std::function<void(Buf& bytes, const TwoFileSetup& s)> apply;
    int listExit;  // list reads the structure and the trailer, but computes no checksum and inflates nothing
    std::vector<std::string> messages;  // each on stderr of verify, which exits 1
};

TEST(Examine, DamageIsFoundByListVerifyAndExtract) {
    using S = const TwoFileSetup&;
    const Damage cases[] = {
        // The stub, which a version-2 trailer covers as a whole.
        {"the program's first bytes overwritten", [](Buf& b, S) { b[0] = 'X'; }, 0,
         {"not the installer program", "checksum mismatch"}},
        {"the stub's DOS header", [](Buf& b, S) { b[0x10] ^= 0x01; }, 0, {"checksum mismatch"}},
        {"the PE header's time stamp", [](Buf& b, S s) { b[s.at.pe + 8] ^= 0x01; }, 0, {"checksum mismatch"}},
        // The PE checksum (behind the signature, the file header and 64
        // bytes of the optional header) counts as zeros; the byte in front
        // of it does not.
        {"the byte in front of the PE checksum", [](Buf& b, S s) { b[s.at.pe + 4 + 20 + 64 - 1] ^= 0x01; }, 0,
         {"checksum mismatch"}},
        {"a byte in the middle of the stub", [](Buf& b, S) { b[ArchiveOffset / 2] ^= 0x40; }, 0,
         {"checksum mismatch"}},
        {"the stub's last byte", [](Buf& b, S) { b[ArchiveOffset - 1] ^= 0x80; }, 0, {"checksum mismatch"}},
        {"the mark's first byte", [](Buf& b, S) { b[MarkAt] ^= 0x01; }, 0, {"checksum mismatch"}},
        {"the mark's last byte", [](Buf& b, S) { b[MarkAt + 7] ^= 0x01; }, 0, {"checksum mismatch"}},

        // The header.
        {"the magic in lower case", [](Buf& b, S) { b[ArchiveOffset] = 'q'; }, 1, {"no archive magic 'QVA'"}},
        {"a letter of the title", [](Buf& b, S s) { b[s.at.title] ^= 0x01; }, 0, {"checksum mismatch"}},
        {"a letter of the target directory", [](Buf& b, S s) { b[s.at.targetPath + 3] ^= 0x01; }, 0,
         {"checksum mismatch"}},
        {"the file count too large", [](Buf& b, S s) { PutU32(b, s.at.fileCount, 3); }, 1,
         {"the archive is cut short"}},
        // Counts that end the walk early, in front of the trailer.
        {"the file count lowered", [](Buf& b, S s) { PutU32(b, s.at.fileCount, 1); }, 1,
         {"checksum trailer damaged", "covers"}},
        {"the file count lowered, bytes appended",
         [](Buf& b, S s) {
             PutU32(b, s.at.fileCount, 1);
             const Buf junk = RandomBytes(3000, 24);
             b.insert(b.end(), junk.begin(), junk.end());
         },
         1, {"checksum trailer damaged", "covers"}},

        // The first entry: changes that nothing but the checksum sees, then
        // damage that its own checks find as well.
        {"a letter of the first entry's name", [](Buf& b, S s) { b[s.at.entries[0].name] ^= 0x01; }, 0,
         {"checksum mismatch"}},
        {"the first entry's destination", [](Buf& b, S s) { b[s.at.entries[0].toSystemDir] ^= 0x01; }, 0,
         {"checksum mismatch"}},
        {"a name the installer cannot write", [](Buf& b, S s) { b[s.at.entries[0].name + 2] = ':'; }, 0,
         {"entry 1 'fi:st.txt'", "the character ':'", "checksum mismatch"}},
        {"the stored size one too large", [](Buf& b, S s) { PutU32(b, s.at.entries[0].originalSize, 20001); }, 0,
         {"'first.txt'", "20,001", "checksum mismatch"}},
        {"the stored size far too small", [](Buf& b, S s) { PutU32(b, s.at.entries[0].originalSize, 100); }, 0,
         {"'first.txt'", "checksum mismatch"}},
        {"a negative stored size", [](Buf& b, S s) { PutU32(b, s.at.entries[0].originalSize, 0xFFFFFFF0u); }, 0,
         {"'first.txt'", "checksum mismatch"}},
        {"a byte inside the first entry's data",
         [](Buf& b, S s) { b[s.at.entries[0].data + s.at.entries[0].dataSize / 2] ^= 0xFF; }, 0,
         {"'first.txt'", "checksum mismatch"}},
        {"the first entry's last data byte, its Adler-32",
         [](Buf& b, S s) { b[s.at.entries[0].data + s.at.entries[0].dataSize - 1] ^= 0x01; }, 0,
         {"'first.txt'", "checksum mismatch"}},

        // The last entry, right in front of the trailer.
        {"the last entry's last data byte",
         [](Buf& b, S s) { b[s.at.entries[1].data + s.at.entries[1].dataSize - 1] ^= 0x01; }, 0,
         {"'last.bin'", "checksum mismatch"}},
        {"the last entry's data length one short",
         [](Buf& b, S s) {
             const size_t at = s.at.entries[1].dataCount;  // a plain count: two bytes
             const unsigned shorter = (b[at] | b[at + 1] << 8) - 1u;
             b[at] = static_cast<uint8_t>(shorter);
             b[at + 1] = static_cast<uint8_t>(shorter >> 8);
         },
         1, {"'last.bin'", "checksum trailer damaged", "covers"}},
        {"the last entry's last byte cut off", [](Buf& b, S s) { b.resize(s.at.end - 1); }, 1,
         {"the archive is cut short"}},

        // The trailer itself.
        {"the trailer's magic, first byte", [](Buf& b, S s) { b[s.at.end] ^= 0x01; }, 1,
         {"checksum trailer missing"}},
        {"the trailer's magic, a letter", [](Buf& b, S s) { b[s.at.end + 4] ^= 0x01; }, 1,
         {"checksum trailer missing"}},
        {"the trailer's version, to an unknown one", [](Buf& b, S s) { b[s.at.end + TrailerVersion] = '3'; }, 1,
         {"checksum trailer of an unknown version", "version '3'"}},
        {"the trailer's version, to the archive-only one", [](Buf& b, S s) { b[s.at.end + TrailerVersion] = '1'; },
         1, {"checksum trailer missing", "is of version 1"}},
        {"the trailer's length, low byte", [](Buf& b, S s) { b[s.at.end + TrailerLength] ^= 0x01; }, 1,
         {"checksum trailer damaged", "covers"}},
        {"the trailer's length, high byte", [](Buf& b, S s) { b[s.at.end + TrailerLength + 7] ^= 0x01; }, 1,
         {"checksum trailer damaged", "covers"}},
        {"the trailer's checksum", [](Buf& b, S s) { b[s.at.end + TrailerCrc] ^= 0x01; }, 0, {"checksum mismatch"}},
        {"the trailer's checksum, last byte", [](Buf& b, S s) { b[s.at.end + TrailerCrc + 3] ^= 0x80; }, 0,
         {"checksum mismatch"}},

        // What an interrupted download leaves.
        {"cut right behind the stub", [](Buf& b, S) { b.resize(ArchiveOffset); }, 1, {"not a setup", "too short"}},
        {"cut inside the header", [](Buf& b, S s) { b.resize(s.at.fileCount + 2); }, 1,
         {"the archive is cut short"}},
        {"cut inside the checksum trailer", [](Buf& b, S s) { b.resize(s.at.end + 7); }, 1,
         {"checksum trailer cut short"}},
        {"the trailer cut off", [](Buf& b, S s) { b.resize(s.at.end); }, 1, {"checksum trailer missing"}},
        {"the trailer cut off, the end zeroed", [](Buf& b, S s) { std::fill(b.begin() + s.at.end, b.end(), 0); }, 1,
         {"checksum trailer missing"}},
    };
    const TwoFileSetup s;
    const fs::path out = s.dir / "out";
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.label);
        Buf bytes = s.bytes;
        c.apply(bytes, s);
        const std::string bad = s.Write("bad.exe", bytes);

        Result list = Tool({"list", bad});
        EXPECT_EQ(list.exitCode, c.listExit) << list.out << list.err;
        if (c.listExit) EXPECT_TRUE(Contains(list.err, "bad.exe")) << list.err;

        Result verify = Tool({"verify", bad});
        EXPECT_EQ(verify.exitCode, 1) << verify.out;
        EXPECT_TRUE(Contains(verify.err, "bad.exe")) << verify.err;
        for (const std::string& m : c.messages)
            EXPECT_TRUE(Contains(verify.err, m)) << "missing '" << m << "' in: " << verify.err;
        EXPECT_FALSE(Contains(verify.out, "OK")) << verify.out;

        // extract checks first and writes nothing when anything is wrong.
        Result extract = Tool({"extract", bad, "-C", out.string()});
        EXPECT_EQ(extract.exitCode, 1) << extract.out;
        EXPECT_TRUE(Contains(extract.err, "bad.exe")) << extract.err;
        for (const std::string& m : c.messages)
            EXPECT_TRUE(Contains(extract.err, m)) << "missing '" << m << "' in: " << extract.err;
        EXPECT_FALSE(fs::exists(out));
        fs::remove_all(out);

        // The installer's texts are German; the tool's are English only.
        for (const std::string* text : {&list.err, &verify.err, &extract.err})
            for (char ch : *text) EXPECT_GE(static_cast<signed char>(ch), 0) << "not English: " << *text;
    }
}

TEST(Examine, EntriesAfterADamagedOneAreStillChecked) {
    TwoFileSetup s;
    Buf bytes = s.bytes;
    const Layout::Entry& first = s.at.entries.at(0);
    bytes[first.data + first.dataSize / 2] ^= 0xFF;
    PutU32(bytes, s.at.entries.at(1).originalSize, 2999);  // last.bin's size, also wrong
    Result verify = Tool({"verify", s.Write("bad.exe", bytes)});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_TRUE(Contains(verify.err, "'first.txt'")) << verify.err;
    EXPECT_TRUE(Contains(verify.err, "'last.bin'")) << verify.err;
    EXPECT_TRUE(Contains(verify.err, "checksum mismatch")) << verify.err;
    EXPECT_TRUE(Contains(verify.err, "3 problems")) << verify.err;
}

TEST(Examine, MissingOrForeignFiles) {
    TempDir d;
    WriteText(d / "small.txt", "hello");
    for (const std::string& cmd : {"list", "verify"}) {
        SCOPED_TRACE(cmd);
        Result missing = Tool({cmd, (d / "none.exe").string()});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_TRUE(Contains(missing.err, "none.exe")) << missing.err;
        Result small = Tool({cmd, (d / "small.txt").string()});
        EXPECT_EQ(small.exitCode, 1);
        EXPECT_TRUE(Contains(small.err, "small.txt")) << small.err;
    }
}

}  // namespace
