#include "PeLibrary.h"

#include "common/ByteOrder.h"
#include "common/PeHeader.h"

bool IsLibraryWithExports(const uint8_t* image, size_t size) {
    if (size < DosHeaderSize || image[0] != 'M' || image[1] != 'Z') return false;
    const uint32_t pe = LoadLE32(image + PeHeaderPointerAt);
    if (pe > size) return false;
    const size_t exports = PeDirectoryAt(image + pe, size - pe, PeExportDirectory);
    return exports && LoadLE32(image + pe + exports) != 0;
}
