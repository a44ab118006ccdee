// Path and file helpers, the binary file, the output file, and system error
// values, on the real Win32 API.
#include <gtest/gtest.h>

#include <algorithm>

#include "WinTestSupport.h"
#include "system/BinaryFile.h"
#include "system/OutputFile.h"
#include "system/FileSystem.h"
#include "system/SystemError.h"

using namespace wintest;

namespace {
std::wstring W(const WStr& s) { return std::wstring(s.c_str(), s.size()); }
// An error as a line for a failure message (non-ASCII as '?').
std::string Said(const RunError& e) {
    std::string s = std::to_string(e.Number) + " ";
    for (wchar_t c : W(e.Description)) s += c < 128 ? static_cast<char>(c) : '?';
    return s;
}
Bytes B(const std::string& s) { Bytes b; b.Assign(s.data(), s.size()); return b; }
std::vector<unsigned char> V(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// Opens `path` as the installation does: the directory string up to its
// last backslash, and the entry's name behind it.
RunError Open(OutputFile& f, const std::wstring& path) {
    const size_t name = path.rfind(L'\\') + 1;
    return f.OpenOutput(WStr(path.c_str(), name), WStr(path.c_str() + name));
}
// Opens the entry `name`, which may hold folders, in `dir`.
RunError Open(OutputFile& f, const TempDir& dir, const std::wstring& name) {
    return f.OpenOutput(WStr(dir.path().c_str()), WStr(name.c_str()));
}

TEST(FileExists, OnlyExistingFilesThatAreNoDirectories) {
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir / L"plain.txt", V("x")));
    ASSERT_TRUE(WriteAll(dir / L"readonly.txt", V("x")));
    ASSERT_TRUE(WriteAll(dir / L"hidden.txt", V("x")));
    ASSERT_TRUE(WriteAll(dir / L"system.txt", V("x")));
    SetFileAttributesW((dir / L"readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW((dir / L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW((dir / L"system.txt").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    CreateDirectoryW((dir / L"sub").c_str(), nullptr);
    struct Case { std::wstring path; bool exists; };
    const Case cases[] = {
        {dir / L"plain.txt", true},    {dir / L"readonly.txt", true}, {dir / L"hidden.txt", true},
        {dir / L"system.txt", true},   {dir / L"sub", false},         {dir.path(), false},
        {dir / L"missing.txt", false}, {L"", false},                  {L"C:\\", false},
        {L"Q:\\no\\drive.txt", false}, {dir / L"bad<name>.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(FileExists(WStr(c.path.c_str())), c.exists) << std::string(c.path.begin(), c.path.end());
}

TEST(GetSystemDir, IsTheSystemDirectoryWithoutFinalBackslash) {
    wchar_t expected[MAX_PATH];
    UINT n = GetSystemDirectoryW(expected, MAX_PATH);
    WStr dir = GetSystemDir();
    EXPECT_EQ(W(dir), std::wstring(expected, n));
    EXPECT_NE(dir.last(), L'\\');
    DWORD attrs = GetFileAttributesW(dir.c_str());
    EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY));
}

TEST(MakeSureDirectoryPathExists, CreatesEveryMissingLevelAndLeavesExistingOnes) {
    TempDir dir;
    std::wstring deep = dir / L"a\\b\\c d\\e\\";
    EXPECT_TRUE(MakeSureDirectoryPathExists(WStr(deep.c_str())));
    EXPECT_TRUE(Exists(deep));
    ASSERT_TRUE(WriteAll(deep + L"keep.txt", V("kept")));
    EXPECT_TRUE(MakeSureDirectoryPathExists(WStr(deep.c_str())));
    EXPECT_EQ(ReadAll(deep + L"keep.txt"), V("kept"));
    // Only up to the last backslash: "f" is a file name, not created.
    std::wstring withName = dir / L"x\\y\\f";
    MakeSureDirectoryPathExists(WStr(withName.c_str()));
    EXPECT_TRUE(Exists(dir / L"x\\y\\"));
    EXPECT_FALSE(Exists(withName));
    // A file in the way: the level cannot be created.
    ASSERT_TRUE(WriteAll(dir / L"blocker", V("file")));
    EXPECT_FALSE(MakeSureDirectoryPathExists(WStr((dir / L"blocker\\sub\\").c_str())));
}

TEST(MakeSureDirectoryPathExists, HandlesNamesOutsideTheAnsiCodePage) {
    TempDir dir;
    std::wstring deep = dir / L"\u0416\u4e2d\\\u00e4\u00f6\\";
    EXPECT_TRUE(MakeSureDirectoryPathExists(WStr(deep.c_str())));
    EXPECT_TRUE(Exists(deep));
}

// The names in a directory, sorted.
std::vector<std::wstring> Listing(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputFile, DestinationKeepsItsOldContentUntilTheCloseThenHoldsExactlyTheNewBytes) {
    TempDir dir;
    std::wstring path = dir / L"out.bin";
    ASSERT_TRUE(WriteAll(path, std::vector<unsigned char>(5000, 'O')));
    OutputFile f;
    ASSERT_TRUE(Open(f, path).ok());
    // A first, longer write stands for a partial one that is retried.
    ASSERT_TRUE(f.WriteOutput(B("0123456789")).ok());
    ASSERT_TRUE(f.WriteOutput(B("new")).ok());
    EXPECT_EQ(ReadAll(path), std::vector<unsigned char>(5000, 'O')) << "changed before the close";
    ASSERT_TRUE(f.CloseOutput().ok());
    EXPECT_EQ(ReadAll(path), V("new"));
    EXPECT_EQ(Listing(dir.path()), std::vector<std::wstring>{L"out.bin"});
}

// A large file is written in blocks of a megabyte, each told with how much
// of the file it completes; a retried write starts the count again.
TEST(OutputFile, ALargeWriteTellsItsProgressBlockByBlock) {
    struct Recorder final : WriteProgress {
        std::vector<std::pair<size_t, size_t>> told;
        void Written(size_t done, size_t size) override { told.emplace_back(done, size); }
    } recorder;
    TempDir dir;
    OutputFile f;
    f.ReportTo(&recorder);
    ASSERT_TRUE(Open(f, dir / L"gross.bin").ok());
    const size_t mb = 1 << 20, size = 2 * mb + mb / 2;
    Bytes data;
    ASSERT_TRUE(data.Resize(size));
    for (size_t i = 0; i < size; ++i) data.data()[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(f.WriteOutput(data).ok());
    ASSERT_TRUE(f.WriteOutput(data).ok());
    const std::vector<std::pair<size_t, size_t>> want = {{mb, size}, {2 * mb, size}, {size, size},
                                                         {mb, size}, {2 * mb, size}, {size, size}};
    EXPECT_EQ(recorder.told, want);
    ASSERT_TRUE(f.CloseOutput().ok());
    const std::vector<unsigned char> written = ReadAll(dir / L"gross.bin");
    ASSERT_EQ(written.size(), size);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), data.data()));
}

TEST(OutputFile, DiscardedFileLeavesTheOlderOneAndNoTemporaryFile) {
    TempDir dir;
    std::wstring path = dir / L"alt.dll";
    ASSERT_TRUE(WriteAll(path, V("working library")));
    {
        OutputFile f;
        ASSERT_TRUE(Open(f, path).ok());
        ASSERT_TRUE(f.WriteOutput(B("half")).ok());
        EXPECT_EQ(Listing(dir.path()).size(), 2u) << "no temporary file beside the destination";
        f.DiscardOutput();
        EXPECT_TRUE(f.CloseOutput().ok()) << "nothing left to close";
        EXPECT_EQ(ReadAll(path), V("working library"));
        EXPECT_EQ(Listing(dir.path()), std::vector<std::wstring>{L"alt.dll"});
        // Dropped with its owner too.
        ASSERT_TRUE(Open(f, path).ok());
        ASSERT_TRUE(f.WriteOutput(B("half")).ok());
    }
    EXPECT_EQ(ReadAll(path), V("working library"));
    EXPECT_EQ(Listing(dir.path()), std::vector<std::wstring>{L"alt.dll"});
}

TEST(OutputFile, HiddenAndSystemFilesAreReplacedAndStayHiddenOrSystem) {
    TempDir dir;
    for (DWORD attrs : {DWORD(FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_SYSTEM),
                        DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)}) {
        std::wstring path = dir / (L"file" + std::to_wstring(attrs) + L".dll");
        ASSERT_TRUE(WriteAll(path, V("old and longer content")));
        SetFileAttributesW(path.c_str(), attrs);
        OutputFile f;
        ASSERT_TRUE(Open(f, path).ok()) << attrs;
        ASSERT_TRUE(f.WriteOutput(B("new")).ok());
        ASSERT_TRUE(f.CloseOutput().ok()) << attrs;
        EXPECT_EQ(ReadAll(path), V("new")) << attrs;
        EXPECT_EQ(GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), attrs);
    }
}

TEST(OutputFile, ReadOnlyFilesAreReplacedAsAnyOther) {
    TempDir dir;
    const std::wstring path = dir / L"alt.txt";
    ASSERT_TRUE(WriteAll(path, V("old and read-only")));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    OutputFile f;
    ASSERT_TRUE(Open(f, path).ok());
    ASSERT_TRUE(f.WriteOutput(B("new")).ok());
    ASSERT_TRUE(f.CloseOutput().ok());
    EXPECT_EQ(ReadAll(path), V("new"));
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::wstring>{L"alt.txt"});
}

// The temporary file has a name of its own, whatever the length of the
// destination's: one-character names, all 36 of them replaced in one
// directory, never meet a temporary file of the same name.
TEST(OutputFile, TemporaryNamesAreTheirOwnWhateverTheDestinationsLength) {
    TempDir dir;
    const std::wstring names = L"0123456789abcdefghijklmnopqrstuvwxyz";
    for (wchar_t c : names) ASSERT_TRUE(WriteAll(dir / std::wstring(1, c), V("old")));
    ASSERT_TRUE(WriteAll(dir / std::wstring(200, L'n'), V("old")));
    std::vector<std::wstring> all;
    for (wchar_t c : names) all.push_back(std::wstring(1, c));
    all.push_back(std::wstring(200, L'n'));
    for (const std::wstring& name : all) {
        SCOPED_TRACE(name.size() == 1 ? std::string(1, static_cast<char>(name[0])) : "long");
        OutputFile f;
        ASSERT_TRUE(Open(f, (dir / name)).ok());
        ASSERT_TRUE(f.WriteOutput(B("new")).ok());
        ASSERT_TRUE(f.CloseOutput().ok());
        EXPECT_EQ(ReadAll(dir / name), V("new"));
    }
    EXPECT_EQ(Listing(dir.path()).size(), all.size()) << "no temporary file stays";
    // While one is open, its temporary file is the first free name.
    OutputFile f;
    ASSERT_TRUE(Open(f, (dir / L"a")).ok());
    EXPECT_TRUE(Exists(dir / L"~qvat+00"));
    f.DiscardOutput();
}

TEST(OutputFile, TemporaryNamesInUseOrPendingDeletionAreSkipped) {
    TempDir dir;
    // Left behind by someone else: never touched.
    ASSERT_TRUE(WriteAll(dir / L"~qvat+00", V("not ours")));
    ASSERT_TRUE(WriteAll(dir / L"~qvat+01", V("not ours")));
    // Deleted, but still open elsewhere: pending deletion until then.
    const std::wstring pending = dir / L"~qvat+02";
    HANDLE other =
        CreateFileW(pending.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DeleteFileW(pending.c_str()));
    std::wstring path = dir / L"zz";
    ASSERT_TRUE(WriteAll(path, V("old")));
    OutputFile f;
    ASSERT_TRUE(Open(f, path).ok());
    ASSERT_TRUE(f.WriteOutput(B("zz")).ok());
    EXPECT_TRUE(Exists(dir / L"~qvat+03"));
    ASSERT_TRUE(f.CloseOutput().ok());
    CloseHandle(other);
    EXPECT_EQ(ReadAll(path), V("zz"));
    EXPECT_EQ(ReadAll(dir / L"~qvat+00"), V("not ours"));
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::wstring>{L"zz", L"~qvat+00", L"~qvat+01"}));
}

// The temporary names count in two places of 0-9 then a-z: after "~qvat+09"
// comes "~qvat+0a", after "~qvat+0z" "~qvat+10".
TEST(OutputFile, TemporaryNamesCountThroughDigitsThenLetters) {
    const std::wstring places = L"0123456789abcdefghijklmnopqrstuvwxyz";
    const auto name = [&](size_t i) { return L"~qvat+" + std::wstring{places[i / 36], places[i % 36]}; };
    for (size_t taken : {size_t(10), size_t(36), size_t(47)}) {
        SCOPED_TRACE(taken);
        TempDir dir;
        for (size_t i = 0; i < taken; ++i) ASSERT_TRUE(WriteAll(dir / name(i), V("not ours")));
        const std::wstring path = dir / L"ziel";
        ASSERT_TRUE(WriteAll(path, V("old")));
        OutputFile f;
        ASSERT_TRUE(Open(f, path).ok());
        const std::wstring next = name(taken);
        EXPECT_TRUE(Exists(dir / next)) << "expected " << std::string(next.begin(), next.end());
        f.DiscardOutput();
    }
}

// A library just written is held so that no one writes, renames or deletes
// it until it is loaded, and only while it holds exactly the bytes written;
// the folders it is in are held from the directory down, so that nothing on
// its path can be turned elsewhere before the load.
TEST(OutputFile, AFileJustWrittenIsHeldWithItsFoldersOnlyWhileItHoldsTheBytes) {
    TempDir dir;
    const std::wstring path = dir / L"Komponenten\\lib.dll";
    const Bytes written = B("written");
    OutputFile f;
    RunError e = Open(f, dir, L"Komponenten\\lib.dll");
    ASSERT_TRUE(e.ok()) << Said(e);
    ASSERT_TRUE(f.WriteOutput(B("written")).ok());
    ASSERT_TRUE((e = f.CloseOutput()).ok()) << Said(e);
    ASSERT_TRUE((e = f.HoldWritten(written)).ok()) << Said(e);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_FALSE(MoveFileW(path.c_str(), (dir / L"moved.dll").c_str()));
    EXPECT_FALSE(MoveFileW((dir / L"Komponenten").c_str(), (dir / L"Anderswo").c_str())) << "its folder is held too";
    HANDLE w = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(w, INVALID_HANDLE_VALUE);
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    HANDLE r = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(r, INVALID_HANDLE_VALUE) << "reading, and so loading, stays possible";
    if (r != INVALID_HANDLE_VALUE) CloseHandle(r);
    EXPECT_EQ(ReadAll(path), V("written"));
    // The next file lets go of it.
    ASSERT_TRUE(Open(f, dir / L"next.txt").ok());
    f.DiscardOutput();
    EXPECT_TRUE(MoveFileW((dir / L"Komponenten").c_str(), (dir / L"Anderswo").c_str()));
    ASSERT_TRUE(MoveFileW((dir / L"Anderswo").c_str(), (dir / L"Komponenten").c_str()));
    // Replaced since it was written: other bytes, of the same length or not.
    for (const char* planted : {"planted", "planted and longer", ""}) {
        SCOPED_TRACE(planted);
        ASSERT_TRUE(Open(f, dir, L"Komponenten\\lib.dll").ok());
        ASSERT_TRUE(f.WriteOutput(B("written")).ok());
        ASSERT_TRUE(f.CloseOutput().ok());
        ASSERT_TRUE(WriteAll(path, V(planted)));
        const RunError err = f.HoldWritten(written);
        EXPECT_TRUE(err.Is(ErrNo::ChangedAfterWriting)) << err.Number;
        EXPECT_NE(W(err.Description).find(L"(Datei: " + path + L")"), std::wstring::npos);
        EXPECT_TRUE(DeleteFileW(path.c_str())) << "not held";
    }
}

// The folders of an entry's name are made below its directory one level at
// a time and held while its file is written: none can be renamed away (and
// a link put in its place) until the installation lets go.
TEST(OutputFile, TheFoldersOfANameAreMadeAndHeld) {
    TempDir dir;
    CreateDirectoryW((dir / L"Dokumente").c_str(), nullptr);  // one is there already
    OutputFile f;
    ASSERT_TRUE(Open(f, dir, L"Dokumente\\Handbuch/kapitel.txt").ok());
    EXPECT_TRUE(Exists(dir / L"Dokumente\\Handbuch\\"));
    for (const wchar_t* folder : {L"Dokumente", L"Dokumente\\Handbuch"}) {
        EXPECT_FALSE(MoveFileW((dir / folder).c_str(), (dir / L"weg").c_str())) << folder;
        EXPECT_FALSE(RemoveDirectoryW((dir / folder).c_str())) << folder;
    }
    ASSERT_TRUE(f.WriteOutput(B("k")).ok());
    ASSERT_TRUE(f.CloseOutput().ok());
    EXPECT_EQ(ReadAll(dir / L"Dokumente\\Handbuch\\kapitel.txt"), V("k"));
    EXPECT_FALSE(MoveFileW((dir / L"Dokumente").c_str(), (dir / L"weg").c_str())) << "held until the next file";
}

// A folder that cannot be made, or a file where a folder should be, fails
// the open naming the folder; nothing is written.
TEST(OutputFile, AFolderThatCannotBeMadeFailsTheOpenNamingIt) {
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir / L"Dokumente", V("a file")));
    OutputFile f;
    RunError err = Open(f, dir, L"Dokumente\\Handbuch\\a.txt");
    EXPECT_EQ(err.Number, ERROR_ALREADY_EXISTS) << Said(err);
    EXPECT_NE(W(err.Description).find(L"(Ordner: " + (dir / L"Dokumente") + L")"), std::wstring::npos) << Said(err);
    EXPECT_EQ(W(err.Source), L"Quarvel.Installation");
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(ReadAll(dir / L"Dokumente"), V("a file"));
}

// On a volume with short names a name can stand for another file or folder:
// "HAND~1.TXT" for "Handbuch-Ausgabe.txt". An entry never lands in another
// entry's file: a destination or folder that its name reaches only as the
// short name of another long name is refused, and that file keeps what it
// has.
TEST(OutputFile, AShortNameOfAnotherFileOrFolderIsRefused) {
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir / L"Handbuch-Ausgabe.txt", V("first entry")));
    CreateDirectoryW((dir / L"Dokumentation-Lang").c_str(), nullptr);
    const auto shortName = [&](const std::wstring& name) {
        wchar_t s[MAX_PATH];
        const DWORD n = GetShortPathNameW((dir / name).c_str(), s, MAX_PATH);
        const std::wstring full(s, n);
        return full.substr(full.rfind(L'\\') + 1);
    };
    const std::wstring file = shortName(L"Handbuch-Ausgabe.txt");
    const std::wstring folder = shortName(L"Dokumentation-Lang");
    if (file == L"Handbuch-Ausgabe.txt" || folder == L"Dokumentation-Lang") GTEST_SKIP() << "no short names here";
    OutputFile f;
    RunError err = Open(f, dir / file);
    EXPECT_TRUE(err.Is(ErrNo::PathRedirected)) << err.Number;
    EXPECT_NE(W(err.Description).find(L"(Datei: " + (dir / file) + L")"), std::wstring::npos);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(ReadAll(dir / L"Handbuch-Ausgabe.txt"), V("first entry"));
    err = Open(f, dir, folder + L"\\x.txt");
    EXPECT_TRUE(err.Is(ErrNo::PathRedirected)) << Said(err) << " for " << std::string(folder.begin(), folder.end());
    EXPECT_NE(W(err.Description).find(L"(Ordner: " + (dir / folder) + L")"), std::wstring::npos);
    EXPECT_FALSE(Exists(dir / L"Dokumentation-Lang\\x.txt"));
    // The long names themselves, in any case, are the files they name.
    ASSERT_TRUE(Open(f, dir / L"HANDBUCH-AUSGABE.TXT").ok());
    f.DiscardOutput();
}

// With every temporary name beside the destination taken, the message says
// that, not "file exists" of the destination.
TEST(OutputFile, EveryTemporaryNameTakenIsSaidAsSuch) {
    TempDir dir;
    const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 36 * 36; ++i) {
        const std::wstring name = std::wstring(L"~qvat+") + digits[i / 36] + digits[i % 36];
        ASSERT_TRUE(WriteAll(dir / name, V("x")));
    }
    ASSERT_TRUE(WriteAll(dir / L"alt.txt", V("old")));
    OutputFile f;
    const RunError err = Open(f, dir / L"alt.txt");
    EXPECT_TRUE(err.Is(ErrNo::NoTemporaryName)) << err.Number;
    const std::wstring d = W(err.Description);
    EXPECT_NE(d.find(L"~qvat+00 bis ~qvat+zz"), std::wstring::npos);
    EXPECT_NE(d.find(L"(Datei: " + (dir / L"alt.txt") + L")"), std::wstring::npos);
    EXPECT_EQ(ReadAll(dir / L"alt.txt"), V("old"));
}

// A destination deep enough that its folder and the temporary name pass the
// path limit where its own, shorter name does not is replaced all the same.
TEST(OutputFile, AShortNameNearThePathLimitIsReplaced) {
    TempDir dir;
    std::wstring deep = dir.path();
    while (deep.size() < 254 - 60) deep += std::wstring(59, L'd') + L"\\";
    deep += std::wstring(253 - deep.size(), L'e') + L"\\";  // 254 characters with its backslash
    ASSERT_EQ(deep.size(), 254u);
    ASSERT_TRUE(MakeSureDirectoryPathExists(WStr((L"\\\\?\\" + deep).c_str())));
    const std::wstring path = deep + L"a.txt";  // 259 characters: within the limit
    ASSERT_TRUE(WriteAll(L"\\\\?\\" + path, V("old")));
    OutputFile f;
    const RunError e = Open(f, path);
    ASSERT_TRUE(e.ok()) << Said(e);
    ASSERT_TRUE(f.WriteOutput(B("new")).ok());
    ASSERT_TRUE(f.CloseOutput().ok());
    EXPECT_EQ(ReadAll(L"\\\\?\\" + path), V("new"));
}

// A destination that is not there yet is created as itself: no temporary
// file beside it at any time, marked for deletion until the close, and
// nothing at all when it is discarded or dropped unfinished.
TEST(OutputFile, NewDestinationIsWrittenAsItselfAndStaysOnlyOnceClosed) {
    enum End { Close, Discard, Drop };
    struct Case { const char* what; std::vector<std::string> writes; End end; };
    const Case cases[] = {
        {"one write", {"neuer Inhalt"}, Close},
        {"a retried write after a longer one", {"0123456789", "new"}, Close},
        {"a retried write after a shorter one", {"ab", "longer content"}, Close},
        {"nothing to write", {""}, Close},
        {"closed without a write", {}, Close},
        {"discarded after a write", {"half"}, Discard},
        {"discarded before a write", {}, Discard},
        {"dropped with its owner", {"half"}, Drop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::wstring path = dir / L"neu.dll";
        {
            OutputFile f;
            ASSERT_TRUE(Open(f, path).ok());
            EXPECT_EQ(Listing(dir.path()), std::vector<std::wstring>{L"neu.dll"}) << "only the destination itself";
            for (const std::string& w : c.writes) {
                ASSERT_TRUE(f.WriteOutput(B(w)).ok());
                EXPECT_EQ(Listing(dir.path()), std::vector<std::wstring>{L"neu.dll"});
            }
            if (c.end == Close) {
                ASSERT_TRUE(f.CloseOutput().ok());
                EXPECT_FALSE(f.IsOpen());
            } else if (c.end == Discard) {
                f.DiscardOutput();
                EXPECT_FALSE(f.IsOpen());
            }
        }
        if (c.end == Close) {
            EXPECT_EQ(Listing(dir.path()), std::vector<std::wstring>{L"neu.dll"});
            EXPECT_EQ(ReadAll(path), V(c.writes.empty() ? std::string() : c.writes.back()));
        } else {
            EXPECT_TRUE(Listing(dir.path()).empty()) << "nothing unfinished stays";
        }
    }
}

// This program as a writer that is killed half-way: started with
// QVA_KILLED_WRITER naming a file, it opens that file as an OutputFile,
// writes to it, sets the event named by QVA_KILLED_WRITER_READY and waits
// to be killed. It runs before the tests would, and in their place.
int RunAsKilledWriterIfAsked() {
    const std::wstring path = Env(L"QVA_KILLED_WRITER");
    if (path.empty()) return 0;
    OutputFile f;
    const bool wrote = Open(f, path).ok() && f.WriteOutput(B("unfinished")).ok();
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Env(L"QVA_KILLED_WRITER_READY").c_str());
    if (!wrote || !ready) ExitProcess(1);
    SetEvent(ready);
    Sleep(INFINITE);
    return 0;
}
const int kKilledWriter = RunAsKilledWriterIfAsked();

// Starts the writer above for `path` and waits until it has written.
class KilledWriter {
public:
    explicit KilledWriter(const std::wstring& path) {
        const std::wstring name = L"qva-killed-writer-" + std::to_wstring(GetCurrentProcessId());
        ready_ = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        wchar_t exe[MAX_PATH * 4];
        GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
        std::wstring command = L"\"" + std::wstring(exe) + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        SetEnvironmentVariableW(L"QVA_KILLED_WRITER", path.c_str());
        SetEnvironmentVariableW(L"QVA_KILLED_WRITER_READY", name.c_str());
        const BOOL started = CreateProcessW(exe, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
        SetEnvironmentVariableW(L"QVA_KILLED_WRITER", nullptr);
        SetEnvironmentVariableW(L"QVA_KILLED_WRITER_READY", nullptr);
        if (!started) return;
        HANDLE either[2] = {ready_, pi_.hProcess};
        written_ = WaitForMultipleObjects(2, either, FALSE, 120000) == WAIT_OBJECT_0;
    }
    ~KilledWriter() {
        Kill();
        CloseHandle(ready_);
    }
    KilledWriter(const KilledWriter&) = delete;
    KilledWriter& operator=(const KilledWriter&) = delete;
    bool written() const { return written_; }
    // Ends it the hard way: no code of its own runs.
    void Kill() {
        if (!pi_.hProcess) return;
        TerminateProcess(pi_.hProcess, 9);
        WaitForSingleObject(pi_.hProcess, 120000);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
        pi_ = {};
    }

private:
    HANDLE ready_ = nullptr;
    PROCESS_INFORMATION pi_ = {};
    bool written_ = false;
};

// The deletion mark at work: a writer killed half-way leaves no file of its
// own, a new destination included, and an older file as it was.
TEST(OutputFile, KilledWriterLeavesNothingUnfinished) {
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older file there" : "new destination");
        TempDir dir;
        const std::wstring path = dir / L"halb.dll";
        if (older) ASSERT_TRUE(WriteAll(path, V("working library")));
        KilledWriter writer(path);
        ASSERT_TRUE(writer.written());
        EXPECT_EQ(Listing(dir.path()).size(), older ? 2u : 1u) << "beside the older file, or the destination itself";
        writer.Kill();
        if (older) {
            EXPECT_EQ(Listing(dir.path()), std::vector<std::wstring>{L"halb.dll"});
            EXPECT_EQ(ReadAll(path), V("working library"));
        } else {
            EXPECT_TRUE(Listing(dir.path()).empty());
        }
    }
}

// An older file whose name differs only in case is the destination all the
// same: it is replaced, and no second file appears beside it.
TEST(OutputFile, OlderFileSpelledOtherwiseIsReplaced) {
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir / L"LIESMICH.TXT", V("old and longer content")));
    OutputFile f;
    std::wstring path = dir / L"liesmich.txt";
    ASSERT_TRUE(Open(f, path).ok());
    ASSERT_TRUE(f.WriteOutput(B("new")).ok());
    ASSERT_TRUE(f.CloseOutput().ok());
    EXPECT_EQ(ReadAll(path), V("new"));
    std::vector<std::wstring> names = Listing(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(CompareStringOrdinal(names[0].c_str(), -1, L"liesmich.txt", -1, TRUE), CSTR_EQUAL) << names[0].c_str();
}

TEST(OutputFile, WriteWithoutOpenFileFailsAndCloseDoesNothing) {
    OutputFile f;
    RunError err = f.WriteOutput(B("x"));
    EXPECT_TRUE(err.failed());
    EXPECT_EQ(W(err.Source), L"Quarvel.Installation");
    EXPECT_TRUE(f.CloseOutput().ok());
}

TEST(OutputFile, MissingDirectoryFailsAtTheOpenNamingIt) {
    TempDir dir;
    const std::wstring missing = dir / L"fehlt\\";
    OutputFile f;
    RunError err = f.OpenOutput(WStr(missing.c_str()), WStr(L"datei.txt"));
    EXPECT_TRUE(err.Number == ERROR_FILE_NOT_FOUND || err.Number == ERROR_PATH_NOT_FOUND) << err.Number;
    EXPECT_NE(W(err.Description).find(L"(Ordner: " + missing + L")"), std::wstring::npos);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(Exists(missing));
}

// A destination that another program holds open fails at the close, when
// the finished file would take its place; the finished file waits for a
// retry, and nothing is left behind either way.
TEST(OutputFile, DestinationInUseFailsAtTheCloseAndARetryAfterItIsFreeSucceeds) {
    TempDir dir;
    std::wstring path = dir / L"busy.dll";
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(holder, "old", 3, &written, nullptr);
    OutputFile f;
    ASSERT_TRUE(Open(f, path).ok());
    ASSERT_TRUE(f.WriteOutput(B("new")).ok());
    RunError err = f.CloseOutput();
    EXPECT_TRUE(err.Number == ERROR_ACCESS_DENIED || err.Number == ERROR_SHARING_VIOLATION) << err.Number;
    EXPECT_NE(W(err.Description).find(path), std::wstring::npos);
    EXPECT_EQ(W(err.Source), L"Quarvel.Installation");
    EXPECT_TRUE(f.IsOpen()) << "the finished file is kept for a retry";
    CloseHandle(holder);
    EXPECT_EQ(ReadAll(path), V("old"));
    ASSERT_TRUE(f.CloseOutput().ok()) << "retry after the holder lets go";
    EXPECT_EQ(ReadAll(path), V("new"));
    EXPECT_EQ(Listing(dir.path()), std::vector<std::wstring>{L"busy.dll"});
}

TEST(BinaryFile, ReadAtReadsExactlyAndReportsTheEnd) {
    TempDir dir;
    std::wstring path = dir / L"in.bin";
    ASSERT_TRUE(WriteAll(path, V("abcdef")));
    BinaryFile f;
    ASSERT_TRUE(f.OpenRead(WStr(path.c_str()), "t").ok());
    EXPECT_EQ(f.Size(), 6u);
    char buf[4] = {};
    ASSERT_TRUE(f.ReadAt(2, buf, 3).ok());
    EXPECT_EQ(std::string(buf, 3), "cde");
    EXPECT_TRUE(f.ReadAt(4, buf, 3).failed());
    ASSERT_TRUE(f.Close("t").ok());
    EXPECT_TRUE(f.ReadAt(0, buf, 1).failed()) << "closed";
}

// Small reads come from a block read ahead, large ones straight from the
// file: in whatever order they come, each gets exactly the file's bytes,
// also across the end of a block, after a large read, back in a block read
// before and at the end of the file.
TEST(BinaryFile, SmallAndLargeReadsInAnyOrderGetTheFilesBytes) {
    TempDir dir;
    std::wstring path = dir / L"big.bin";
    std::vector<unsigned char> content(300000);
    uint32_t x = 2463534242u;
    for (unsigned char& b : content) {  // xorshift: no repeating pattern
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        b = (unsigned char)x;
    }
    ASSERT_TRUE(WriteAll(path, content));
    BinaryFile f;
    ASSERT_TRUE(f.OpenRead(WStr(path.c_str()), "t").ok());
    const size_t size = content.size();
    struct Case { size_t pos, n; };
    const Case cases[] = {
        {0, 2}, {2, 100}, {65530, 12}, {65536, 1}, {1000, 70000}, {3, 5}, {200000, 65536}, {131072, 4},
        {size - 3, 3}, {size - 70000, 70000}, {size, 0}, {0, size}, {299990, 10}, {150000, 2},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> got(c.n + 1, 0xEE);
        ASSERT_TRUE(f.ReadAt(c.pos, got.data(), c.n).ok()) << c.pos << "+" << c.n;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.n, content.begin() + c.pos)) << c.pos << "+" << c.n;
        EXPECT_EQ(got[c.n], 0xEE) << "written past the end of the buffer at " << c.pos << "+" << c.n;
    }
    for (const Case& c : {Case{size - 1, 2}, Case{size + 1, 0}, Case{0, size + 1}, Case{299990, 20}}) {
        unsigned char got[32];
        std::vector<unsigned char> big(c.n);
        RunError err = f.ReadAt(c.pos, c.n <= sizeof got ? got : big.data(), c.n);
        EXPECT_TRUE(err.failed()) << c.pos << "+" << c.n;
    }
}

// The program's own file is told from a copy of it, byte for byte the same,
// by what the system mapped the program from.
TEST(BinaryFile, TellsTheRunningProgramsOwnFileFromACopy) {
    wchar_t exe[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    ASSERT_GT(n, 0u);
    TempDir dir;
    const std::wstring copy = dir / L"copy.exe";
    ASSERT_TRUE(CopyFileW(exe, copy.c_str(), TRUE));
    BinaryFile own, other;
    ASSERT_TRUE(own.OpenRead(WStr(exe), "t").ok());
    ASSERT_TRUE(other.OpenRead(WStr(copy.c_str()), "t").ok());
    EXPECT_TRUE(own.IsThisProgramsFile());
    EXPECT_FALSE(other.IsThisProgramsFile());
}

TEST(SystemError, CarriesTheCodeTheSystemTextAndThePath) {
    RunError err = SystemError(ERROR_ACCESS_DENIED, "Quelle", WStr(L"C:\\x\\y.dll"));
    EXPECT_EQ(err.Number, 5);
    // The program's own 5 is another error, an invalid argument.
    EXPECT_EQ(err.Kind, ErrorKind::System);
    EXPECT_FALSE(err.Is(ErrNo::InvalidArgument));
    std::wstring d = W(err.Description);
    EXPECT_GT(d.size(), std::wstring(L" (Datei: C:\\x\\y.dll)").size());
    EXPECT_NE(d.find(L"(Datei: C:\\x\\y.dll)"), std::wstring::npos);
    EXPECT_EQ(d.find(L"\r"), std::wstring::npos) << "one line";
}
}  // namespace
