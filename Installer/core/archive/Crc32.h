// The CRC-32 of the checksum trailer.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Continues `crc` (0 for the first bytes) over n bytes, as zlib's crc32
// (polynomial 0xEDB88320, reflected); n stays below 2 GiB. Each program
// brings its own: the Windows programs take the system's (ntdll's
// RtlComputeCrc32, win32/archive/SystemCrc32.cpp), which costs the stub no
// code of its own; the host programs the Crc32 tables below.
uint32_t ContinueCrc32(uint32_t crc, const uint8_t* p, size_t n);

// CRC-32 as above, eight bytes at a time. The 8 KB of tables are built by
// the constructor rather than stored.
class Crc32 {
public:
    Crc32();
    // Continues `crc` (0 for the first bytes) over n bytes, as zlib's crc32.
    uint32_t Update(uint32_t crc, const uint8_t* p, size_t n) const;

private:
    uint32_t table_[8][256];
};
