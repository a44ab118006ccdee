// Where the setup archive begins in the setup executable: byte 44,032, where
// the archive format puts it. The stub occupies every byte before it (the
// build pads it with zeros and fails when the stub grows past it); the
// assembler appends the archive right here. The build script reads the
// number from the define below, so keep it a plain decimal literal.
#pragma once

#define QVA_ARCHIVE_OFFSET 44032

constexpr unsigned long ArchiveOffset = QVA_ARCHIVE_OFFSET;
