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
#include "archive/ArchiveTrailer.h"
#include "install/RunRoles.h"

// What opening a setup found: the structure of its records and, when they
// are sound, the verdict of its checksum trailer.
struct SetupCheck {
    ArchiveCheck Structure = ArchiveCheck::Truncated;
    TrailerCheck Trailer = TrailerCheck::Absent;

    // Sound records, and a trailer that agrees with them or none at all (a
    // setup made without one installs as ever).
    bool Usable() const {
        return Structure == ArchiveCheck::Ok && (Trailer == TrailerCheck::Absent || Trailer == TrailerCheck::Ok);
    }
};

class SetupArchive final : public RunArchive {
public:
    SetupArchive();
    SetupArchive(const SetupArchive&) = delete;
    SetupArchive& operator=(const SetupArchive&) = delete;

    // Opens the file at `path` for reading, reads the header at
    // ArchiveOffset, checks the whole archive's structure and, when the
    // archive carries a checksum trailer, reads every byte of it once to
    // compare its CRC-32. `check` tells whether the archive is usable; the
    // RunError reports a file that cannot be opened or read. Reacting to
    // either is the caller's business.
    RunError OpenSetupArchive(const WStr& path, SetupCheck& check);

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

private:
    BinaryFile file_;
    ArchiveReader reader_;
    ArchiveHeader header_;
};

// The file that a program at `exePath` opens as its setup archive: the same
// directory and base name with the extension ".exe", whatever extension the
// running file has.
WStr ArchivePathFor(const WStr& exePath);
