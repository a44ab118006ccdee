#include "Crc32.h"

#include "common/ByteOrder.h"

// table_[k][n] is the CRC register after byte n followed by k zero bytes, so
// that eight bytes fold into the register with eight look-ups.
Crc32::Crc32() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        table_[0][n] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t c = table_[k - 1][n];
            table_[k][n] = (c >> 8) ^ table_[0][c & 0xFF];
        }
}

uint32_t Crc32::Update(uint32_t crc, const uint8_t* p, size_t n) const {
    uint32_t c = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        const uint32_t lo = LoadLE32(p) ^ c, hi = LoadLE32(p + 4);
        c = table_[7][lo & 0xFF] ^ table_[6][(lo >> 8) & 0xFF] ^ table_[5][(lo >> 16) & 0xFF] ^ table_[4][lo >> 24] ^
            table_[3][hi & 0xFF] ^ table_[2][(hi >> 8) & 0xFF] ^ table_[1][(hi >> 16) & 0xFF] ^ table_[0][hi >> 24];
    }
    for (; n; ++p, --n) c = (c >> 8) ^ table_[0][(c ^ *p) & 0xFF];
    return ~c;
}

#if !defined(_WIN32)
// The host programs' CRC (the Windows programs', win32/archive/SystemCrc32.cpp).
uint32_t ContinueCrc32(uint32_t crc, const uint8_t* p, size_t n) {
    static const Crc32 tables;
    return tables.Update(crc, p, n);
}
#endif
