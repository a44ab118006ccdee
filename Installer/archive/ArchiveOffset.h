// Where the setup archive begins in the setup executable. The stub occupies
// every byte before it (the build pads it with zeros); the assembler appends
// the archive right here. The build script reads the number from the define
// below, so keep it a plain decimal literal.
#pragma once

#define QVA_ARCHIVE_OFFSET 86016

constexpr unsigned long ArchiveOffset = QVA_ARCHIVE_OFFSET;
