// The setup archive of the running program (modFormat) over a real file:
// opening and checking it, reading its entries in order, closing it.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "WinTestSupport.h"
#include "archive/ArchiveOffset.h"
#include "archive/modFormat.h"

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

    ASSERT_TRUE(setup.CloseSetupArchive().ok());
    EXPECT_EQ(W(setup.Header().Title), L"Titel") << "the header outlives the file";
    EXPECT_TRUE(setup.CloseSetupArchive().ok()) << "closing twice does nothing";
}

TEST(SetupArchive, ZeroFilesIsAValidEmptyArchive) {
    TempDir dir;
    SetupArchive setup;
    ArchiveCheck check;
    ASSERT_TRUE(setup.OpenSetupArchive(WStr(WriteSetup(dir, Header("T", "P", 0)).c_str()), check).ok());
    EXPECT_EQ(check, ArchiveCheck::Ok);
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
