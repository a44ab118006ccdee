#include "ArchiveTrailer.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include "../common/Texts.h"

namespace {
uint16_t LoadU16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// Always inlined, where it compiles to one 32-bit load: optimising for size,
// the compiler would rather call it, and a call for each word halved the
// speed of the CRC loop below (bench/checksum-bench.md).
inline __attribute__((always_inline)) uint32_t LoadU32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
void StoreU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

// Reads n bytes at pos; false, with `err` set, when the source fails.
bool ReadBytes(ByteSource& src, uint64_t pos, uint8_t* dst, size_t n, RunError& err) {
    err = src.ReadAt(pos, dst, n);
    return err.ok();
}

size_t AtMost(uint64_t n, size_t limit) { return n < limit ? (size_t)n : limit; }

// The fields of a trailer whose bytes (beginning with the magic) lie at b.
void LoadTrailer(const uint8_t* b, uint64_t at, ArchiveTrailer& trailer) {
    trailer.ArchiveLength = LoadU32(b + 8) | (uint64_t)LoadU32(b + 12) << 32;
    trailer.Crc32 = LoadU32(b + 16);
    trailer.FoundAt = at;
}

// FindSetupDataEnd; false, with `err` set, when the source fails.
bool FindDataEnd(ByteSource& src, uint64_t& dataEnd, RunError& err) {
    dataEnd = src.Size();
    // "PE\0\0", the file header and the PE32 optional header up to and with
    // its fifth data directory, the certificate table (file offset, size).
    uint8_t h[4 + 20 + 128 + 8];
    if (dataEnd < 0x40) return true;
    if (!ReadBytes(src, 0x3C, h, 4, err)) return false;
    const uint32_t pe = LoadU32(h);
    if (pe > dataEnd || dataEnd - pe < sizeof h) return true;
    if (!ReadBytes(src, pe, h, sizeof h, err)) return false;
    const uint8_t* optional = h + 24;
    if (memcmp(h, "PE\0\0", 4) != 0 || LoadU16(optional) != 0x10B || LoadU32(optional + 92) < 5) return true;
    const uint32_t table = LoadU32(optional + 128), tableSize = LoadU32(optional + 132);
    if (table && tableSize && table <= dataEnd) dataEnd = table;
    return true;
}

// ReadArchiveTrailer; false, with `err` set, when the source fails.
bool LookForTrailer(ByteSource& src, uint64_t start, uint64_t end, TrailerCheck& check, ArchiveTrailer& trailer,
                    RunError& err) {
    check = TrailerCheck::Absent;
    const uint64_t size = src.Size();
    if (end < start || end > size) return true;
    uint8_t b[TrailerSize + 7];
    const size_t have = AtMost(size - end, TrailerSize);
    if (have) {
        if (!ReadBytes(src, end, b, have, err)) return false;
        if (memcmp(b, TrailerMagic, AtMost(have, sizeof TrailerMagic)) == 0) {
            if (have < TrailerSize) {
                check = TrailerCheck::Truncated;
            } else {
                LoadTrailer(b, end, trailer);
                check = trailer.ArchiveLength == end - start ? TrailerCheck::Ok : TrailerCheck::LengthDiffers;
            }
            return true;
        }
    }
    // None where the walk ended. One that ends where the setup's own bytes
    // end (with at most 7 zero bytes of alignment behind it) means that the
    // walk ended early, in front of it.
    uint64_t dataEnd = 0;
    if (!FindDataEnd(src, dataEnd, err)) return false;
    if (dataEnd < end) return true;
    const size_t span = AtMost(dataEnd - end, sizeof b);
    const uint64_t from = dataEnd - span;
    if (span < TrailerSize) return true;
    if (!ReadBytes(src, from, b, span, err)) return false;
    for (size_t stop = span; stop >= TrailerSize && span - stop <= 7; --stop) {
        if (memcmp(b + stop - TrailerSize, TrailerMagic, sizeof TrailerMagic) == 0) {
            LoadTrailer(b + stop - TrailerSize, from + stop - TrailerSize, trailer);
            check = TrailerCheck::LengthDiffers;
            break;
        }
        if (b[stop - 1] != 0) break;  // only zeros may follow a trailer
    }
    return true;
}

// ComputeCrc32; false, with `err` set, when memory runs out or the source
// fails.
bool Crc32Over(ByteSource& src, uint64_t pos, uint64_t length, const WStr& errorSource, uint32_t& crc,
               RunError& err) {
    // One allocation for the tables and the block; nothing of it is static.
    void* memory = malloc(sizeof(Crc32) + ChecksumBlockSize);
    if (!memory) {
        // Filled in place: the error's own fields cost the program less code
        // than a RunError made and moved.
        err.Number = ErrNo::OutOfMemory;
        err.Description = Texts::ErrOutOfMemory;
        err.Source = errorSource;
        return false;
    }
    const Crc32* table = new (memory) Crc32();
    uint8_t* block = static_cast<uint8_t*>(memory) + sizeof(Crc32);
    uint32_t c = 0;
    bool read = true;
    while (length) {
        const size_t n = AtMost(length, ChecksumBlockSize);
        if (!(read = ReadBytes(src, pos, block, n, err))) break;
        c = table->Update(c, block, n);
        pos += n;
        length -= n;
    }
    free(memory);
    if (read) crc = c;
    return read;
}
}  // namespace

void StoreArchiveTrailer(const ArchiveTrailer& trailer, uint8_t out[TrailerSize]) {
    memcpy(out, TrailerMagic, sizeof TrailerMagic);
    StoreU32(out + 8, (uint32_t)trailer.ArchiveLength);
    StoreU32(out + 12, (uint32_t)(trailer.ArchiveLength >> 32));
    StoreU32(out + 16, trailer.Crc32);
}

RunError FindSetupDataEnd(ByteSource& src, uint64_t& dataEnd) {
    RunError err;
    FindDataEnd(src, dataEnd, err);
    return err;
}

RunError ReadArchiveTrailer(ByteSource& src, uint64_t start, uint64_t end, TrailerCheck& check,
                            ArchiveTrailer& trailer) {
    RunError err;
    LookForTrailer(src, start, end, check, trailer, err);
    return err;
}

RunError CheckArchiveTrailer(ByteSource& src, uint64_t start, uint64_t end, const WStr& errorSource,
                             TrailerCheck& check, ArchiveTrailer& trailer) {
    RunError err;
    uint32_t crc = 0;
    if (LookForTrailer(src, start, end, check, trailer, err) && check == TrailerCheck::Ok &&
        Crc32Over(src, start, end - start, errorSource, crc, err) && crc != trailer.Crc32)
        check = TrailerCheck::ChecksumDiffers;
    return err;
}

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
        const uint32_t lo = LoadU32(p) ^ c, hi = LoadU32(p + 4);
        c = table_[7][lo & 0xFF] ^ table_[6][(lo >> 8) & 0xFF] ^ table_[5][(lo >> 16) & 0xFF] ^ table_[4][lo >> 24] ^
            table_[3][hi & 0xFF] ^ table_[2][(hi >> 8) & 0xFF] ^ table_[1][(hi >> 16) & 0xFF] ^ table_[0][hi >> 24];
    }
    for (; n; ++p, --n) c = (c >> 8) ^ table_[0][(c ^ *p) & 0xFF];
    return ~c;
}

RunError ComputeCrc32(ByteSource& src, uint64_t pos, uint64_t length, const WStr& errorSource, uint32_t& crc) {
    RunError err;
    Crc32Over(src, pos, length, errorSource, crc, err);
    return err;
}
