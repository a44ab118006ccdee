#include "modFormat.h"

#include <new>
#include <stdlib.h>

#include "../common/Texts.h"
#include "../modProgram.h"
#include "../install/RunEngine.h"
#include "../system/BinaryFile.h"
#include "../system/modFunctions.h"
#include "ArchiveOffset.h"

ArchiveHeader Header;

namespace {
const wchar_t* const kSource = L"Quarvel.modFormat";

BinaryFile ArchiveFile;
ArchiveReader* Reader = nullptr;
alignas(ArchiveReader) unsigned char ReaderStorage[sizeof(ArchiveReader)];
ArchiveEntry* EntryTable = nullptr;
ArchiveEntry EmptyEntry;

bool DecodeAnsi(const uint8_t* p, size_t n, WStr& out) { return AnsiToWide(p, n, out); }

// The table holds FileCount empty entries; the count was checked against the
// file's size before, so it is bounded by the bytes really there.
bool CreateEntryTable(int32_t count) {
    if (count <= 0) return true;
    EntryTable = static_cast<ArchiveEntry*>(calloc((size_t)count, sizeof(ArchiveEntry)));
    if (!EntryTable) return false;
    for (int32_t i = 0; i < count; ++i) new (&EntryTable[i]) ArchiveEntry();
    return true;
}

}  // namespace

WStr ArchivePathFor(const WStr& exePath) {
    size_t nameStart = exePath.size();
    while (nameStart > 0 && exePath[nameStart - 1] != L'\\' && exePath[nameStart - 1] != L'/') --nameStart;
    size_t dot = exePath.size();
    for (size_t i = exePath.size(); i > nameStart; --i)
        if (exePath[i - 1] == L'.') { dot = i - 1; break; }
    WStr path(exePath.c_str(), dot);
    path += L".exe";
    return path;
}

RunError OpenSetupArchiveAt(const WStr& path, ArchiveCheck& check) {
    check = ArchiveCheck::Truncated;
    RunError err = ArchiveFile.OpenRead(path, kSource);
    if (err.failed()) return err;
    Reader = new (ReaderStorage) ArchiveReader(ArchiveFile, DecodeAnsi, WStr(kSource));
    err = Reader->Open(ArchiveOffset, Header, check);
    if (err.failed() || check != ArchiveCheck::Ok) return err;
    if (!CreateEntryTable(Header.FileCount))
        return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, kSource);
    return err;
}

void OpenSetupArchive() {
    // The directory of the running program, its base name, and ".exe",
    // whatever extension the running file has.
    WStr path = ArchivePathFor(GetProgramFilePath());

    ArchiveCheck check;
    RunError err = OpenSetupArchiveAt(path, check);
    if (err.failed()) ReportUntrappedError(err);
    if (check != ArchiveCheck::Ok) {
        ShowMsg(Texts::SetupDamaged, Msg::Warning);
        EndProgram();
    }
}

ArchiveEntry& Entries(int32_t i) {
    if (!EntryTable || i < 1 || i > Header.FileCount) return EmptyEntry;
    return EntryTable[i - 1];
}

RunError ReadArchiveEntry(int32_t i) {
    if (!EntryTable || i < 1 || i > Header.FileCount)
        return RunError::Make(ErrNo::IndexOutOfRange, Texts::ErrIndexOutOfRange, kSource);
    ArchiveEntry& entry = EntryTable[i - 1];
    entry.Clear();
    if (!Reader) return RunError::Make(ErrNo::BadFileMode, Texts::ErrNoFileOpen, kSource);
    return Reader->ReadEntry(entry);
}

RunError CloseSetupArchive() { return ArchiveFile.Close(kSource); }
