// The agreement corpus of zlib2.dll: zlib streams of every kind that
// `uncompress` can meet, each with the room the caller gives it, to be run
// through zlib2's uncompress and through zlib's own and compared.
//
// Used by the agreement tests (tests/unit/Zlib2AgreementTests.h), which the
// native unit test runs against the host zlib and the Windows-side test on
// the built DLL against MinGW's static zlib, and by the comparison benchmark
// (bench/zlib2-choice.sh). Streams are made by zlib's compressor in every
// level and several strategies, or written bit by bit where no compressor
// would make them; every input is deterministic.
//
// Agreement means: the same status, and for status 0 the same length and the
// same bytes. After a failure the length and the bytes are not compared:
// they are not the content, and the installer uses neither. The few cases
// where libdeflate's answer differs from zlib's by design carry that answer
// in `libdeflate` (see the cases for why).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/Inflate.h"

namespace agreement {

using Bytes = std::vector<uint8_t>;

// zlib's own uncompress, the reference, with zlib2's 32-bit lengths (the
// host's uLong may be 64 bits wide).
inline int ZlibUncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen) {
    uLongf length = *destLen;
    int status = uncompress(dest, &length, source, sourceLen);
    *destLen = static_cast<uint32_t>(length);
    return status;
}

// libdeflate's answer where it differs from zlib's by design.
struct Deviation {
    bool differs = false;
    int status = 0;
    std::string why;
};

struct Case {
    std::string group;
    std::string name;
    Bytes stream;
    uint32_t room = 0;
    Deviation libdeflate;
};

struct Outcome {
    int status = 0;
    uint32_t length = 0;
    Bytes output;  // the first min(length, room) bytes of the buffer
};

// Runs one case through `fn`, anything called as zlib2's uncompress is: a
// plain function, or the DLL's export through its stdcall pointer.
template <class Uncompress>
Outcome Run(Uncompress fn, const Case& c) {
    // One byte more than the room, so that an empty room still has a valid
    // pointer; the function is told the room only.
    Bytes buffer(static_cast<size_t>(c.room) + 1, 0);
    static const uint8_t kNoInput[1] = {0};
    Outcome o;
    o.length = c.room;
    o.status = fn(buffer.data(), &o.length, c.stream.empty() ? kNoInput : c.stream.data(),
                  static_cast<uint32_t>(c.stream.size()));
    size_t kept = o.length < c.room ? o.length : c.room;
    o.output.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept));
    return o;
}

inline bool Agrees(const Outcome& ours, const Outcome& zlib) {
    if (ours.status != zlib.status) return false;
    return ours.status != Z_OK || (ours.length == zlib.length && ours.output == zlib.output);
}

// zlib's own words for what is wrong with a stream (inflate's message), or
// "" when inflate finds nothing wrong before the room runs out.
inline std::string ZlibReason(const Case& c) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return "inflateInit failed";
    std::vector<uint8_t> out(static_cast<size_t>(c.room) + 1);
    static const uint8_t kNoInput[1] = {0};
    zs.next_in = const_cast<Bytef*>(c.stream.empty() ? kNoInput : c.stream.data());
    zs.avail_in = static_cast<uInt>(c.stream.size());
    zs.next_out = out.data();
    zs.avail_out = c.room;
    inflate(&zs, Z_FINISH);
    std::string reason = zs.msg ? zs.msg : "";
    inflateEnd(&zs);
    return reason;
}

// Why libdeflate's answer may differ from zlib's on this case, or "" when it
// must agree: the case's documented difference, or a damaged stream that
// zlib stops at an undefined code (literal/length 286 and 287, distance 30
// and 31) while libdeflate decodes it on until the room runs out.
inline std::string KnownDifference(const Case& c, const Outcome& ours, const Outcome& zlib) {
    if (c.libdeflate.differs) return ours.status == c.libdeflate.status ? c.libdeflate.why : "";
    if (zlib.status == Z_DATA_ERROR && ours.status == Z_BUF_ERROR) {
        std::string reason = ZlibReason(c);
        if (reason == "invalid literal/length code" || reason == "invalid distance code")
            return "zlib stops at an undefined code (" + reason +
                   "); libdeflate decodes it and the damaged stream runs past the room";
    }
    return "";
}

// What is wrong with zlib2's answer on a case, against zlib's; "" when
// nothing: it agrees, or differs in a known way. After a failure zlib2 sets
// the length to 0 (libdeflate does not tell how far it got).
inline std::string Fault(const Case& c, const Outcome& ours, const Outcome& zlib) {
    std::string fault;
    auto answer = [](const Outcome& o) {
        return std::to_string(o.status) + " / " + std::to_string(o.length) + " bytes";
    };
    if (c.libdeflate.differs) {
        if (ours.status != c.libdeflate.status)
            fault = "zlib2: " + answer(ours) + ", documented: " + std::to_string(c.libdeflate.status) + " (" +
                    c.libdeflate.why + ")";
    } else if (!Agrees(ours, zlib) && KnownDifference(c, ours, zlib).empty()) {
        std::string reason = ZlibReason(c);
        fault = "zlib: " + answer(zlib) + (reason.empty() ? "" : " (" + reason + ")") + ", zlib2: " + answer(ours);
    }
    if (ours.status != Z_OK && ours.length != 0)
        fault += (fault.empty() ? "" : "; ") + std::string("length after a failure is not 0");
    return fault;
}

// ------------------------------------------------------------- contents

// A deterministic generator (fixed seed; the same numbers on every platform).
class Lcg {
public:
    explicit Lcg(uint32_t seed) : x_(seed) {}
    uint32_t Next() { return x_ = x_ * 1103515245u + 12345u; }
    uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }

private:
    uint32_t x_;
};

// German-looking text: what most installed files compress like.
inline Bytes Text(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"Setup ", "Archiv ", "Datei ", "Verzeichnis ", "Installation ",
                                         "Bibliothek ", "System ", "Fenster ", "wird ", "kopiert.\r\n"};
    Lcg rng(seed);
    Bytes out;
    while (out.size() < n) {
        const char* w = kWords[(rng.Next() >> 16) % 10];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

inline Bytes Noise(size_t n, uint32_t seed) {
    Lcg rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = rng.Byte();
    return out;
}

// Text, noise, a long run of zeros and a table of 32-bit numbers: literals,
// short and long matches, stored-like stretches and far distances in one.
inline Bytes Mixed() {
    Bytes out = Text(90000, 7);
    Bytes noise = Noise(30000, 11);
    out.insert(out.end(), noise.begin(), noise.end());
    out.insert(out.end(), 70000, 0);
    for (uint32_t i = 0; i < 10000; ++i)
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>((i * 2654435761u) >> (8 * k)));
    Bytes tail = Text(20000, 13);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// ------------------------------------------------------------- streams

struct DeflateOptions {
    int level = Z_DEFAULT_COMPRESSION;
    int windowBits = 15;
    int memLevel = 8;
    int strategy = Z_DEFAULT_STRATEGY;
    size_t flushEvery = 0;  // > 0: a full flush after every so many input bytes
};

inline Bytes Deflate(const Bytes& content, const DeflateOptions& o) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, o.level, Z_DEFLATED, o.windowBits, o.memLevel, o.strategy) != Z_OK) return {};
    // A flush costs at most an empty stored block (5 bytes) and a block
    // header before the next data.
    Bytes out(deflateBound(&zs, static_cast<uLong>(content.size())) + 64 +
              (o.flushEvery ? (content.size() / o.flushEvery + 1) * 16 : 0));
    static const uint8_t kNoInput[1] = {0};
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    size_t done = 0;
    int status = Z_OK;
    do {
        size_t chunk = content.size() - done;
        if (o.flushEvery && chunk > o.flushEvery) chunk = o.flushEvery;
        zs.next_in = const_cast<Bytef*>(content.empty() ? kNoInput : content.data() + done);
        zs.avail_in = static_cast<uInt>(chunk);
        done += chunk;
        status = deflate(&zs, done == content.size() ? Z_FINISH : Z_FULL_FLUSH);
    } while (status == Z_OK);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return status == Z_STREAM_END ? out : Bytes();
}

inline Bytes Deflate(const Bytes& content, int level) {
    DeflateOptions o;
    o.level = level;
    return Deflate(content, o);
}

// The installer's room for a stored size, from the installer's own
// computation, so that zlib2 is tried with exactly the room a setup gives it.
inline uint32_t Capacity(size_t size) {
    int32_t capacity = 0;
    const RunError err = ComputeCapacity(static_cast<int32_t>(size), capacity, WStr());
    return err.ok() ? static_cast<uint32_t>(capacity) : 0;
}

// Writes deflate data bit by bit (least significant bit first), for streams
// that no compressor makes.
class BitWriter {
public:
    void Bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
    }
    // Huffman codes go most significant bit first.
    void Code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    }
    void AlignToByte() {
        while (used_ != 0) Bit(0);
    }
    void Byte(uint8_t b) {
        AlignToByte();
        bytes_.push_back(b);
    }
    const Bytes& bytes() {
        AlignToByte();
        return bytes_;
    }

private:
    void Bit(uint32_t b) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() = static_cast<uint8_t>(bytes_.back() | (b << used_));
        used_ = (used_ + 1) % 8;
    }
    Bytes bytes_;
    int used_ = 0;
};

// Symbols of the fixed Huffman code (RFC 1951, 3.2.6).
inline void FixedLiteralOrLength(BitWriter& w, int symbol) {
    if (symbol < 144) w.Code(0x30 + symbol, 8);
    else if (symbol < 256) w.Code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.Code(symbol - 256, 7);
    else w.Code(0xC0 + symbol - 280, 8);
}

inline uint32_t Adler(const Bytes& content) {
    uLong a = adler32(0L, Z_NULL, 0);
    return static_cast<uint32_t>(adler32(a, content.empty() ? Z_NULL : content.data(),
                                         static_cast<uInt>(content.size())));
}

// Header 78 01, the deflate data, the Adler-32 of `content` (big-endian).
inline Bytes ZlibWrap(const Bytes& deflateData, const Bytes& content) {
    Bytes out(2 + deflateData.size());
    out[0] = 0x78;
    out[1] = 0x01;
    std::copy(deflateData.begin(), deflateData.end(), out.begin() + 2);
    uint32_t a = Adler(content);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(a >> shift));
    return out;
}

// Sets the header's check bits so that the first two bytes are a multiple of 31.
inline void FixHeaderCheck(Bytes& s) {
    s[1] = static_cast<uint8_t>(s[1] & 0xE0);
    s[1] = static_cast<uint8_t>(s[1] + (31 - (s[0] * 256 + s[1]) % 31) % 31);
}

// ------------------------------------------------------------- the cases

// Valid streams, each with the installer's room for its content.
inline std::vector<Case> ValidStreams() {
    std::vector<Case> cases;
    auto add = [&](const std::string& name, const Bytes& content, const Bytes& stream) {
        cases.push_back({"valid", name, stream, Capacity(content.size()), {}});
    };
    const Bytes mixed = Mixed();
    for (int level = 0; level <= 9; ++level)
        add("mixed 250 KB, level " + std::to_string(level), mixed, Deflate(mixed, level));
    const Bytes empty;
    const Bytes one{0x5A};
    for (int level : {0, 1, 9}) add("empty, level " + std::to_string(level), empty, Deflate(empty, level));
    for (int level : {0, 9}) add("one byte, level " + std::to_string(level), one, Deflate(one, level));

    struct Variant {
        const char* name;
        DeflateOptions options;
    };
    DeflateOptions filtered, huffman, rle, fixed, smallWindow, smallMemory, flushed;
    filtered.strategy = Z_FILTERED;
    huffman.strategy = Z_HUFFMAN_ONLY;
    rle.strategy = Z_RLE;
    fixed.strategy = Z_FIXED;
    smallWindow.windowBits = 9;
    smallMemory.memLevel = 1;
    flushed.flushEvery = 10000;
    const Variant variants[] = {
        {"filtered", filtered},
        {"Huffman only", huffman},
        {"run lengths only", rle},
        {"fixed Huffman codes only", fixed},
        {"512-byte window", smallWindow},
        {"memory level 1 (many small blocks)", smallMemory},
        {"full flush every 10,000 bytes (empty stored blocks inside)", flushed},
    };
    for (const Variant& v : variants) add(std::string("mixed, ") + v.name, mixed, Deflate(mixed, v.options));

    DeflateOptions storedFlushed;
    storedFlushed.level = 0;
    storedFlushed.flushEvery = 1;
    const Bytes small = Text(300, 3);
    add("stored, a block per byte", small, Deflate(small, storedFlushed));
    const Bytes zeros(1 << 20, 0);
    add("1 MB of zeros, level 9 (longest matches)", zeros, Deflate(zeros, 9));
    return cases;
}

// The room given for one stream: exact, too small, none, more than needed.
inline std::vector<Case> Rooms() {
    const Bytes content = Text(70000, 5);
    const Bytes stream = Deflate(content, 6);
    const uint32_t size = static_cast<uint32_t>(content.size());
    const Bytes empty;
    const Bytes emptyStream = Deflate(empty, 6);
    return {
        {"room", "exactly the content's size", stream, size, {}},
        {"room", "one byte short", stream, size - 1, {}},
        {"room", "half", stream, size / 2, {}},
        {"room", "none", stream, 0,
         {true, Z_BUF_ERROR, "zlib's uncompress reports -3 when it is given no room at all"}},
        {"room", "one byte, content 70,000", stream, 1, {}},
        {"room", "twice the content", stream, 2 * size, {}},
        {"room", "empty content, no room", emptyStream, 0, {}},
        {"room", "empty content, one byte", emptyStream, 1, {}},
    };
}

// Streams with one fault each, named by what is wrong.
inline std::vector<Case> Damaged() {
    const Bytes content = Text(20000, 9);
    const Bytes good = Deflate(content, 9);
    const uint32_t room = Capacity(content.size());
    std::vector<Case> cases;
    auto add = [&](const std::string& name, const Bytes& stream, uint32_t r = 0, Deviation d = {}) {
        cases.push_back({"damaged", name, stream, r ? r : room, d});
    };

    add("no bytes at all", {});
    add("header only", Bytes(good.begin(), good.begin() + 2));
    Bytes s = good;
    s[1] ^= 0x01;
    add("header check bits wrong", s);
    s = good;
    s[0] = static_cast<uint8_t>((s[0] & 0xF0) | 7);
    FixHeaderCheck(s);
    add("compression method 7", s);
    s = good;
    s[0] = static_cast<uint8_t>((s[0] & 0x0F) | 0x80);
    FixHeaderCheck(s);
    add("window size field 8 (64 KB)", s);
    s = good;
    s[1] |= 0x20;
    FixHeaderCheck(s);
    add("preset dictionary asked for", s);
    s = good;
    s.back() ^= 0x01;
    add("Adler-32 wrong in its last bit", s);
    s = good;
    s[s.size() - 4] ^= 0x80;
    add("Adler-32 wrong in its first bit", s);
    add("Adler-32 missing", Bytes(good.begin(), good.end() - 4));
    add("Adler-32 cut after two bytes", Bytes(good.begin(), good.end() - 2));
    add("deflate data cut in half", Bytes(good.begin(), good.begin() + good.size() / 2));
    add("last deflate byte and Adler-32 missing", Bytes(good.begin(), good.end() - 5));
    // zlib gives up at the full buffer before it misses the checksum; libdeflate
    // checks that the whole stream is there first.
    add("Adler-32 missing, room exactly the content", Bytes(good.begin(), good.end() - 4),
        static_cast<uint32_t>(content.size()),
        {true, Z_DATA_ERROR, "zlib stops at the full buffer and reports -5; libdeflate sees the stream cut short"});
    s = good;
    s.insert(s.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    add("trailing bytes after the stream", s);

    // uncompress reads the zlib wrapper only, and zlib2 leaves out the CRC-32
    // code that a gzip stream would need on that basis.
    DeflateOptions gzip;
    gzip.level = 9;
    gzip.windowBits = 15 + 16;
    add("gzip wrapper instead of zlib", Deflate(content, gzip));
    DeflateOptions raw;
    raw.level = 9;
    raw.windowBits = -15;
    add("raw deflate, no wrapper", Deflate(content, raw));

    // Written bit by bit. Each starts with BFINAL = 1.
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(3, 2);  // block type 3 is reserved
        add("reserved block type", ZlibWrap(w.bytes(), {}));
    }
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(0, 2);  // stored
        w.Byte(5);
        w.Byte(0);
        w.Byte(0x34);  // NLEN is not the complement of LEN
        w.Byte(0x12);
        for (uint8_t b : {'a', 'b', 'c', 'd', 'e'}) w.Byte(b);
        add("stored block, LEN and NLEN disagree", ZlibWrap(w.bytes(), Bytes{'a', 'b', 'c', 'd', 'e'}));
    }
    {
        BitWriter w;
        w.Bits(0, 1);  // not the final block, and nothing follows
        w.Bits(0, 2);
        w.Byte(3);
        w.Byte(0);
        w.Byte(0xFC);
        w.Byte(0xFF);
        for (uint8_t b : {'a', 'b', 'c'}) w.Byte(b);
        add("no final block", ZlibWrap(w.bytes(), Bytes{'a', 'b', 'c'}));
    }
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);  // fixed Huffman codes
        FixedLiteralOrLength(w, 'A');
        FixedLiteralOrLength(w, 257);  // length 3
        w.Code(1, 5);                  // distance 2, with one byte written
        FixedLiteralOrLength(w, 256);
        add("distance before the start of the output", ZlibWrap(w.bytes(), Bytes(4, 'A')));
    }
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        FixedLiteralOrLength(w, 'A');
        FixedLiteralOrLength(w, 257);
        w.Code(30, 5);  // distance codes 30 and 31 do not exist
        w.Bits(0, 13);
        FixedLiteralOrLength(w, 256);
        add("distance code 30", ZlibWrap(w.bytes(), Bytes(4, 'A')));
    }
    {
        // Length codes 286 and 287 do not exist either. libdeflate decodes
        // them as length 258, so with an Adler-32 that fits that reading the
        // stream passes; no encoder writes them, and the checksum still has to
        // match the content.
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        FixedLiteralOrLength(w, 'A');
        FixedLiteralOrLength(w, 286);
        w.Code(0, 5);  // distance 1
        FixedLiteralOrLength(w, 256);
        add("length code 286, Adler-32 of 259 x 'A'", ZlibWrap(w.bytes(), Bytes(259, 'A')), 300,
            {true, Z_OK, "libdeflate reads the undefined length codes 286 and 287 as length 258"});
    }
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(2, 2);    // dynamic Huffman codes
        w.Bits(0, 5);    // 257 literal/length codes
        w.Bits(0, 5);    // 1 distance code
        w.Bits(15, 4);   // 19 code length codes
        for (int i = 0; i < 19; ++i) w.Bits(1, 3);  // 19 codes of length 1: oversubscribed
        w.Bits(0, 16);
        add("dynamic block, code lengths oversubscribed", ZlibWrap(w.bytes(), {}));
    }
    {
        // A complete literal code for the 256 bytes, but none for end-of-block.
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(2, 2);
        w.Bits(0, 5);
        w.Bits(0, 5);
        w.Bits(1, 4);  // 5 code length codes: for 16, 17, 18, 0, 8
        for (int len : {0, 0, 0, 1, 1}) w.Bits(static_cast<uint32_t>(len), 3);
        for (int i = 0; i < 256; ++i) w.Code(1, 1);  // length 8 (code 1)
        w.Code(0, 1);                                // end-of-block: length 0
        w.Code(0, 1);                                // the one distance code: unused
        for (uint8_t b : {'x', 'y', 'z'}) w.Code(b, 8);
        add("dynamic block without an end-of-block code", ZlibWrap(w.bytes(), Bytes{'x', 'y', 'z'}), 64);
    }
    return cases;
}

// A stream cut at every length: a short one in full, a long one at steps.
inline std::vector<Case> Truncations() {
    std::vector<Case> cases;
    const Bytes shortContent = Text(3000, 21);
    const Bytes shortStream = Deflate(shortContent, 9);
    for (size_t n = 0; n < shortStream.size(); ++n)
        cases.push_back({"truncated", "text 3,000, cut to " + std::to_string(n),
                         Bytes(shortStream.begin(), shortStream.begin() + static_cast<std::ptrdiff_t>(n)),
                         Capacity(shortContent.size()), {}});
    const Bytes mixed = Mixed();
    const Bytes mixedStream = Deflate(mixed, 6);
    for (size_t i = 1; i < 64; ++i) {
        size_t n = mixedStream.size() * i / 64;
        cases.push_back({"truncated", "mixed, cut to " + std::to_string(n),
                         Bytes(mixedStream.begin(), mixedStream.begin() + static_cast<std::ptrdiff_t>(n)),
                         Capacity(mixed.size()), {}});
    }
    return cases;
}

// One bit flipped, at positions spread over streams of each block type.
inline std::vector<Case> BitFlips() {
    std::vector<Case> cases;
    auto flips = [&](const std::string& what, const Bytes& content, const Bytes& stream, int count) {
        for (int i = 0; i < count; ++i) {
            size_t bit = (stream.size() * 8 - 1) * static_cast<size_t>(i) / static_cast<size_t>(count - 1);
            Bytes s = stream;
            s[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            cases.push_back({"bit flip", what + ", bit " + std::to_string(bit), s, Capacity(content.size()), {}});
        }
    };
    const Bytes text = Text(20000, 31);
    flips("text, dynamic codes", text, Deflate(text, 9), 200);
    DeflateOptions fixed;
    fixed.level = 6;
    fixed.strategy = Z_FIXED;
    flips("text, fixed codes", text, Deflate(text, fixed), 200);
    const Bytes small = Text(400, 33);
    flips("text, stored", small, Deflate(small, 0), 100);
    const Bytes mixed = Mixed();
    flips("mixed", mixed, Deflate(mixed, 6), 200);
    return cases;
}

inline std::vector<Case> AllCases() {
    std::vector<Case> all;
    for (auto part : {ValidStreams(), Rooms(), Damaged(), Truncations(), BitFlips()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace agreement
