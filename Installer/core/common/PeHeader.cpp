/*
 * Locates fields in a PE header held in memory, each check reading only within the n bytes given,
 * so truncated or foreign bytes yield 0.
 */
#include "PeHeader.h"

#include <string.h>

#include "common/ByteOrder.h"

bool IsPeHeader(const uint8_t* pe, size_t n) { return n >= PeOptionalHeaderAt && memcmp(pe, "PE\0\0", 4) == 0; }

uint16_t PeOptionalMagic(const uint8_t* pe, size_t n) {
    return IsPeHeader(pe, n) && n >= PeOptionalHeaderAt + 2 ? LoadLE16(pe + PeOptionalHeaderAt) : 0;
}

size_t PeDirectoryAt(const uint8_t* pe, size_t n, unsigned index) {
    const uint16_t magic = PeOptionalMagic(pe, n);
    size_t at;  // the number of data directories, then the one asked for
    if (magic == Pe32Magic) at = PeOptionalHeaderAt + 92;
    else if (magic == Pe32PlusMagic) at = PeOptionalHeaderAt + 108;
    else return 0;
    // Index 4 of a PE32 header: 116 + 4 + 32 = 152, so n must reach 160.
    if (n < at + 4 || index >= LoadLE32(pe + at)) return 0;
    at += 4 + 8 * index;
    return n >= at + 8 ? at : 0;
}
