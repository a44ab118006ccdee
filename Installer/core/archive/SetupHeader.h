// What the setup program's own header tells: the mark the assembler puts
// into every setup it gives a whole-setup checksum trailer, and where the
// two fields lie that signing rewrites (the trailer's CRC reads them as
// zeros, ArchiveTrailer.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/ByteSource.h"
#include "common/RunError.h"

// The mark: eight bytes in reserved words of the program's DOS header, which
// no loader reads. The assembler writes it into every setup that it gives a
// version-2 trailer.
constexpr uint64_t SetupMarkAt = 0x28;
constexpr uint8_t SetupMark[8] = {'Q', 'V', 'C', 'R', 'C', '2', 0xFF, 0xFF};
// What the program's header tells about the setup: the mark, and where the
// fields lie that signing rewrites (0: no such field, the header is no PE32
// program's, or it does not lie inside the first SetupHeaderLimit bytes,
// where every real one lies).
constexpr uint32_t SetupHeaderLimit = 4096;
struct SetupHeader {
    bool Marked = false;
    uint32_t ChecksumAt = 0;          // 4 bytes
    uint32_t CertificateEntryAt = 0;  // 8 bytes: the table's file offset and size
    uint32_t CertificateTable = 0;
    uint32_t CertificateSize = 0;
};

// Reads the program's header at the start of `src`. A source too short for
// one, or one that is no PE32 program, gives an unmarked header without
// fields; only a failing read is an error: false, with `err` set.
bool ReadSetupHeader(ByteSource& src, SetupHeader& header, RunError& err);

// The fields that signing rewrites, set to zero in `block`, the file's
// first n bytes (at least SetupHeaderLimit, or the whole file): how the
// version-2 CRC sees them.
void ClearSignedFields(const SetupHeader& header, uint8_t* block, size_t n);

// The end of the setup's own bytes: where the certificate table begins when
// the PE header records one that ends exactly at the file's end, as signing
// writes it; otherwise the file's end.
RunError FindSetupDataEnd(ByteSource& src, uint64_t& dataEnd);
