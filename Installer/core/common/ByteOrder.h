// Little-endian loads and stores: the byte order of the setup archive, its
// trailer and the PE format, whatever the machine's.
#pragma once

#include <stdint.h>

inline uint16_t LoadLE16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Always inlined, where it compiles to one 32-bit load: optimising for size,
// the compiler would rather call it, and a call for each word halved the
// speed of the trailer's CRC loop (bench/checksum-bench.md).
inline __attribute__((always_inline)) uint32_t LoadLE32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
