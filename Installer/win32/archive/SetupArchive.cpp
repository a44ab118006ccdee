#include "SetupArchive.h"

#include "common/Texts.h"
#include "archive/ArchiveOffset.h"
#include "archive/Windows1252.h"

// The assembler stores the archive's texts in Windows-1252, so they read the
// same on every system, whatever its own ANSI code page.
SetupArchive::SetupArchive() : reader_(file_, DecodeWindows1252, Texts::SourceArchive) {}

RunError SetupArchive::OpenSetupArchive(const WStr& path, SetupCheck& check) {
    check = SetupCheck();
    RunError err = file_.OpenRead(path, Texts::SourceArchive);
    if (err.ok()) err = reader_.Open(ArchiveOffset, header_, check.Structure);
    if (err.failed() || check.Structure != ArchiveCheck::Ok) return err;
    // A flipped byte that leaves every count intact (a bad download, a bad
    // disk sector) shows only in the checksum; checked here, before the
    // window, rather than found when its entry is inflated halfway through
    // the installation.
    ArchiveTrailer trailer;
    return CheckArchiveTrailer(file_, ArchiveOffset, reader_.WalkEnd(), Texts::SourceArchive, check.Trailer,
                               trailer);
}

RunError SetupArchive::ReadArchiveEntry(int32_t i, ArchiveEntry& entry) {
    if (i < 1 || i > header_.FileCount)
        return RunError::Make(ErrNo::IndexOutOfRange, Texts::ErrIndexOutOfRange, Texts::SourceArchive);
    entry.Clear();
    return reader_.ReadEntry(entry);
}

RunError SetupArchive::CloseArchive() { return file_.Close(Texts::SourceArchive); }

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
