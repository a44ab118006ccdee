// The checksum trailer behind the last entry, the mark that announces it,
// and the CRC-32 that fills it. Its layout and why it is there: the format
// comment above the reader (ArchiveFormat.h).
//
// Where the trailer is looked for: its magic is searched for in every byte
// from a trailer's length before the walk's end (ArchiveReader::WalkEnd) to
// the end of the file. That range normally holds the trailer alone, or the
// trailer and the certificate table that signing appends. The trailer
// belongs exactly at the walk's end; a magic anywhere else means that a
// damaged count (a lowered FileCount, a longer data field) moved the walk's
// end away from it, or that bytes were put around it, and the setup is
// refused. A setup that the assembler marked as carrying a trailer (in the
// program's header, inside what the whole-setup CRC covers) is damaged when
// none is found; an unmarked setup without one installs as ever.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "archive/ArchiveFormat.h"
#include "archive/SetupHeader.h"

// The magic's first seven bytes; the eighth is the version.
constexpr uint8_t TrailerMagic[7] = {0xFF, 0xFF, 'Q', 'V', 'C', 'R', 'C'};
// Version '1': the CRC covers the archive, from ArchiveOffset to the trailer.
// Version '2': the CRC covers every byte in front of the trailer, the program
// and its padding included, but for the two fields of the PE header that
// signing rewrites (its checksum and the certificate table's entry), which
// count as zeros.
constexpr uint8_t TrailerVersionArchive = '1';
constexpr uint8_t TrailerVersionWhole = '2';
constexpr size_t TrailerSize = 20;
// The CRC is computed over the source in blocks of this size: large reads
// keep the check fast on a slow file system (and under emulation).
constexpr size_t ChecksumBlockSize = 1u << 20;

struct ArchiveTrailer {
    uint8_t Version = TrailerVersionWhole;
    uint64_t ArchiveLength = 0;
    uint32_t Crc32 = 0;
    uint64_t FoundAt = 0;  // where it was read (not one of its fields)
};

// What the bytes behind the last record say.
enum class TrailerCheck {
    Absent,           // no trailer in an unmarked setup: a setup without a checksum
    Ok,               // the trailer's length fits (and, once checked, its CRC)
    LengthDiffers,    // the trailer covers another length than the records,
                      // or lies elsewhere than behind the last record, or
                      // there is a second one
    ChecksumDiffers,  // the covered bytes do not give the recorded CRC
    Truncated,        // the file ends inside the trailer
    Missing,          // the setup is marked, but no version-2 trailer is
                      // where the records end
    UnknownVersion,   // a trailer of a version this reader does not know
};

// The trailer's 20 bytes for `trailer` (FoundAt is not stored).
void StoreArchiveTrailer(const ArchiveTrailer& trailer, uint8_t out[TrailerSize]);

// Looks for the trailer of the archive [start, end), `end` being where the
// structural walk ended, without computing the CRC: any TrailerCheck but
// ChecksumDiffers. A RunError reports a failure of the source itself.
RunError ReadArchiveTrailer(ByteSource& src, uint64_t start, uint64_t end, TrailerCheck& check,
                            ArchiveTrailer& trailer);

// Looks for the trailer as ReadArchiveTrailer does and, when there is one
// whose length fits, computes the CRC-32 that its version covers and
// compares: any TrailerCheck.
RunError CheckArchiveTrailer(ByteSource& src, uint64_t start, uint64_t end, const WStr& errorSource,
                             TrailerCheck& check, ArchiveTrailer& trailer);

// The CRC-32 of `length` bytes at `pos`, read in ChecksumBlockSize blocks.
RunError ComputeCrc32(ByteSource& src, uint64_t pos, uint64_t length, const WStr& errorSource, uint32_t& crc);
// The CRC-32 that a version-2 trailer at `end` records: of [0, end), the
// fields that signing rewrites read as zeros.
RunError ComputeSetupCrc32(ByteSource& src, uint64_t end, const WStr& errorSource, uint32_t& crc);
