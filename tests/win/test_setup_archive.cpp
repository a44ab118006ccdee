// The setup archive of the running program over a real file:
// opening and checking it (its records and its checksum trailer), reading
// its entries in order, closing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>

#include "TestBytes.h"
#include "WinTestSupport.h"
#include "archive/ArchiveOffset.h"
#include "archive/SetupArchive.h"

using namespace testbytes;
using namespace wintest;

namespace {

// A setup file: stub bytes up to ArchiveOffset, then the archive.
std::wstring WriteSetup(const TempDir& dir, const Buf& archive) {
    Buf file(ArchiveOffset, 0xCC);
    file.insert(file.end(), archive.begin(), archive.end());
    std::wstring path = dir / L"setup.exe";
    EXPECT_TRUE(WriteAll(path, file));
    return path;
}

TEST(SetupArchive, ReadsTheEntriesInOrderAndRefusesNumbersOutsideThem) {
    TempDir dir;
    Buf archive = Header("Titel", "C:\\Ziel", 2);
    Entry(archive, "one", 1, 0, {1});
    Entry(archive, "two", 1, 1, {2});
    SetupArchive setup;
    ArchiveCheck check;
    ASSERT_TRUE(setup.OpenSetupArchive(WStr(WriteSetup(dir, archive).c_str()), check).ok());
    ASSERT_EQ(check, ArchiveCheck::Ok);
    ASSERT_TRUE(setup.AwaitChecksum()) << "a setup without a trailer";
    EXPECT_EQ(W(setup.Header().Title), L"Titel");
    EXPECT_EQ(setup.Header().FileCount, 2);

    // Outside 1..FileCount: error 9 and nothing read, so the next read
    // still finds the first record.
    ArchiveEntry entry;
    for (int32_t i : {0, 3, -1}) {
        RunError err = setup.ReadArchiveEntry(i, entry);
        EXPECT_EQ(err.Number, 9) << i;
        EXPECT_EQ(W(err.Source), L"Quarvel.modFormat") << i;
    }
    ASSERT_TRUE(setup.ReadArchiveEntry(1, entry).ok());
    EXPECT_EQ(W(entry.FileName), L"one");
    // Each read takes the next record, whatever number it is given.
    ASSERT_TRUE(setup.ReadArchiveEntry(1, entry).ok());
    EXPECT_EQ(W(entry.FileName), L"two");
    EXPECT_EQ(entry.ToSystemDir, 1);

    ASSERT_TRUE(setup.CloseArchive().ok());
    EXPECT_EQ(W(setup.Header().Title), L"Titel") << "the header outlives the file";
    EXPECT_TRUE(setup.CloseArchive().ok()) << "closing twice does nothing";
}

TEST(SetupArchive, ZeroFilesIsAValidEmptyArchive) {
    TempDir dir;
    SetupArchive setup;
    ArchiveCheck check;
    ASSERT_TRUE(setup.OpenSetupArchive(WStr(WriteSetup(dir, Header("T", "P", 0)).c_str()), check).ok());
    EXPECT_EQ(check, ArchiveCheck::Ok);
    EXPECT_TRUE(setup.AwaitChecksum());
    ArchiveEntry entry;
    EXPECT_EQ(setup.ReadArchiveEntry(1, entry).Number, 9);
}

TEST(SetupArchive, DamagedOrMissingSetupsAreTold) {
    TempDir dir;
    SetupArchive damaged;
    ArchiveCheck check;
    ASSERT_TRUE(damaged.OpenSetupArchive(WStr(WriteSetup(dir, Header("T", "P", 0, "qva")).c_str()), check).ok());
    EXPECT_EQ(check, ArchiveCheck::BadMagic);

    SetupArchive missing;
    RunError err = missing.OpenSetupArchive(WStr((dir / L"missing.exe").c_str()), check);
    EXPECT_EQ(err.Number, ERROR_FILE_NOT_FOUND);
    EXPECT_NE(W(err.Description).find(dir / L"missing.exe"), std::wstring::npos);
    EXPECT_NE(check, ArchiveCheck::Ok);
}

// A setup as the assembler makes it, written by the tests' own writer: a
// PE32 program header in the bytes before ArchiveOffset (where signing
// records its certificate table), the archive with two entries, and the
// mark and checksum trailer; with the file offsets of the fields the cases
// damage.
// The first entry's data spans more than one of the check's 1 MiB blocks.
struct MadeSetup {
    static constexpr size_t kChecksum = FakeChecksumAt, kCertificateEntry = FakeCertificateEntryAt;
    Buf bytes;
    size_t count = 0, end = 0, trailer = 0;

    explicit MadeSetup(bool withTrailer) : bytes(FakeProgram(ArchiveOffset)) {
        Buf archive = Header("Titel", "C:\\Ziel", 2);
        count = ArchiveOffset + archive.size() - 4;
        const Buf firstContent = Random(ChecksumBlockSize + ChecksumBlockSize / 2, 1);
        Entry(archive, "eins.bin", 1, 0, firstContent);
        Entry(archive, "zwei.dll", 2, 1, Random(3000, 2));
        end = ArchiveOffset + archive.size();
        trailer = end;
        bytes.insert(bytes.end(), archive.begin(), archive.end());
        if (withTrailer) Seal();
    }

    // As mksetup finishes a setup: the mark, then a version-2 trailer that
    // records the archive's length and the CRC-32 of everything in front of
    // it, with the two header fields that signing rewrites (the checksum and
    // the certificate-table entry) read as zeros.
    void Seal() {
        bytes = Marked(std::move(bytes));
        Buf seen = bytes;
        std::fill_n(seen.begin() + kChecksum, 4, 0);
        std::fill_n(seen.begin() + kCertificateEntry, 8, 0);
        const Buf t = TrailerBytes(end - ArchiveOffset, BitwiseCrc32(seen.data(), seen.size()), '2');
        bytes.insert(bytes.end(), t.begin(), t.end());
    }

    static Buf Random(size_t n, uint32_t seed) {
        std::mt19937 rng(seed);
        Buf b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    }

    // As signing does: zeros up to a multiple of eight, a certificate table
    // (a 32-bit length, revision 0x0200, type 2, the signature) and its
    // place in the program header.
    void Sign() {
        while (bytes.size() % 8) bytes.push_back(0);
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        Buf table;
        U32(table, 24);
        U16(table, 0x0200);
        U16(table, 0x0002);
        const Buf signature = Random(16, 3);
        table.insert(table.end(), signature.begin(), signature.end());
        bytes.insert(bytes.end(), table.begin(), table.end());
        for (int i = 0; i < 4; ++i) {
            bytes[kCertificateEntry + i] = static_cast<uint8_t>(at >> (8 * i));
            bytes[kCertificateEntry + 4 + i] = static_cast<uint8_t>(table.size() >> (8 * i));
        }
    }
};

// The verdicts themselves are decided (and tested) in the portable core;
// here they come from a real file, on the check's own thread: read in the
// check's blocks through the Windows file API, its size (where a signature
// or a cut trailer ends) from the file system, and the entries read from
// the first once the check has read everything.
TEST(SetupArchive, TheChecksumTrailerIsCheckedOverTheFileItself) {
    const struct {
        const char* label;
        bool withTrailer;
        std::function<void(MadeSetup&)> change;
        TrailerCheck expected;
    } cases[] = {
        {"as made", true, [](MadeSetup&) {}, TrailerCheck::Ok},
        {"signed", true, [](MadeSetup& s) { s.Sign(); }, TrailerCheck::Ok},
        {"without a trailer, signed", false, [](MadeSetup& s) { s.Sign(); }, TrailerCheck::Absent},
        {"the first entry's data, in the check's second block", true,
         [](MadeSetup& s) { s.bytes[ArchiveOffset + ChecksumBlockSize + 7] ^= 0x04; },
         TrailerCheck::ChecksumDiffers},
        {"the last entry's last data byte", true, [](MadeSetup& s) { s.bytes[s.end - 1] ^= 0x01; },
         TrailerCheck::ChecksumDiffers},
        {"the file count lowered, signed", true,
         [](MadeSetup& s) { s.Sign(); s.bytes[s.count] = 1; }, TrailerCheck::LengthDiffers},
        {"the trailer cut one byte short", true, [](MadeSetup& s) { s.bytes.resize(s.trailer + 19); },
         TrailerCheck::Truncated},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MadeSetup made(c.withTrailer);
        c.change(made);
        const std::wstring path = dir / L"setup.exe";
        ASSERT_TRUE(WriteAll(path, made.bytes));

        SetupArchive setup;
        ArchiveCheck check;
        ASSERT_TRUE(setup.OpenSetupArchive(WStr(path.c_str()), check).ok());
        EXPECT_EQ(check, ArchiveCheck::Ok) << "the records themselves are intact";
        const bool accepted = c.expected == TrailerCheck::Ok || c.expected == TrailerCheck::Absent;
        EXPECT_EQ(setup.AwaitChecksum(), accepted);
        EXPECT_EQ(setup.Trailer(), c.expected);
        EXPECT_EQ(setup.AwaitChecksum(), accepted) << "asked again, the same answer at once";
        if (accepted) {
            // Reading the whole archive for the checksum leaves the entries
            // to be read from the first.
            ArchiveEntry entry;
            ASSERT_TRUE(setup.ReadArchiveEntry(1, entry).ok());
            EXPECT_EQ(W(entry.FileName), L"eins.bin");
            EXPECT_EQ(entry.Data.size(), ChecksumBlockSize + ChecksumBlockSize / 2);
            ASSERT_TRUE(setup.ReadArchiveEntry(2, entry).ok());
            EXPECT_EQ(W(entry.FileName), L"zwei.dll");
        }
        ASSERT_TRUE(setup.CloseArchive().ok());
    }
}

TEST(ArchivePathFor, KeepsFolderAndBaseNameWithExe) {
    struct Case { const wchar_t* running; const wchar_t* archive; };
    const Case cases[] = {
        {L"C:\\Downloads\\setup.exe", L"C:\\Downloads\\setup.exe"},
        {L"C:\\Downloads\\setup.bin", L"C:\\Downloads\\setup.exe"},
        {L"C:\\Downloads\\setup.tar.gz", L"C:\\Downloads\\setup.tar.exe"},
        {L"C:\\dir.v2\\setup", L"C:\\dir.v2\\setup.exe"},
        {L"C:\\setup.EXE", L"C:\\setup.exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(W(ArchivePathFor(WStr(c.running))), c.archive);
}

}  // namespace
