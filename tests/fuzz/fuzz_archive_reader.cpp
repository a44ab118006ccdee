// libFuzzer target: the archive reader must refuse or read any bytes without
// reading outside them or allocating from an unchecked length.
#include <stddef.h>
#include <stdint.h>

#include "archive/ArchiveFormat.h"
#include "archive/Windows1252.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryByteSource src(data, size);
    ArchiveHeader header;
    SetupArchive archive(src, DecodeWindows1252, WStr(L"fuzz"), header);
    ArchiveCheck check;
    RunError err = archive.Open(0, check);
    if (err.failed() || check != ArchiveCheck::Ok) return 0;
    for (int32_t i = 1; i <= header.FileCount; ++i) {
        // An opened archive promises that every record is there.
        if (archive.ReadArchiveEntry(i).failed()) __builtin_trap();
        archive.Entries(i).Data.Clear();
    }
    return 0;
}

