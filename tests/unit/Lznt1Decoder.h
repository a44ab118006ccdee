// An LZNT1 decoder of the tests' own, written from the format's description
// and not from the build's encoder (zlib2/lznt1.py), to hold that encoder and
// the stub's library image against. It is stricter than Windows: a stream
// that Windows would read only through its leniency (a chunk short of 4,096
// bytes before the last, which Windows fills up with zeros; bytes behind the
// end mark) fails here, so the encoder cannot come to rely on it.
//
// The format: chunks, each behind a 16-bit little-endian header (bits 0-11
// the chunk's bytes behind the header minus 1, bits 12-14 the signature 3,
// bit 15 set for a compressed chunk), ended by a zero header. A stored chunk
// holds its bytes; a compressed one groups of a flag byte and up to eight
// items, bit i of the flag (from bit 0) set where item i is a 16-bit back
// reference, clear where it is a literal byte. A reference at position p of
// the chunk's output holds (distance - 1) in its high d bits and
// (length - 3) in the low 16 - d, d being 4 for p <= 16 and growing by one
// with each doubling of p - 1 (the bit length of p - 1, at least 4).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace lznt1test {

constexpr size_t kChunk = 4096;

inline int DistanceBits(size_t position) {
    int bits = 0;
    for (size_t v = position - 1; v; v >>= 1) ++bits;
    return bits < 4 ? 4 : bits;
}

// Decodes one compressed chunk body, appending to `out`.
inline bool DecodeChunk(const uint8_t* p, size_t n, std::vector<uint8_t>& out, std::string& why) {
    const size_t start = out.size();
    size_t at = 0;
    while (at < n) {
        const uint8_t flags = p[at++];
        for (int item = 0; item < 8 && at < n; ++item) {
            const size_t position = out.size() - start;
            if (!(flags >> item & 1)) {
                out.push_back(p[at++]);
            } else {
                if (at + 2 > n) return why = "a reference cut off by the chunk's end", false;
                if (position == 0) return why = "a reference as a chunk's first item", false;
                const unsigned word = p[at] | p[at + 1] << 8;
                at += 2;
                const int lengthBits = 16 - DistanceBits(position);
                const size_t length = (word & ((1u << lengthBits) - 1)) + 3;
                const size_t distance = (word >> lengthBits) + 1;
                if (distance > position)
                    return why = "a reference before the chunk's start at " + std::to_string(position), false;
                for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
            }
            if (out.size() - start > kChunk) return why = "a chunk of more than 4,096 bytes", false;
        }
    }
    return true;
}

// The bytes of `stream`; false, with `why`, when it is not well formed.
inline bool Decode(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out, std::string& why) {
    out.clear();
    size_t at = 0;
    bool lastWasShort = false;
    for (;;) {
        if (at + 2 > stream.size()) return why = "no end mark", false;
        const unsigned header = stream[at] | stream[at + 1] << 8;
        at += 2;
        if (header == 0) break;
        if ((header >> 12 & 7) != 3) return why = "a chunk header without the signature 3", false;
        if (lastWasShort) return why = "a chunk of fewer than 4,096 bytes before the last", false;
        const size_t size = (header & 0xFFF) + 1;
        if (at + size > stream.size()) return why = "a chunk cut off by the stream's end", false;
        const size_t before = out.size();
        if (header & 0x8000) {
            if (!DecodeChunk(stream.data() + at, size, out, why)) return false;
        } else {
            out.insert(out.end(), stream.begin() + at, stream.begin() + at + size);
        }
        lastWasShort = out.size() - before < kChunk;
        at += size;
    }
    if (at != stream.size()) return why = "bytes behind the end mark", false;
    return true;
}

}  // namespace lznt1test
