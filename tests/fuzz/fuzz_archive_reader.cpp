// libFuzzer target: the archive reader must refuse or read any bytes without
// reading outside them or allocating from an unchecked length, an archive it
// opens must hold every record it promises, and the checksum trailer behind
// the last record is read only where the bytes are, and judged as its format
// says: by the mark, its place, its version and its CRC.
//
// An input that begins with "MZ" is a whole setup in small: a program of
// ProgramSize bytes (its header, with the mark and the fields signing
// rewrites) and the archive behind it; any other input is an archive alone.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveTrailer.h"
#include "archive/Windows1252.h"
#include "common/PeHeader.h"

namespace {

constexpr uint64_t ProgramSize = 0x200;

// Bit by bit, apart from the reader's table-driven CRC.
uint32_t PlainCrc32(uint32_t crc, const uint8_t* p, size_t n) {
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// What a version-2 trailer at `end` must record: the bytes in front of it,
// the fields the header names as signed read as zeros.
uint32_t WholeCrc(const uint8_t* data, uint64_t end, const SetupHeader& header) {
    uint32_t crc = 0;
    uint64_t pos = 0;
    const uint64_t fields[2][2] = {{header.ChecksumAt, 4}, {header.CertificateEntryAt, 8}};
    static const uint8_t zeros[8] = {};
    for (const auto& f : fields) {
        if (!header.ChecksumAt || f[0] + f[1] > end) continue;
        crc = PlainCrc32(crc, data + pos, f[0] - pos);
        crc = PlainCrc32(crc, zeros, f[1]);
        pos = f[0] + f[1];
    }
    return PlainCrc32(crc, data + pos, end - pos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint64_t start = size >= 2 && data[0] == 'M' && data[1] == 'Z' ? ProgramSize : 0;
    MemoryByteSource src(data, size);
    ArchiveReader reader(src, DecodeWindows1252, "fuzz");
    ArchiveHeader header;
    ArchiveCheck check;
    RunError err = reader.Open(start, header, check);
    if (err.failed() || check != ArchiveCheck::Ok) return 0;
    ArchiveEntry entry;
    for (int32_t i = 1; i <= header.FileCount; ++i) {
        const uint64_t at = reader.Position();
        if (reader.ReadEntry(entry).failed()) __builtin_trap();
        // Each record lies inside the bytes, behind the one before.
        if (reader.Position() <= at || reader.Position() > size) __builtin_trap();
    }
    const uint64_t end = reader.Position();
    SetupHeader setup;
    RunError headerErr;
    if (!ReadSetupHeader(src, setup, headerErr)) __builtin_trap();
    // The mark lies in the DOS header's reserved words: a file shorter than a
    // DOS header has none, whatever its bytes at the mark's place.
    const bool marked = size >= DosHeaderSize && memcmp(data + SetupMarkAt, SetupMark, 8) == 0;
    if (setup.Marked != marked) __builtin_trap();
    TrailerCheck verdict = TrailerCheck::Absent;
    ArchiveTrailer trailer;
    if (CheckArchiveTrailer(src, start, end, WStr(L"fuzz"), verdict, trailer).failed()) __builtin_trap();
    const bool whole = size - end >= TrailerSize;
    switch (verdict) {
        case TrailerCheck::Absent:  // nothing is promised
            if (marked) __builtin_trap();
            break;
        case TrailerCheck::Missing:  // only a marked setup misses its trailer
            if (!marked) __builtin_trap();
            break;
        case TrailerCheck::Truncated:  // its magic at the walk's end, its rest cut off
            if (trailer.FoundAt != end || whole || memcmp(data + end, TrailerMagic, sizeof TrailerMagic) != 0)
                __builtin_trap();
            break;
        case TrailerCheck::LengthDiffers:  // a magic from a trailer's length before the walk's end on
            if (trailer.FoundAt < start || trailer.FoundAt + TrailerSize < end ||
                size - trailer.FoundAt < sizeof TrailerMagic)
                __builtin_trap();
            break;
        case TrailerCheck::UnknownVersion:
            if (trailer.FoundAt != end || !whole || trailer.Version == TrailerVersionArchive ||
                trailer.Version == TrailerVersionWhole)
                __builtin_trap();
            break;
        case TrailerCheck::Ok:
        case TrailerCheck::ChecksumDiffers: {
            // Whole, at the walk's end, of the length walked and a version
            // known, version 2 in a marked setup; its CRC as recomputed.
            if (trailer.FoundAt != end || !whole || trailer.ArchiveLength != end - start) __builtin_trap();
            if (trailer.Version != TrailerVersionWhole && (marked || trailer.Version != TrailerVersionArchive))
                __builtin_trap();
            const uint32_t crc = trailer.Version == TrailerVersionWhole ? WholeCrc(data, end, setup)
                                                                         : PlainCrc32(0, data + start, end - start);
            if ((crc == trailer.Crc32) != (verdict == TrailerCheck::Ok)) __builtin_trap();
            break;
        }
    }
    return 0;
}
