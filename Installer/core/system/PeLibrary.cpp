#include "PeLibrary.h"

#include <string.h>

#include "common/ByteOrder.h"
#include "common/PeHeader.h"

namespace {
// The file offset of the relative address `rva`: where the section whose
// bytes in the file hold it puts it; 0 when none does.
//   section table   behind the optional header, its count (uint16) at 6 of
//                   the PE header; 40 bytes a section: its relative address
//                   (uint32) at 12, its bytes in the file (uint32) at 16 and
//                   where they begin (uint32) at 20
size_t FileOffsetOf(const uint8_t* image, size_t size, size_t pe, uint32_t rva) {
    const unsigned count = LoadLE16(image + pe + 6);
    size_t at = pe + PeOptionalHeaderAt + LoadLE16(image + pe + PeOptionalSizeAt);
    for (unsigned i = 0; i < count && at <= size && size - at >= 40; ++i, at += 40) {
        const uint32_t start = LoadLE32(image + at + 12);
        if (rva >= start && rva - start < LoadLE32(image + at + 16)) {
            const size_t offset = (size_t)LoadLE32(image + at + 20) + (rva - start);
            return offset < size ? offset : 0;
        }
    }
    return 0;
}

// The import table: 20 bytes an entry, the name's relative address at 12;
// the delay-import table: 32 bytes an entry, the name's at 4. Each ends
// with an entry without a name.
struct ImportTable {
    uint8_t directory, entrySize, nameAt;
};
constexpr ImportTable kImportTables[] = {{1, 20, 12}, {13, 32, 4}};
constexpr size_t kLongestName = 260;
}  // namespace

void AppendImportNames(const uint8_t* image, size_t size, Bytes& names) {
    if (!IsLibraryWithExports(image, size)) return;
    const uint32_t pe = LoadLE32(image + PeHeaderPointerAt);
    for (const ImportTable& table : kImportTables) {
        const size_t directory = PeDirectoryAt(image + pe, size - pe, table.directory);
        if (!directory) continue;
        for (size_t at = FileOffsetOf(image, size, pe, LoadLE32(image + pe + directory));
             at && size - at >= table.entrySize; at += table.entrySize) {
            const uint32_t nameRva = LoadLE32(image + at + table.nameAt);
            if (!nameRva) break;
            const size_t name = FileOffsetOf(image, size, pe, nameRva);
            if (!name) continue;
            size_t n = 0;
            while (name + n < size && image[name + n] && n < kLongestName) ++n;
            const size_t end = names.size();
            if (!names.Resize(end + n + 1)) FatalOutOfMemory();
            memcpy(names.data() + end, image + name, n);
            names.data()[end + n] = 0;
        }
    }
}

bool IsLibraryWithExports(const uint8_t* image, size_t size) {
    if (size < DosHeaderSize || image[0] != 'M' || image[1] != 'Z') return false;
    const uint32_t pe = LoadLE32(image + PeHeaderPointerAt);
    if (pe > size) return false;
    const size_t exports = PeDirectoryAt(image + pe, size - pe, PeExportDirectory);
    return exports && LoadLE32(image + pe + exports) != 0;
}
