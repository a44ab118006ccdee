// The setup archive of the running program: the program's own
// file, opened at start-up, the header read from it, and the place of the
// next entry. The installation owns it until the end of the program; the
// entry point opens it, the window shows the header and the installation
// run reads the entries.
#pragma once

#include <stdint.h>

#include "common/RunError.h"
#include "common/Str.h"
#include "system/BinaryFile.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveOffset.h"
#include "archive/ArchiveTrailer.h"
#include "install/RunRoles.h"
#include "system/Win32Handles.h"

class SetupArchive final : public RunArchive {
public:
    SetupArchive();
    SetupArchive(const SetupArchive&) = delete;
    SetupArchive& operator=(const SetupArchive&) = delete;

    // Opens the file at `path` for reading, reads the header at
    // ArchiveOffset and checks the whole archive's structure (`structure`);
    // the RunError reports a file that cannot be opened or read. Reacting to
    // either is the caller's business. With the records sound, the check of
    // the checksum trailer begins on a thread of its own, which reads every
    // byte once: a large setup shows its window without waiting for it.
    RunError OpenSetupArchive(const WStr& path, ArchiveCheck& structure);
    // Waits for that check: true when the trailer agrees with the setup, or
    // there is none (a setup made without one installs as ever); false when
    // it disagrees or the setup could not be read to its end. No entry is
    // read before it has answered. Trailer() then holds the verdict.
    bool AwaitChecksum();
    TrailerCheck Trailer() const { return trailer_; }

    const ArchiveHeader& Header() const { return header_; }

    // Whether the open file is the running program's own (BinaryFile).
    bool IsThisProgramsFile() const { return file_.IsThisProgramsFile(); }

    // Empties `entry`, then reads the record at the current position into
    // it. An entry number outside 1..FileCount fails with error 9 and reads
    // nothing. The records are read in order, each once: 1, 2, ... FileCount.
    RunError ReadArchiveEntry(int32_t i, ArchiveEntry& entry) override;
    int32_t FileCount() override { return header_.FileCount; }

    // Passes over the record at the current position without reading it, so
    // that the next ReadArchiveEntry reads the record behind it.
    RunError PassOverArchiveEntry() override { return reader_.SkipEntry(); }

    // Closes the file; the header stays readable.
    RunError CloseArchive() override;

    // How far the entries have been read, and where the last one ends: bytes
    // from the archive's start.
    uint64_t Consumed() const { return reader_.Position() - ArchiveOffset; }
    uint64_t Length() const { return reader_.WalkEnd() - ArchiveOffset; }

private:
    static DWORD WINAPI CheckTrailer(void* archive);

    BinaryFile file_;
    ArchiveReader reader_;
    ArchiveHeader header_;
    UniqueKernelHandle checker_;  // the thread that checks the trailer
    TrailerCheck trailer_{};
    // The trailer as the check read it. A member, not the thread's local: a
    // local of 8-byte fields would make the thread realign its stack.
    ArchiveTrailer found_;
    bool readToEnd_ = false;  // the check read what it needed
};

// The file that a program at `exePath` opens as its setup archive: the same
// directory and base name with the extension ".exe", whatever extension the
// running file has.
WStr ArchivePathFor(const WStr& exePath);
