// list, verify and extract on good setups and on damaged ones: a flipped
// byte or a cut anywhere, in the stub, the archive or its checksum trailer.
#include <algorithm>
#include <functional>
#include <regex>

#include "Text.h"
#include "ToolHarness.h"

using namespace harness;
using mksetup::Thousands;

namespace {


// The trailer's fields, from where it begins: magic (its last byte the
// version), covered length, CRC-32.
constexpr size_t TrailerVersion = 7, TrailerLength = 8, TrailerCrc = 16;

TEST(Examine, ListAndVerifyAGoodSetup) {
    TwoFileSetup s;
    Result list = Tool({"list", s.setup.string()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (const char* line : {"title       Demo\n", "target dir  C:\\D\n", "files       2\n"})
        EXPECT_TRUE(Contains(list.out, line)) << line << " not in:\n" << list.out;
    // One line per entry: number, destination, original and compressed
    // size, name.
    const std::string compressed[] = {Thousands(s.read.entries.at(0).compressedSize),
                                      Thousands(s.read.entries.at(1).compressedSize)};
    const std::regex entries[] = {
        std::regex("\n +1  target +20,000 +" + compressed[0] + "  first\\.txt\n"),
        std::regex("\n +2  system +3,000 +" + compressed[1] + "  last\\.bin\n"),
    };
    for (const std::regex& entry : entries) EXPECT_TRUE(std::regex_search(list.out, entry)) << list.out;
    EXPECT_EQ(list.err, "");

    Result verify = Tool({"verify", s.setup.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "OK")) << verify.out;
    EXPECT_EQ(verify.err, "");
}

struct Damage {
    const char* label;
    std::function<void(Buf& bytes, const TwoFileSetup& s)> apply;
    int listExit;  // list reads the structure, the names and the trailer, but computes no checksum and inflates nothing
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
        {"a name the installer cannot write", [](Buf& b, S s) { b[s.at.entries[0].name + 2] = ':'; }, 1,
         {"entry 1 'fi:st.txt'", "the character ':'", "checksum mismatch"}},
        {"a name in the form of a short name", [](Buf& b, S s) { b[s.at.entries[0].name + 2] = '~'; }, 1,
         {"entry 1 'fi~st.txt'", "form of a Windows short name", "checksum mismatch"}},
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

// Setups whose names each pass the installer's rules, but not together, or
// not on a drive with short names: the installer would write one entry into
// another's file, or fail to make a folder. pack refuses them
// (test_refusals.cpp); a setup made by other means is refused by list,
// verify and extract with the same words, and extracts nothing.
TEST(Examine, NamesTheInstallerCannotKeepApartAreRefused) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, uint8_t>> names;  // Windows-1252, destination
        std::vector<std::string> said;  // empty: the setup is sound
    };
    const Case cases[] = {
        {"a short name beside the long name it may belong to",
         {{"Handbuch-Ausgabe.txt", 0}, {"HAND~DD3.TXT", 0}},
         {"entry 2 'HAND~DD3.TXT': the name is refused: the component 'HAND~DD3.TXT' has the form of a Windows "
          "short name"}},
        {"a short name as a folder", {{"PROGRA~1\\app.exe", 0}}, {"the component 'PROGRA~1'", "short name"}},
        {"a short name of Windows' hashed kind", {{"AB12CD~1.TXT", 1}}, {"'AB12CD~1.TXT'", "short name"}},
        {"a file, then a folder of its name in other case",
         {{"Doc", 0}, {"doc\\x.txt", 0}},
         {"'Doc' is stored as a file (entry 1) and is a folder of 'doc\\x.txt' (entry 2) in the target directory",
          "'doc' and 'Doc' are one name to Windows", "the installer could make neither"}},
        {"a folder, then a file of its name in other case",
         {{"a\\b.txt", 0}, {"A", 0}},
         {"'A' is stored as a file (entry 2) and is a folder of 'a\\b.txt' (entry 1)"}},
        {"a file, then a folder of its very name",
         {{"a", 1}, {"a\\b", 1}},
         {"'a' is stored as a file (entry 1) and is a folder of 'a\\b' (entry 2) in the system directory"}},
        {"a file, then a folder of its very name, a level down",
         {{"Docs\\Sub", 0}, {"docs\\sub\\a.txt", 0}},
         {"'Docs\\Sub' is stored as a file (entry 1) and is a folder of 'docs\\sub\\a.txt' (entry 2)"}},
        {"one name twice but for case",
         {{"Readme.txt", 0}, {"README.TXT", 0}},
         {"'README.TXT' is stored twice for the target directory: entry 1 and entry 2",
          "compares names case-insensitively"}},
        {"one name twice but for the separator",
         {{"sub\\x.txt", 0}, {"sub/x.txt", 0}},
         {"is stored twice for the target directory: entry 1 and entry 2"}},
        // The installer provides its library zlib2.dll in the system
        // directory and holds it loaded while it installs; an entry of that
        // name there would never be the file in place. Any flag but 0 is the
        // system directory.
        {"the installer's own library in the system directory",
         {{"zlib2.dll", 0}, {"zlib2.dll", 1}},
         {"entry 2 'zlib2.dll': the name is refused: in the system directory it is the installer's own "
          "decompression library 'zlib2.dll', which"}},
        {"the installer's own library in capitals, under another flag",
         {{"ZLIB2.DLL", 255}},
         {"entry 1 'ZLIB2.DLL': the name is refused", "(Windows compares names case-insensitively)"}},
        {"the library's name in the target directory and in a folder of the system directory",
         {{"ZLIB2.DLL", 0}, {"bin\\zlib2.dll", 1}, {"zlib2.dll.old", 1}},
         {}},
        // Names that only resemble a short name's form, and one name for
        // each of the two directories, clash on no drive.
        {"near misses of the short-name form",
         {{"Handbuch~1.txt", 0}, {"a~1.text", 0}, {"a.b~1", 0}, {"x~1.tar.gz", 0}, {"~", 0}, {"a~", 0}},
         {}},
        {"a file and a folder of one name, for different directories", {{"Docs", 0}, {"Docs\\a.txt", 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir d;
        const fs::path setup = d / "names.exe", out = d / "out";
        WriteFile(setup, SetupWithNames(c.names));
        Result list = Tool({"list", setup.string()});
        Result verify = Tool({"verify", setup.string()});
        Result extract = Tool({"extract", setup.string(), "-C", out.string()});
        if (c.said.empty()) {
            EXPECT_EQ(list.exitCode, 0) << list.err;
            EXPECT_EQ(verify.exitCode, 0) << verify.err;
            EXPECT_EQ(extract.exitCode, 0) << extract.err;
            size_t written = 0;
            for (auto& e : fs::recursive_directory_iterator(out)) written += e.is_regular_file();
            EXPECT_EQ(written, c.names.size());
            continue;
        }
        for (const Result* r : {&list, &verify, &extract}) {
            EXPECT_EQ(r->exitCode, 1) << r->out << r->err;
            EXPECT_TRUE(Contains(r->err, "mksetup: " + setup.string() + ": ")) << r->err;
            for (const std::string& part : c.said)
                EXPECT_TRUE(Contains(r->err, part)) << part << " not in:\n" << r->err;
        }
        // list still lists every entry.
        for (const auto& [name, flag] : c.names) EXPECT_TRUE(Contains(list.out, "  " + name + "\n")) << list.out;
        EXPECT_FALSE(Contains(verify.out, "OK")) << verify.out;
        EXPECT_FALSE(fs::exists(out));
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
