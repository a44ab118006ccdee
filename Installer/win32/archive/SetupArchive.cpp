#include "SetupArchive.h"

#include "common/Texts.h"
#include "archive/Windows1252.h"

// The assembler stores the archive's texts in Windows-1252, so they read the
// same on every system, whatever its own ANSI code page.
SetupArchive::SetupArchive() : reader_(file_, DecodeWindows1252, Texts::SourceArchive) {}

RunError SetupArchive::OpenSetupArchive(const WStr& path, ArchiveCheck& structure) {
    structure = ArchiveCheck::Truncated;
    RunError err = file_.OpenRead(path, Texts::SourceArchive);
    if (err.ok()) err = reader_.Open(ArchiveOffset, header_, structure);
    if (err.failed() || structure != ArchiveCheck::Ok) return err;
    // A flipped byte that leaves every count intact (a bad download, a bad
    // disk sector) shows only in the checksum, which is read behind the
    // window rather than found when its entry is inflated halfway through
    // the installation. Without a thread it is read here and now.
    checker_.reset(CreateThread(nullptr, 0, CheckTrailer, this, 0, nullptr));
    if (!checker_) CheckTrailer(this);
    return err;
}

// Reads the file through the archive's own file while nothing else reads
// it: the run starts only once it is done.
DWORD WINAPI SetupArchive::CheckTrailer(void* archive) {
    SetupArchive& a = *static_cast<SetupArchive*>(archive);
    a.readToEnd_ = CheckArchiveTrailer(a.file_, ArchiveOffset, a.reader_.WalkEnd(), Texts::SourceArchive,
                                       a.trailer_, a.found_)
                       .ok();
    return 0;
}

bool SetupArchive::AwaitChecksum() {
    // Waits for the thread alone (no message wakes it); the call the
    // registration's wait imports already.
    HANDLE checker = checker_.get();
    if (checker) MsgWaitForMultipleObjects(1, &checker, FALSE, INFINITE, 0);
    return readToEnd_ && (trailer_ == TrailerCheck::Absent || trailer_ == TrailerCheck::Ok);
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
