// list and verify on good setups and on damaged ones.
#include <cstring>
#include <functional>

#include "ToolHarness.h"

using namespace harness;

namespace {

// A setup with two files whose layout the damage cases below rely on:
// title "Demo", target dir "C:\D", entries "a.txt" (text) then "b.bin".
struct Sample {
    TempDir dir;
    fs::path setup = dir / "s.exe";
    Buf a = TextBytes(20000, 11), b = RandomBytes(3000, 12);
    size_t headerEnd = 0, entryA = 0, dataA = 0, sizeA = 0, entryB = 0, end = 0;

    Sample() {
        WriteFile(dir / "stub.exe", FakeStub());
        WriteFile(dir / "a.txt", a);
        WriteFile(dir / "b.bin", b);
        Result r = Tool({"pack", "--out", setup.string(), "--title", "Demo", "--target-dir", "C:\\D", "--stub",
                         (dir / "stub.exe").string(), (dir / "a.txt").string(), "--system", (dir / "b.bin").string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ReadSetup s = Read(setup);
        headerEnd = ArchiveOffset + 3 + 2 + 4 + 2 + 4 + 4;
        entryA = headerEnd;
        dataA = entryA + 2 + 5 + 4 + 1 + 2;
        sizeA = s.entries.at(0).compressedSize;
        entryB = dataA + sizeA;
        end = s.end;
        EXPECT_TRUE(s.hasTrailer);
    }
};

struct Damage {
    const char* label;
    std::function<void(Buf& bytes, const Sample& s)> apply;
    int listExit;                // list only reads the structure
    std::string verifyMessage;   // on stderr of verify, which exits 1
};

void PutU32(Buf& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(Examine, ListAndVerifyAGoodSetup) {
    Sample s;
    Result list = Tool({"list", s.setup.string()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (const char* part : {"Demo", "C:\\D", "a.txt", "b.bin", "system", "target", "20,000", "3,000"})
        EXPECT_TRUE(Contains(list.out, part)) << part << " not in:\n" << list.out;
    EXPECT_EQ(list.err, "");

    Result verify = Tool({"verify", s.setup.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "OK")) << verify.out;
    EXPECT_EQ(verify.err, "");
}

TEST(Examine, DamageIsFound) {
    const Damage cases[] = {
        {"byte flipped inside the data",
         [](Buf& b, const Sample& s) { b[s.dataA + s.sizeA / 2] ^= 0xFF; }, 0, "'a.txt'"},
        {"checksum at the end of the stream",
         [](Buf& b, const Sample& s) { b[s.dataA + s.sizeA - 1] ^= 0x01; }, 0, "'a.txt'"},
        {"stored size one too large",
         [](Buf& b, const Sample& s) { PutU32(b, s.entryA + 2 + 5, 20001); }, 0, "20,001"},
        {"stored size far too small",
         [](Buf& b, const Sample& s) { PutU32(b, s.entryA + 2 + 5, 100); }, 0, "'a.txt'"},
        {"negative stored size",
         [](Buf& b, const Sample& s) { PutU32(b, s.entryA + 2 + 5, 0xFFFFFFF0u); }, 0, "'a.txt'"},
        {"name the installer cannot write",
         [](Buf& b, const Sample& s) { b[s.entryA + 2 + 2] = ':'; }, 0, "':'"},
        {"last entry's last byte cut off", [](Buf& b, const Sample& s) { b.resize(s.end - 1); }, 1, "cut short"},
        {"cut inside the checksum trailer", [](Buf& b, const Sample& s) { b.resize(s.end + 7); }, 1, "cut short"},
        {"cut inside the header", [](Buf& b, const Sample& s) { b.resize(s.headerEnd - 2); }, 1, "cut short"},
        {"cut right behind the stub", [](Buf& b, const Sample&) { b.resize(ArchiveOffset); }, 1, "not a setup"},
        {"file count too large", [](Buf& b, const Sample& s) { PutU32(b, s.headerEnd - 4, 3); }, 1, "cut short"},
        {"magic in lower case", [](Buf& b, const Sample&) { b[ArchiveOffset] = 'q'; }, 1, "QVA"},
        {"program part overwritten", [](Buf& b, const Sample&) { b[0] = 'X'; }, 0, "installer program"},
        {"a byte of the program flipped", [](Buf& b, const Sample&) { b[ArchiveOffset / 2] ^= 0x01; }, 0,
         "checksum mismatch"},
        {"the checksum trailer cut off", [](Buf& b, const Sample& s) { b.resize(s.end); }, 1, "missing"},
        {"a trailer of a later version", [](Buf& b, const Sample& s) { b[s.end + 7] = '9'; }, 1,
         "unknown version"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.label);
        Sample s;
        Buf bytes = ReadFile(s.setup);
        c.apply(bytes, s);
        WriteFile(s.dir / "bad.exe", bytes);
        const std::string bad = (s.dir / "bad.exe").string();

        Result list = Tool({"list", bad});
        EXPECT_EQ(list.exitCode, c.listExit) << list.err;
        if (c.listExit) EXPECT_TRUE(Contains(list.err, "bad.exe")) << list.err;

        Result verify = Tool({"verify", bad});
        EXPECT_EQ(verify.exitCode, 1) << verify.out;
        EXPECT_TRUE(Contains(verify.err, "bad.exe")) << verify.err;
        EXPECT_TRUE(Contains(verify.err, c.verifyMessage)) << "missing '" << c.verifyMessage << "' in: " << verify.err;
        EXPECT_FALSE(Contains(verify.out, "OK")) << verify.out;
        // The installer's texts are German; the tool's are English only.
        for (const std::string* text : {&list.err, &verify.err})
            for (char ch : *text) EXPECT_GE(static_cast<signed char>(ch), 0) << "not English: " << *text;

        // extract checks first and writes nothing when anything is wrong.
        Result extract = Tool({"extract", bad, "-C", (s.dir / "out").string()});
        EXPECT_EQ(extract.exitCode, 1) << extract.out;
        EXPECT_TRUE(Contains(extract.err, "bad.exe")) << extract.err;
        if (!c.listExit) EXPECT_TRUE(Contains(extract.err, c.verifyMessage)) << extract.err;
        EXPECT_FALSE(fs::exists(s.dir / "out"));
    }
}

TEST(Examine, EntriesAfterADamagedOneAreStillChecked) {
    Sample s;
    Buf bytes = ReadFile(s.setup);
    bytes[s.dataA + s.sizeA / 2] ^= 0xFF;
    PutU32(bytes, s.entryB + 2 + 5, 2999);  // b.bin's size, also wrong
    WriteFile(s.dir / "bad.exe", bytes);
    Result verify = Tool({"verify", (s.dir / "bad.exe").string()});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_TRUE(Contains(verify.err, "'a.txt'")) << verify.err;
    EXPECT_TRUE(Contains(verify.err, "'b.bin'")) << verify.err;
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
