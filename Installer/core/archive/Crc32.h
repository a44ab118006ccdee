// The CRC-32 of the checksum trailer.
#pragma once

#include <stddef.h>
#include <stdint.h>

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
