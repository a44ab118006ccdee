// libFuzzer target: the archive reader must refuse or read any bytes without
// reading outside them or allocating from an unchecked length, and an archive
// it opens must hold every record it promises.
#include <stddef.h>
#include <stdint.h>

#include "archive/ArchiveFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryByteSource src(data, size);
    ArchiveReader reader(src, DecodeWindows1252, WStr(L"fuzz"));
    ArchiveHeader header;
    ArchiveCheck check;
    RunError err = reader.Open(0, header, check);
    if (err.failed() || check != ArchiveCheck::Ok) return 0;
    for (int32_t i = 1; i <= header.FileCount; ++i) {
        ArchiveEntry entry;
        const uint64_t start = reader.Position();
        if (reader.ReadEntry(entry).failed()) __builtin_trap();
        // Each record lies inside the bytes, behind the one before.
        if (reader.Position() <= start || reader.Position() > size) __builtin_trap();
    }
    return 0;
}
