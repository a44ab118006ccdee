// The setup archive of the running program: its header, its entry table and
// the open file, owned here from start-up until the end of the program.
#pragma once

#include <stdint.h>

#include "../common/RunError.h"
#include "ArchiveFormat.h"

// The archive header, read once at start-up.
extern ArchiveHeader Header;

// Opens the program's own file (its directory, its base name, ".exe") and
// reads and checks the header. A damaged archive shows "Dieses Setup ist
// beschädigt!" and ends the program; other failures are reported as an
// untrapped error. Returns only when the archive is usable.
void OpenSetupArchive();

// Reads the record at the archive's current position into Entries(i),
// 1-based. Index outside 1..FileCount: error 9, nothing read.
RunError ReadArchiveEntry(int32_t i);

// Entries(i), 1 <= i <= Header.FileCount.
ArchiveEntry& Entries(int32_t i);

RunError CloseSetupArchive();

// Path of the file that OpenSetupArchive opens for a program at `exePath`:
// the same directory and base name with the extension ".exe".
WStr ArchivePathFor(const WStr& exePath);
