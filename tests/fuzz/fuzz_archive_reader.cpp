// libFuzzer target: the archive reader must refuse or read any bytes without
// reading outside them or allocating from an unchecked length.
#include <stddef.h>
#include <stdint.h>

#include "archive/ArchiveFormat.h"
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
        // An opened archive promises that every record is there.
        if (reader.ReadEntry(entry).failed()) __builtin_trap();
    }
    return 0;
}
