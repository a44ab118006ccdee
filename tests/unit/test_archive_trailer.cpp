// The checksum trailer and its CRC-32: the CRC against zlib's, the trailer's
// bytes against a layout written out by hand here, and every verdict.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <utility>
#include <functional>
#include <random>

#include "TestBytes.h"
#include "archive/ArchiveOffset.h"
#include "archive/ArchiveTrailer.h"
#include "archive/Crc32.h"

using namespace testbytes;

namespace {

Buf Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Buf b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

uint32_t ZlibCrc(const Buf& b, size_t from = 0, size_t n = SIZE_MAX) {
    if (n == SIZE_MAX) n = b.size() - from;
    return static_cast<uint32_t>(crc32(0, b.data() + from, static_cast<uInt>(n)));
}

// A source that records its reads and can be told to fail the read at one
// position.
class RecordingSource : public ByteSource {
public:
    explicit RecordingSource(const Buf& b) : bytes_(b) {}
    uint64_t Size() const override { return bytes_.size(); }
    RunError ReadAt(uint64_t pos, void* dst, size_t n) override {
        reads.push_back({pos, n});
        if (pos == failAt) return RunError::Make(57, L"device I/O error", L"disk");
        if (pos + n > bytes_.size()) return RunError::Make(62, L"past end", L"src");
        memcpy(dst, bytes_.data() + pos, n);
        return RunError::None();
    }
    std::vector<std::pair<uint64_t, size_t>> reads;
    uint64_t failAt = UINT64_MAX;

private:
    Buf bytes_;
};

TEST(Crc32, MatchesZlibOnBoundarySizesWholeAndInPieces) {
    const Crc32 crc;
    const size_t block = ChecksumBlockSize;
    const size_t sizes[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000, 4097, block - 1, block, block + 1};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const Buf b = Random(n, static_cast<uint32_t>(n) + 7);
        EXPECT_EQ(crc.Update(0, b.data(), n), ZlibCrc(b));
        // Continued over pieces of odd lengths, as zlib's crc32 continues.
        uint32_t c = 0;
        size_t at = 0;
        for (size_t piece = 1; at < n; piece = piece * 3 + 1) {
            const size_t take = std::min(piece, n - at);
            c = crc.Update(c, b.data() + at, take);
            at += take;
        }
        EXPECT_EQ(c, ZlibCrc(b));
    }
    // The check value every CRC-32 implementation publishes.
    const char* digits = "123456789";
    EXPECT_EQ(crc.Update(0, reinterpret_cast<const uint8_t*>(digits), 9), 0xCBF43926u);
    // All bytes equal: a table entry off by one would show here.
    for (uint8_t v : {0x00, 0xFF, 0x80}) {
        const Buf same(777, v);
        EXPECT_EQ(crc.Update(0, same.data(), same.size()), ZlibCrc(same)) << int(v);
    }
}

TEST(Crc32, OverASourceFromAnyPositionInBlocks) {
    const size_t block = ChecksumBlockSize;
    const Buf b = Random(3 * block + 100, 99);
    const struct { uint64_t pos, length; } cases[] = {
        {0, 0}, {0, 1}, {5, 9}, {17, block - 1}, {0, block}, {3, block + 1}, {50, 3 * block + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << "+" << c.length);
        RecordingSource src(b);
        uint32_t crc = 0;
        RunError err = ComputeCrc32(src, c.pos, c.length, L"test", crc);
        ASSERT_TRUE(err.ok());
        EXPECT_EQ(crc, ZlibCrc(b, c.pos, c.length));
        // Whole blocks back to back, only the last one shorter.
        const size_t expectedReads = (c.length + block - 1) / block;
        ASSERT_EQ(src.reads.size(), expectedReads);
        uint64_t next = c.pos;
        for (size_t i = 0; i < src.reads.size(); ++i) {
            EXPECT_EQ(src.reads[i].first, next);
            EXPECT_EQ(src.reads[i].second, i + 1 < src.reads.size() ? block : c.length - i * block);
            next += src.reads[i].second;
        }
    }
}

TEST(Crc32, AFailingReadIsReportedAndLeavesTheResultAlone) {
    const Buf b = Random(2 * ChecksumBlockSize + 10, 5);
    RecordingSource src(b);
    src.failAt = ChecksumBlockSize;  // the second block fails
    uint32_t crc = 0x12345678;
    RunError err = ComputeCrc32(src, 0, b.size(), L"test", crc);
    EXPECT_EQ(err.Number, 57);
    EXPECT_EQ(crc, 0x12345678u);
    EXPECT_EQ(src.reads.size(), 2u);
}

TEST(ArchiveTrailer, BytesFollowTheLayout) {
    const struct { uint8_t version; uint64_t length; uint32_t crc; } cases[] = {
        {'1', 0, 0},
        {'2', 43, 0xCBF43926u},
        {'2', 0xFFFFFFFFull, 1},
        {'1', 0x100000000ull, 0xFFFFFFFFu},
        {'2', 0x123456789ABCDEF0ull, 0x0A0B0C0D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        uint8_t out[TrailerSize];
        StoreArchiveTrailer({c.version, c.length, c.crc}, out);
        EXPECT_EQ(Buf(out, out + TrailerSize), TrailerBytes(c.length, c.crc, c.version));
    }
}

// A setup of several GB without holding it: zeros everywhere but the
// trailer, which lies behind an archive of `archiveLength` bytes.
class SparseSetup : public ByteSource {
public:
    SparseSetup(uint64_t start, uint64_t archiveLength, const Buf& trailer)
        : at_(start + archiveLength), trailer_(trailer) {}
    uint64_t Size() const override { return at_ + trailer_.size(); }
    RunError ReadAt(uint64_t pos, void* dst, size_t n) override {
        if (pos + n > Size()) return RunError::Make(62, L"past end", L"src");
        uint8_t* d = static_cast<uint8_t*>(dst);
        for (size_t i = 0; i < n; ++i) d[i] = pos + i >= at_ ? trailer_[pos + i - at_] : 0;
        return RunError::None();
    }

private:
    uint64_t at_;
    Buf trailer_;
};

TEST(ArchiveTrailer, LengthsBeyondFourGigabytesRoundTrip) {
    const uint64_t start = ArchiveOffset, length = 5'000'000'123ull;
    uint8_t t[TrailerSize];
    StoreArchiveTrailer({'1', length, 0xDEADBEEF}, t);
    SparseSetup setup(start, length, Buf(t, t + TrailerSize));
    TrailerCheck check = TrailerCheck::Absent;
    ArchiveTrailer read;
    ASSERT_TRUE(ReadArchiveTrailer(setup, start, start + length, check, read).ok());
    EXPECT_EQ(check, TrailerCheck::Ok);
    EXPECT_EQ(read.ArchiveLength, length);
    EXPECT_EQ(read.Crc32, 0xDEADBEEFu);

    // The same low 32 bits, another high half: not the same length.
    StoreArchiveTrailer({'1', length - 0x100000000ull, 0xDEADBEEF}, t);
    SparseSetup other(start, length, Buf(t, t + TrailerSize));
    ASSERT_TRUE(ReadArchiveTrailer(other, start, start + length, check, read).ok());
    EXPECT_EQ(check, TrailerCheck::LengthDiffers);
}

// A small setup: a program's PE32 header, an archive of two entries, and
// what follows; Sign() appends a certificate table as signing does.
struct SmallSetup {
    static constexpr uint64_t kStart = 0x200;
    static constexpr size_t kPe = FakePeAt, kChecksum = FakeChecksumAt, kCertificateEntry = FakeCertificateEntryAt,
                            kCountAt = kStart + 15;
    Buf bytes = FakeProgram(kStart);
    uint64_t firstEnd = 0, end = 0;  // where the first and the last entry end

    SmallSetup() {
        const Buf h = Header("Demo", "C:\\D", 2);
        bytes.insert(bytes.end(), h.begin(), h.end());
        Entry(bytes, "a.txt", 3, 0, Random(300, 1));
        firstEnd = bytes.size();
        Entry(bytes, "b.dll", 5, 1, Random(70000, 2));
        end = bytes.size();
    }
    uint32_t Crc() const { return ZlibCrc(bytes, kStart, end - kStart); }
    // The CRC of a version-2 trailer, computed apart from the reader's code:
    // everything in front of the trailer, the two fields that signing
    // rewrites set to zeros.
    uint32_t WholeCrc() const {
        Buf copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        std::fill_n(copy.begin() + kChecksum, 4, 0);
        std::fill_n(copy.begin() + kCertificateEntry, 8, 0);
        return ZlibCrc(copy);
    }
    void Mark() { bytes = Marked(std::move(bytes)); }
    // What the assembler writes: the mark and a version-2 trailer.
    void Seal() {
        Mark();
        Append(TrailerBytes(end - kStart, WholeCrc(), '2'));
    }
    void Append(const Buf& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Zeros up to a multiple of eight, a certificate table (a 32-bit length,
    // revision 0x0200, type 2, the signature), its place in the header and a
    // new header checksum. Signing again replaces the table.
    void Sign(uint32_t seed = 3) {
        if (signedAt) bytes.resize(signedAt);
        while (bytes.size() % 8) bytes.push_back(0);
        signedAt = bytes.size();
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        Buf table;
        U32(table, 24);
        U16(table, 0x0200);
        U16(table, 0x0002);
        const Buf signature = Random(16, seed);
        table.insert(table.end(), signature.begin(), signature.end());
        Append(table);
        for (int i = 0; i < 4; ++i) {
            bytes[kCertificateEntry + i] = static_cast<uint8_t>(at >> (8 * i));
            bytes[kCertificateEntry + 4 + i] = static_cast<uint8_t>(table.size() >> (8 * i));
            bytes[kChecksum + i] = static_cast<uint8_t>(seed * 0x11 + i);
        }
    }
    size_t signedAt = 0;
    // The file count lowered by one: the walk ends behind the first entry.
    void LowerFileCount() {
        bytes[kCountAt] = 1;
        end = firstEnd;
    }
};

struct Verdict {
    TrailerCheck check = TrailerCheck::Absent;
    ArchiveTrailer trailer;
    RunError err;
};

Verdict Check(const Buf& bytes, uint64_t end) {
    MemoryByteSource src(bytes.data(), bytes.size());
    Verdict v;
    v.err = CheckArchiveTrailer(src, SmallSetup::kStart, end, L"test", v.check, v.trailer);
    return v;
}

TEST(ArchiveTrailer, EveryVerdict) {
    const SmallSetup base;
    const uint64_t length = base.end - SmallSetup::kStart;
    const uint32_t crc = base.Crc();
    const struct {
        const char* label;
        std::function<void(SmallSetup&)> make;
        TrailerCheck expected;
    } cases[] = {
        {"nothing behind the last entry", [](SmallSetup&) {}, TrailerCheck::Absent},
        {"a signature but no trailer", [](SmallSetup& s) { s.Sign(); }, TrailerCheck::Absent},
        {"text behind the last entry", [](SmallSetup& s) { s.Append(Of("QVCRC1 and more text here")); },
         TrailerCheck::Absent},
        {"the trailer", [&](SmallSetup& s) { s.Append(TrailerBytes(length, crc, '1')); }, TrailerCheck::Ok},
        {"the trailer, then a signature", [&](SmallSetup& s) { s.Append(TrailerBytes(length, crc, '1')); s.Sign(); },
         TrailerCheck::Ok},
        {"the trailer, then bytes of no meaning",
         [&](SmallSetup& s) { s.Append(TrailerBytes(length, crc, '1')); s.Append(Random(33, 4)); }, TrailerCheck::Ok},
        {"the stub's bytes changed (signing patches its header)",
         [&](SmallSetup& s) { s.bytes[10] ^= 0xFF; s.Append(TrailerBytes(length, crc, '1')); }, TrailerCheck::Ok},
        {"a byte of the header flipped",
         [&](SmallSetup& s) { s.bytes[SmallSetup::kStart + 5] ^= 0x20; s.Append(TrailerBytes(length, crc, '1')); },
         TrailerCheck::ChecksumDiffers},
        {"the last byte of the last entry flipped",
         [&](SmallSetup& s) { s.bytes[s.end - 1] ^= 0x01; s.Append(TrailerBytes(length, crc, '1')); },
         TrailerCheck::ChecksumDiffers},
        {"the recorded CRC flipped", [&](SmallSetup& s) { s.Append(TrailerBytes(length, crc ^ 0x80000000u, '1')); },
         TrailerCheck::ChecksumDiffers},
        {"the recorded length one more", [&](SmallSetup& s) { s.Append(TrailerBytes(length + 1, crc, '1')); },
         TrailerCheck::LengthDiffers},
        {"the recorded length's high half set",
         [&](SmallSetup& s) { s.Append(TrailerBytes(length | 1ull << 40, crc, '1')); }, TrailerCheck::LengthDiffers},
        {"the file count lowered: the walk ends in front of the trailer",
         [&](SmallSetup& s) { s.Append(TrailerBytes(length, crc, '1')); s.LowerFileCount(); },
         TrailerCheck::LengthDiffers},
        {"the file count lowered in a signed setup",
         [&](SmallSetup& s) { s.Append(TrailerBytes(length, crc, '1')); s.Sign(); s.LowerFileCount(); },
         TrailerCheck::LengthDiffers},
        {"the file count lowered in a setup without a trailer, signed",
         [&](SmallSetup& s) { s.Sign(); s.LowerFileCount(); }, TrailerCheck::Absent},
        {"the file count lowered in a setup without a trailer", [&](SmallSetup& s) { s.LowerFileCount(); },
         TrailerCheck::Absent},
        {"the version byte changed",
         [&](SmallSetup& s) { Buf t = TrailerBytes(length, crc, '1'); t[7] = '7'; s.Append(t); },
         TrailerCheck::UnknownVersion},
        {"the magic's first byte changed",
         [&](SmallSetup& s) { Buf t = TrailerBytes(length, crc, '1'); t[0] = 0x7F; s.Append(t); }, TrailerCheck::Absent},
        {"the file count lowered and bytes appended behind the trailer",
         [&](SmallSetup& s) { s.Append(TrailerBytes(length, crc, '1')); s.Append(Random(9, 6)); s.LowerFileCount(); },
         TrailerCheck::LengthDiffers},
        {"the file count lowered, the table entry of a signature pointing in front of the trailer",
         [&](SmallSetup& s) {
             s.Append(TrailerBytes(length, crc, '1'));
             s.Sign();
             s.bytes.push_back(0);  // the table no longer ends at the file's end
             s.LowerFileCount();
         },
         TrailerCheck::LengthDiffers},
        // Unmarked, a copy behind the trailer is bytes appended, as any
        // other; marked, it is damage (below).
        {"a copy of the trailer behind it",
         [&](SmallSetup& s) { s.Append(TrailerBytes(length, crc, '1')); s.Append(TrailerBytes(length, crc, '1')); },
         TrailerCheck::Ok},
        // A setup made without a trailer reads as it always did, whatever
        // its last file or bytes appended by another writer hold: bytes like
        // the magic are data unless they are a trailer that locates itself.
        {"no trailer, the last file's data ending in the magic",
         [&](SmallSetup& s) {
             std::copy(TrailerMagic, TrailerMagic + sizeof TrailerMagic, s.bytes.begin() + s.end - 12);
         },
         TrailerCheck::Absent},
        {"no trailer, bytes appended that hold the magic",
         [&](SmallSetup& s) {
             s.Append(Random(40, 7));
             std::copy(TrailerMagic, TrailerMagic + sizeof TrailerMagic, s.bytes.end() - 30);
         },
         TrailerCheck::Absent},
        {"no trailer, bytes appended ending in a whole trailer that is not this archive's",
         [&](SmallSetup& s) { s.Append(Random(40, 8)); s.Append(TrailerBytes(length, crc, '1')); },
         TrailerCheck::Absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SmallSetup s;
        c.make(s);
        const Verdict v = Check(s.bytes, s.end);
        EXPECT_TRUE(v.err.ok());
        EXPECT_EQ(v.check, c.expected);
        if (c.expected == TrailerCheck::Ok || c.expected == TrailerCheck::LengthDiffers) {
            EXPECT_EQ(v.trailer.FoundAt, base.end);
            EXPECT_EQ(v.trailer.Crc32, crc);
        }
    }
}

// What the assembler writes: the mark in the program's header and a trailer
// whose CRC covers the whole setup in front of it. Signing rewrites two
// fields of the header and appends a table; neither may change the verdict,
// while a changed byte anywhere else must.
TEST(ArchiveTrailer, EveryVerdictOfAWholeSetupChecksum) {
    const struct {
        const char* label;
        std::function<void(SmallSetup&)> make;
        TrailerCheck expected;
    } cases[] = {
        {"sealed", [](SmallSetup& s) { s.Seal(); }, TrailerCheck::Ok},
        {"sealed, then signed", [](SmallSetup& s) { s.Seal(); s.Sign(); }, TrailerCheck::Ok},
        {"sealed, signed and signed again", [](SmallSetup& s) { s.Seal(); s.Sign(); s.Sign(9); }, TrailerCheck::Ok},
        {"a byte of the program flipped", [](SmallSetup& s) { s.Seal(); s.bytes[0x100] ^= 0x04; },
         TrailerCheck::ChecksumDiffers},
        {"the first byte flipped", [](SmallSetup& s) { s.Seal(); s.bytes[0] ^= 0x01; }, TrailerCheck::ChecksumDiffers},
        {"a byte beside the header checksum flipped",
         [](SmallSetup& s) { s.Seal(); s.bytes[SmallSetup::kChecksum + 4] ^= 0x01; }, TrailerCheck::ChecksumDiffers},
        {"a byte of the archive flipped", [](SmallSetup& s) { s.Seal(); s.bytes[s.end - 3] ^= 0x40; },
         TrailerCheck::ChecksumDiffers},
        {"the recorded CRC flipped", [](SmallSetup& s) { s.Seal(); s.bytes[s.end + 19] ^= 0x01; },
         TrailerCheck::ChecksumDiffers},
        {"the mark flipped: the trailer's CRC covers it",
         [](SmallSetup& s) { s.Seal(); s.bytes[0x2A] ^= 0x01; }, TrailerCheck::ChecksumDiffers},
        {"a byte of the magic flipped", [](SmallSetup& s) { s.Seal(); s.bytes[s.end + 3] ^= 0x01; },
         TrailerCheck::Missing},
        {"the version flipped to the archive's", [](SmallSetup& s) { s.Seal(); s.bytes[s.end + 7] = '1'; },
         TrailerCheck::Missing},
        {"the trailer cut off", [](SmallSetup& s) { s.Seal(); s.bytes.resize(s.end); }, TrailerCheck::Missing},
        {"marked, signed, no trailer", [](SmallSetup& s) { s.Mark(); s.Sign(); }, TrailerCheck::Missing},
        {"a version-2 trailer without the mark",
         [](SmallSetup& s) { s.Append(TrailerBytes(s.end - SmallSetup::kStart, s.WholeCrc(), '2')); },
         TrailerCheck::Ok},
        {"the file count lowered", [](SmallSetup& s) { s.Seal(); s.LowerFileCount(); }, TrailerCheck::LengthDiffers},
        {"a second trailer behind the first",
         [](SmallSetup& s) { s.Seal(); s.Append(Buf(s.bytes.begin() + s.end, s.bytes.begin() + s.end + 20)); },
         TrailerCheck::LengthDiffers},
        {"the last file's data ending in the magic", [](SmallSetup& s) {
             std::copy(TrailerMagic, TrailerMagic + sizeof TrailerMagic, s.bytes.begin() + s.end - 12);
             s.Seal();
         },
         TrailerCheck::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SmallSetup s;
        c.make(s);
        const Verdict v = Check(s.bytes, s.end);
        EXPECT_TRUE(v.err.ok());
        EXPECT_EQ(v.check, c.expected);
    }
}

// A data count raised by 1 to 20 bytes makes the walk end inside the
// trailer, or right behind it: damage, never "no trailer". Unmarked, the
// trailer is found in front of the walk's end; marked, none is where the
// mark promised one.
TEST(ArchiveTrailer, AWalkEndingInsideTheTrailerIsDamage) {
    for (bool sealed : {false, true}) {
        SmallSetup s;
        if (sealed) s.Seal();
        else s.Append(TrailerBytes(s.end - SmallSetup::kStart, s.Crc(), '1'));
        for (uint64_t more = 1; more <= TrailerSize; ++more) {
            SCOPED_TRACE(testing::Message() << (sealed ? "sealed " : "") << more);
            const Verdict v = Check(s.bytes, s.end + more);
            EXPECT_TRUE(v.err.ok());
            if (sealed) {
                EXPECT_EQ(v.check, TrailerCheck::Missing);
            } else {
                EXPECT_EQ(v.check, TrailerCheck::LengthDiffers);
                EXPECT_EQ(v.trailer.FoundAt, s.end);
            }
        }
    }
}

// The last entry's data may end in bytes like the magic (a file cut inside
// a trailer, stored as it is): in a sealed setup that is no trailer.
TEST(ArchiveTrailer, DataEndingLikeTheMagicIsNoTrailerInASealedSetup) {
    SmallSetup s;
    std::copy(TrailerMagic, TrailerMagic + sizeof TrailerMagic, s.bytes.end() - 9);
    s.Seal();
    const Verdict v = Check(s.bytes, s.end);
    EXPECT_TRUE(v.err.ok());
    EXPECT_EQ(v.check, TrailerCheck::Ok);
    EXPECT_EQ(v.trailer.FoundAt, s.end);
}

TEST(ArchiveTrailer, TheWholeSetupCrcLeavesOutTheSignedFields) {
    SmallSetup s;
    s.Seal();
    MemoryByteSource src(s.bytes.data(), s.bytes.size());
    uint32_t crc = 0;
    ASSERT_TRUE(ComputeSetupCrc32(src, s.end, L"test", crc).ok());
    EXPECT_EQ(crc, s.WholeCrc());
    SetupHeader h;
    RunError err;
    ASSERT_TRUE(ReadSetupHeader(src, h, err));
    EXPECT_TRUE(h.Marked);
    EXPECT_EQ(h.ChecksumAt, SmallSetup::kChecksum);
    EXPECT_EQ(h.CertificateEntryAt, SmallSetup::kCertificateEntry);
    // A file whose header is not a PE32 program's has no fields to leave
    // out: its first bytes count as they are.
    Buf plain = s.bytes;
    plain[SmallSetup::kPe] = 'X';
    Buf cleared = plain;
    ClearSignedFields(SetupHeader(), cleared.data(), cleared.size());
    EXPECT_EQ(cleared, plain);
    MemoryByteSource other(plain.data(), plain.size());
    ASSERT_TRUE(ComputeSetupCrc32(other, s.end, L"test", crc).ok());
    EXPECT_EQ(crc, ZlibCrc(plain, 0, s.end));
}

TEST(ArchiveTrailer, ReadingAloneLeavesTheChecksumUncomputed) {
    SmallSetup s;
    s.Append(TrailerBytes(s.end - SmallSetup::kStart, s.Crc() ^ 1, '1'));
    RecordingSource src(s.bytes);
    TrailerCheck check = TrailerCheck::Absent;
    ArchiveTrailer t;
    ASSERT_TRUE(ReadArchiveTrailer(src, SmallSetup::kStart, s.end, check, t).ok());
    EXPECT_EQ(check, TrailerCheck::Ok);
    EXPECT_EQ(t.Crc32, s.Crc() ^ 1);
    // The program's header and the bytes from a trailer's length before the
    // walk's end on: nothing of the archive in front of them.
    for (const auto& r : src.reads)
        EXPECT_TRUE(r.first + r.second <= SmallSetup::kStart || r.first >= s.end - TrailerSize) << r.first;
}

TEST(ArchiveTrailer, SetupDataEndsWhereTheCertificateTableBegins) {
    const struct {
        const char* label;
        std::function<void(SmallSetup&)> make;
        bool atTable;  // else at the file's end
    } cases[] = {
        {"unsigned", [](SmallSetup&) {}, false},
        {"signed", [](SmallSetup& s) { s.Sign(); }, true},
        {"table beyond the file", [](SmallSetup& s) { s.Sign(); s.bytes.resize(s.bytes.size() - 30); }, false},
        {"table ending before the file's end", [](SmallSetup& s) { s.Sign(); s.bytes.push_back(0); }, false},
        {"five data directories are enough",
         [](SmallSetup& s) { s.Sign(); s.bytes[SmallSetup::kPe + 24 + 92] = 5; }, true},
        {"four are too few", [](SmallSetup& s) { s.Sign(); s.bytes[SmallSetup::kPe + 24 + 92] = 4; }, false},
        {"a PE32+ header", [](SmallSetup& s) { s.Sign(); s.bytes[SmallSetup::kPe + 25] = 0x02; }, false},
        {"no PE signature", [](SmallSetup& s) { s.Sign(); s.bytes[SmallSetup::kPe] = 'X'; }, false},
        {"header offset past the end", [](SmallSetup& s) { s.Sign(); s.bytes[0x3F] = 0x7F; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SmallSetup s;
        const uint64_t table = (s.end + 7) / 8 * 8;
        c.make(s);
        MemoryByteSource src(s.bytes.data(), s.bytes.size());
        uint64_t dataEnd = 0;
        ASSERT_TRUE(FindSetupDataEnd(src, dataEnd).ok());
        EXPECT_EQ(dataEnd, c.atTable ? table : s.bytes.size());
    }
    // Too short to hold a header at all.
    const Buf tiny(10, 0);
    MemoryByteSource src(tiny.data(), tiny.size());
    uint64_t dataEnd = 0;
    ASSERT_TRUE(FindSetupDataEnd(src, dataEnd).ok());
    EXPECT_EQ(dataEnd, 10u);
}

TEST(ArchiveTrailer, ASetupCutInsideTheTrailerIsTruncated) {
    SmallSetup full;
    full.Append(TrailerBytes(full.end - SmallSetup::kStart, full.Crc(), '1'));
    // From its magic's seven bytes on it is known as a trailer; a sealed
    // setup is damaged by any cut, as its mark promised a whole trailer.
    SmallSetup sealed;
    sealed.Seal();
    for (size_t keep = 1; keep < TrailerSize; ++keep) {
        SCOPED_TRACE(keep);
        const Buf cut(full.bytes.begin(), full.bytes.begin() + static_cast<std::ptrdiff_t>(full.end + keep));
        EXPECT_EQ(Check(cut, full.end).check, keep >= 7 ? TrailerCheck::Truncated : TrailerCheck::Absent);
        const Buf sealedCut(sealed.bytes.begin(), sealed.bytes.begin() + static_cast<std::ptrdiff_t>(sealed.end + keep));
        EXPECT_EQ(Check(sealedCut, sealed.end).check, keep >= 7 ? TrailerCheck::Truncated : TrailerCheck::Missing);
    }
    // A few bytes that do not begin like the magic are no trailer at all.
    SmallSetup other;
    other.Append({0xFF, 0x00, 0x00});
    EXPECT_EQ(Check(other.bytes, other.end).check, TrailerCheck::Absent);
}

TEST(ArchiveTrailer, SourceFailuresAreErrorsNotVerdicts) {
    SmallSetup s;
    s.Append(TrailerBytes(s.end - SmallSetup::kStart, s.Crc(), '1'));
    for (uint64_t failAt : {s.end, SmallSetup::kStart}) {  // the trailer's read, the CRC's read
        SCOPED_TRACE(failAt);
        RecordingSource src(s.bytes);
        src.failAt = failAt;
        TrailerCheck check = TrailerCheck::Absent;
        ArchiveTrailer t;
        RunError err = CheckArchiveTrailer(src, SmallSetup::kStart, s.end, L"test", check, t);
        EXPECT_EQ(err.Number, 57);
    }
}

}  // namespace
