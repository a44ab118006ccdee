// Helpers for building archive bytes by hand in tests: an independent
// writer, so a fault in the reader cannot hide behind the same fault here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Str.h"

namespace testbytes {

using Buf = std::vector<uint8_t>;

inline void U8(Buf& b, uint8_t v) { b.push_back(v); }
inline void U16(Buf& b, uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); }
inline void U32(Buf& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
// Overwrites the four bytes at `at`.
inline void PutU32(Buf& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Field(Buf& b, const Buf& content) {
    if (content.size() >= 0xFFFF) {
        U16(b, 0xFFFF);
        U32(b, (uint32_t)content.size());
    } else {
        U16(b, (uint16_t)content.size());
    }
    b.insert(b.end(), content.begin(), content.end());
}
inline Buf Of(const std::string& s) { return Buf(s.begin(), s.end()); }

inline Buf Header(const std::string& title, const std::string& path, int32_t count,
                  const std::string& magic = "QVA") {
    Buf b(magic.begin(), magic.end());
    Field(b, Of(title));
    Field(b, Of(path));
    U32(b, (uint32_t)count);
    return b;
}

inline void Entry(Buf& b, const std::string& name, int32_t size, uint8_t toSystem, const Buf& data) {
    Field(b, Of(name));
    U32(b, (uint32_t)size);
    U8(b, toSystem);
    Field(b, data);
}

// CRC-32 bit by bit (reflected, polynomial 0xEDB88320): slow, and shares
// nothing with the installer's table-driven one.
inline uint32_t BitwiseCrc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// A program's first `size` bytes as far as the setup's readers look at
// them: the DOS header pointing at a PE header at 0x80, the machine, a PE32
// optional header with its sixteen data directories (where signing records
// its certificate table); zeros elsewhere. A `size` too small for all of it
// cuts the header short.
constexpr size_t FakePeAt = 0x80;
// The two fields of its optional header that signing rewrites.
constexpr size_t FakeChecksumAt = FakePeAt + 24 + 64, FakeCertificateEntryAt = FakePeAt + 24 + 128;
inline Buf FakeProgram(size_t size, uint16_t machine = 0x14C, uint16_t optionalMagic = 0x10B) {
    Buf b(size > 0x200 ? size : 0x200, 0);
    b[0] = 'M';
    b[1] = 'Z';
    b[0x3C] = FakePeAt;  // e_lfanew
    b[FakePeAt] = 'P';
    b[FakePeAt + 1] = 'E';
    b[FakePeAt + 4] = machine & 0xFF;
    b[FakePeAt + 5] = machine >> 8;
    b[FakePeAt + 20] = 0xE0;  // SizeOfOptionalHeader
    b[FakePeAt + 24] = optionalMagic & 0xFF;
    b[FakePeAt + 25] = optionalMagic >> 8;
    b[FakePeAt + 24 + 92] = 16;  // NumberOfRvaAndSizes
    b.resize(size);
    return b;
}

// The checksum trailer as its layout describes it: the magic with its
// version byte ('1' covers the archive alone, '2' the whole setup), the
// covered length as uint64 and the CRC-32.
inline Buf TrailerBytes(uint64_t length, uint32_t crc, uint8_t version) {
    Buf b = {0xFF, 0xFF, 'Q', 'V', 'C', 'R', 'C', version};
    U32(b, static_cast<uint32_t>(length));
    U32(b, static_cast<uint32_t>(length >> 32));
    U32(b, crc);
    return b;
}

// The mark in the program's DOS header that says a version-2 trailer
// follows, and where it goes.
constexpr size_t MarkAt = 0x28;
inline const Buf& Mark() {
    static const Buf mark = {'Q', 'V', 'C', 'R', 'C', '2', 0xFF, 0xFF};
    return mark;
}
// `program` as a setup with a version-2 trailer carries it.
inline Buf Marked(Buf program) {
    std::copy(Mark().begin(), Mark().end(), program.begin() + MarkAt);
    return program;
}

inline std::wstring W(const WStr& s) { return std::wstring(s.c_str(), s.size()); }
inline std::vector<uint8_t> V(const Bytes& b) { return std::vector<uint8_t>(b.data(), b.data() + b.size()); }

}  // namespace testbytes
