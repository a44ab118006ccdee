/*
 * Checks raw bytes, without loading them, for the PE headers and a nonzero export directory
 * address. Each field is read little-endian byte by byte, and each read is first checked with
 * Inside, which subtracts so that a large offset cannot wrap.
 */
#include "PeLibrary.h"

namespace {
uint16_t LoadU16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t LoadU32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// True when `n` bytes at `at` lie inside the image.
bool Inside(size_t size, size_t at, size_t n) { return at <= size && n <= size - at; }
}  // namespace

bool IsLibraryWithExports(const uint8_t* image, size_t size) {
    // The first 0x40 bytes must exist so that the offset at 0x3C can be read.
    if (!Inside(size, 0, 0x40) || image[0] != 'M' || image[1] != 'Z') return false;
    const uint32_t pe = LoadU32(image + 0x3C);
    // The signature, the 20-byte file header and the 2-byte magic must all be inside.
    if (!Inside(size, pe, 4 + 20 + 2)) return false;
    if (image[pe] != 'P' || image[pe + 1] != 'E' || image[pe + 2] != 0 || image[pe + 3] != 0) return false;
    const size_t optional = (size_t)pe + 24;
    const uint16_t magic = LoadU16(image + optional);
    size_t count;  // the number of data directories; the export directory follows
    // With a PE32 header at 0x80, the optional header lies at 0x98, the directory count at 0xF4
    // and the export address at 0xF8.
    if (magic == 0x10B) count = optional + 92;
    else if (magic == 0x20B) count = optional + 108;
    else return false;
    if (!Inside(size, count, 4 + 8)) return false;
    // The export size at count + 8 is not read.
    return LoadU32(image + count) != 0 && LoadU32(image + count + 4) != 0;
}
