#include "modFormat.h"

#include <new>

#include "../common/Texts.h"
#include "../install/RunEngine.h"
#include "../system/BinaryFile.h"
#include "../system/EndProgram.h"
#include "../system/modFunctions.h"
#include "../system/ShowMsg.h"
#include "ArchiveOffset.h"

ArchiveHeader Header;

namespace {
const wchar_t* const kSource = Texts::SourceArchive;

BinaryFile ArchiveFile;
// Created when the archive is opened, once in the program's life; it lives
// until the end of the program, which never runs destructors.
SetupArchive* Archive = nullptr;
alignas(SetupArchive) unsigned char ArchiveStorage[sizeof(SetupArchive)];
ArchiveEntry EmptyEntry;

bool DecodeAnsi(const uint8_t* p, size_t n, WStr& out) { return AnsiToWide(p, n, out); }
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

void OpenSetupArchive() {
    // The directory of the running program, its base name, and ".exe",
    // whatever extension the running file has.
    WStr path = ArchivePathFor(GetProgramFilePath());
    ArchiveCheck check = ArchiveCheck::Truncated;
    RunError err = ArchiveFile.OpenRead(path, kSource);
    if (err.ok()) {
        Archive = new (ArchiveStorage) SetupArchive(ArchiveFile, DecodeAnsi, WStr(kSource), Header);
        err = Archive->Open(ArchiveOffset, check);
    }
    if (err.failed()) ReportUntrappedError(err);
    if (check != ArchiveCheck::Ok) {
        ShowMsg(Texts::SetupDamaged, Msg::Warning);
        EndProgram();
    }
}

ArchiveEntry& Entries(int32_t i) { return Archive ? Archive->Entries(i) : EmptyEntry; }

RunError ReadArchiveEntry(int32_t i) {
    if (!Archive) return RunError::Make(ErrNo::IndexOutOfRange, Texts::ErrIndexOutOfRange, kSource);
    return Archive->ReadArchiveEntry(i);
}

RunError CloseSetupArchive() { return ArchiveFile.Close(kSource); }
