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

#include "ArchiveFormat.h"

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
// The mark: eight bytes in reserved words of the program's DOS header, which
// no loader reads. The assembler writes it into every setup that it gives a
// version-2 trailer.
constexpr uint64_t SetupMarkAt = 0x28;
constexpr uint8_t SetupMark[8] = {'Q', 'V', 'C', 'R', 'C', '2', 0xFF, 0xFF};
// The CRC is computed over the source in blocks of this size: large reads
// keep the check fast on a slow file system (and under emulation).
constexpr size_t ChecksumBlockSize = 1u << 20;

struct ArchiveTrailer {
    uint8_t Version = TrailerVersionWhole;
    uint64_t ArchiveLength = 0;
    uint32_t Crc32 = 0;
    uint64_t FoundAt = 0;  // where it was read (not one of its fields)
};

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

// Reads the program's header at the start of `src`. A source too short for
// one, or one that is no PE32 program, gives an unmarked header without
// fields; only a failing read is an error.
RunError ReadSetupHeader(ByteSource& src, SetupHeader& header);

// The fields that signing rewrites, set to zero in `block`, the file's
// first n bytes (at least SetupHeaderLimit, or the whole file): how the
// version-2 CRC sees them.
void ClearSignedFields(const SetupHeader& header, uint8_t* block, size_t n);

// Looks for the trailer of the archive [start, end), `end` being where the
// structural walk ended, without computing the CRC: any TrailerCheck but
// ChecksumDiffers. A RunError reports a failure of the source itself.
RunError ReadArchiveTrailer(ByteSource& src, uint64_t start, uint64_t end, TrailerCheck& check,
                            ArchiveTrailer& trailer);

// The end of the setup's own bytes: where the certificate table begins when
// the PE header records one that ends exactly at the file's end, as signing
// writes it; otherwise the file's end.
RunError FindSetupDataEnd(ByteSource& src, uint64_t& dataEnd);

// Looks for the trailer as ReadArchiveTrailer does and, when there is one
// whose length fits, computes the CRC-32 that its version covers and
// compares: any TrailerCheck.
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
// The CRC-32 that a version-2 trailer at `end` records: of [0, end), the
// fields that signing rewrites read as zeros.
RunError ComputeSetupCrc32(ByteSource& src, uint64_t end, const WStr& errorSource, uint32_t& crc);
