// libFuzzer target: the archive reader must refuse or read any bytes without
// reading outside them or allocating from an unchecked length, an archive it
// opens must hold every record it promises, and the checksum trailer behind
// the last record is read only where the bytes are.
#include <stddef.h>
#include <stdint.h>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveTrailer.h"
#include "archive/Windows1252.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryByteSource src(data, size);
    ArchiveReader reader(src, DecodeWindows1252, WStr(L"fuzz"));
    ArchiveHeader header;
    ArchiveCheck check;
    RunError err = reader.Open(0, header, check);
    if (err.failed() || check != ArchiveCheck::Ok) return 0;
    ArchiveEntry entry;
    for (int32_t i = 1; i <= header.FileCount; ++i) {
        const uint64_t start = reader.Position();
        if (reader.ReadEntry(entry).failed()) __builtin_trap();
        // Each record lies inside the bytes, behind the one before.
        if (reader.Position() <= start || reader.Position() > size) __builtin_trap();
    }
    const uint64_t end = reader.Position();
    TrailerCheck verdict = TrailerCheck::Absent;
    ArchiveTrailer trailer;
    if (CheckArchiveTrailer(src, 0, end, WStr(L"fuzz"), verdict, trailer).failed()) __builtin_trap();
    // A trailer that was found lies whole inside the bytes, behind the records.
    const bool found = verdict == TrailerCheck::Ok || verdict == TrailerCheck::ChecksumDiffers ||
                       verdict == TrailerCheck::LengthDiffers;
    if (found && (trailer.FoundAt < end || trailer.FoundAt > size || size - trailer.FoundAt < TrailerSize))
        __builtin_trap();
    if ((verdict == TrailerCheck::Ok || verdict == TrailerCheck::ChecksumDiffers) &&
        (trailer.FoundAt != end || trailer.ArchiveLength != end))
        __builtin_trap();
    if (verdict == TrailerCheck::Truncated && size - end >= TrailerSize) __builtin_trap();
    return 0;
}
