// The optional checksum trailer behind the last entry, and the CRC-32 that
// fills it. Its layout and why it is there: the format comment above the
// reader (ArchiveFormat.h).
//
// The trailer is looked for where the structural walk ends
// (ArchiveReader::WalkEnd). No bytes there, or bytes that do not begin like
// the magic, mean no trailer; bytes that begin like it but end before its 20
// bytes mean a setup cut short. A damaged count (a lowered FileCount, a
// shortened field) can end the walk early, in front of the trailer; so when
// there is none at the walk's end, the end of the setup's own bytes is looked
// at as well: the end of the file, or, in a signed setup, the start of the
// certificate table (the PE header's certificate-table entry gives it;
// signing aligns it to 8 bytes with up to 7 zero bytes). A trailer there
// belongs to another walk than this one: the setup is damaged.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ArchiveFormat.h"

constexpr uint8_t TrailerMagic[8] = {0xFF, 0xFF, 'Q', 'V', 'C', 'R', 'C', '1'};
constexpr size_t TrailerSize = 20;
// The CRC is computed over the source in blocks of this size: large reads
// keep the check fast on a slow file system (and under emulation).
constexpr size_t ChecksumBlockSize = 1u << 20;

struct ArchiveTrailer {
    uint64_t ArchiveLength = 0;
    uint32_t Crc32 = 0;
    uint64_t FoundAt = 0;  // where it was read (not one of its fields)
};

// What the bytes behind the last record say.
enum class TrailerCheck {
    Absent,           // no trailer: a setup without a checksum
    Ok,               // the trailer's length fits (and, once checked, its CRC)
    LengthDiffers,    // the trailer covers another length than the records,
                      // or lies elsewhere than behind the last record
    ChecksumDiffers,  // the archive's bytes do not give the recorded CRC
    Truncated,        // the file ends inside the trailer
};

// The trailer's 20 bytes for `trailer` (FoundAt is not stored).
void StoreArchiveTrailer(const ArchiveTrailer& trailer, uint8_t out[TrailerSize]);

// Looks for the trailer of the archive [start, end), `end` being where the
// structural walk ended, without computing the CRC: Absent, Truncated,
// LengthDiffers or Ok. A RunError reports a failure of the source itself.
RunError ReadArchiveTrailer(ByteSource& src, uint64_t start, uint64_t end, TrailerCheck& check,
                            ArchiveTrailer& trailer);

// The end of the setup's own bytes: where the certificate table begins when
// the PE header records one inside the file, otherwise the file's end.
RunError FindSetupDataEnd(ByteSource& src, uint64_t& dataEnd);

// Looks for the trailer as ReadArchiveTrailer does and, when there is one
// whose length fits, computes the CRC-32 of [start, end) and compares: any
// TrailerCheck.
RunError CheckArchiveTrailer(ByteSource& src, uint64_t start, uint64_t end, const WStr& errorSource,
                             TrailerCheck& check, ArchiveTrailer& trailer);

// CRC-32 (polynomial 0xEDB88320, reflected, as zlib computes it), eight
// bytes at a time. The 8 KB of tables are built by the constructor rather
// than stored, so that they cost the program file no bytes.
class Crc32 {
public:
    Crc32();
    // Continues `crc` (0 for the first bytes) over n bytes, as zlib's crc32.
    uint32_t Update(uint32_t crc, const uint8_t* p, size_t n) const;

private:
    uint32_t table_[8][256];
};

// The CRC-32 of `length` bytes at `pos`, read in ChecksumBlockSize blocks.
RunError ComputeCrc32(ByteSource& src, uint64_t pos, uint64_t length, const WStr& errorSource, uint32_t& crc);
