#include "ArchiveTrailer.h"

#include <stdlib.h>
#include <string.h>

#include "archive/Crc32.h"
#include "common/ByteOrder.h"
#include "common/Texts.h"

namespace {
constexpr uint64_t kNotFound = ~(uint64_t)0;

size_t AtMost(uint64_t n, size_t limit) { return n < limit ? (size_t)n : limit; }

// The fields of a trailer whose bytes (beginning with the magic) lie at b.
void LoadTrailer(const uint8_t* b, uint64_t at, ArchiveTrailer& trailer) {
    trailer.Version = b[7];
    trailer.ArchiveLength = LoadLE32(b + 8) | (uint64_t)LoadLE32(b + 12) << 32;
    trailer.Crc32 = LoadLE32(b + 16);
    trailer.FoundAt = at;
}

// The first position in [from, to) where the magic's seven bytes begin, or
// kNotFound. Read a piece at a time, each overlapping the one before by six
// bytes, so that a magic across two pieces is found too.
bool FindMagic(ByteSource& src, uint64_t from, uint64_t to, uint64_t& at, RunError& err) {
    constexpr size_t m = sizeof TrailerMagic;
    uint8_t b[2048];
    at = kNotFound;
    while (from < to && to - from >= m) {
        const size_t n = AtMost(to - from, sizeof b);
        if (!src.Read(from, b, n, err)) return false;
        for (size_t i = 0; i + m <= n; ++i)
            if (memcmp(b + i, TrailerMagic, m) == 0) {
                at = from + i;
                return true;
            }
        from += n - (m - 1);
    }
    return true;
}

// ReadArchiveTrailer; false, with `err` set, when the source fails.
bool LookForTrailer(ByteSource& src, uint64_t start, uint64_t end, const SetupHeader& header, TrailerCheck& check,
                    ArchiveTrailer& trailer, RunError& err) {
    check = TrailerCheck::Absent;
    const uint64_t size = src.Size();
    if (end < start || end > size) return true;
    uint8_t b[TrailerSize];
    // An unmarked setup was made without a trailer, or with one of the
    // archive-only kind, and reads as it always did: bytes like the magic in
    // its last file, or in bytes another writer appended, are data. A trailer
    // is one that begins where the walk ended or, the walk having gone wrong
    // (a data field made longer, a count lowered), one whose recorded length
    // puts it exactly where it lies, from a trailer's length in front of the
    // walk's end on. A marked setup promised a version-2 trailer exactly where
    // its records end; a magic anywhere behind that is damage, and a last file
    // whose data ends in bytes like the magic is no trailer there.
    uint64_t at = 0;
    for (uint64_t from = !header.Marked && end - start > TrailerSize ? end - TrailerSize : end;; from = at + 1) {
        if (!FindMagic(src, from, size, at, err)) return false;
        if (at == kNotFound) {
            if (header.Marked) check = TrailerCheck::Missing;
            return true;
        }
        if (header.Marked || at == end || size - at < TrailerSize) break;
        if (!src.Read(at, b, TrailerSize, err)) return false;
        LoadTrailer(b, at, trailer);
        if ((trailer.Version == TrailerVersionArchive || trailer.Version == TrailerVersionWhole) &&
            trailer.ArchiveLength == at - start)
            break;
    }
    check = TrailerCheck::LengthDiffers;
    trailer.FoundAt = at;
    if (size - at < TrailerSize) {  // the file ends inside it
        if (at == end) check = TrailerCheck::Truncated;
        else if (!header.Marked) check = TrailerCheck::Absent;  // data, as above
        return true;
    }
    if (!src.Read(at, b, TrailerSize, err)) return false;
    LoadTrailer(b, at, trailer);
    if (at != end) return true;  // it belongs to another walk than this one
    uint64_t second = 0;
    if (header.Marked && !FindMagic(src, end + TrailerSize, size, second, err)) return false;
    if (header.Marked && second != kNotFound) return true;
    if (trailer.Version != TrailerVersionArchive && trailer.Version != TrailerVersionWhole)
        check = TrailerCheck::UnknownVersion;
    else if (header.Marked && trailer.Version != TrailerVersionWhole)
        check = TrailerCheck::Missing;
    else if (trailer.ArchiveLength == end - start)
        check = TrailerCheck::Ok;
    return true;
}

// The CRC-32 of `length` bytes at `pos`, the signed fields of `header` read
// as zeros (none when it names none); false, with `err` set, when memory
// runs out or the source fails.
bool Crc32Over(ByteSource& src, uint64_t pos, uint64_t length, const SetupHeader& header, const WStr& errorSource,
               uint32_t& crc, RunError& err) {
    // The block is allocated, not static: the program keeps no memory for it.
    uint8_t* block = static_cast<uint8_t*>(malloc(ChecksumBlockSize));
    if (!block) {
        // Filled in place: the error's own fields cost the program less code
        // than a RunError made and moved.
        err.Number = ErrNo::OutOfMemory;
        err.Kind = ErrorKind::Own;
        err.Description = Texts::ErrOutOfMemory;
        err.Source = errorSource;
        return false;
    }
    uint32_t c = 0;
    bool read = true;
    while (length) {
        const size_t n = AtMost(length, ChecksumBlockSize);
        if (!(read = src.Read(pos, block, n, err))) break;
        if (pos == 0) ClearSignedFields(header, block, n);
        c = ContinueCrc32(c, block, n);
        pos += n;
        length -= n;
    }
    free(block);
    if (read) crc = c;
    return read;
}

}  // namespace

void StoreArchiveTrailer(const ArchiveTrailer& trailer, uint8_t out[TrailerSize]) {
    memcpy(out, TrailerMagic, sizeof TrailerMagic);
    out[7] = trailer.Version;
    StoreLE32(out + 8, (uint32_t)trailer.ArchiveLength);
    StoreLE32(out + 12, (uint32_t)(trailer.ArchiveLength >> 32));
    StoreLE32(out + 16, trailer.Crc32);
}

RunError ReadArchiveTrailer(ByteSource& src, uint64_t start, uint64_t end, TrailerCheck& check,
                            ArchiveTrailer& trailer) {
    RunError err;
    SetupHeader header;
    if (ReadSetupHeader(src, header, err)) LookForTrailer(src, start, end, header, check, trailer, err);
    return err;
}

RunError CheckArchiveTrailer(ByteSource& src, uint64_t start, uint64_t end, const WStr& errorSource,
                             TrailerCheck& check, ArchiveTrailer& trailer) {
    RunError err;
    SetupHeader header;
    check = TrailerCheck::Absent;
    if (!ReadSetupHeader(src, header, err) || !LookForTrailer(src, start, end, header, check, trailer, err) ||
        check != TrailerCheck::Ok)
        return err;
    // Version 1 covers the archive alone, version 2 all in front of it.
    const bool whole = trailer.Version == TrailerVersionWhole;
    if (!whole) header = SetupHeader();
    const uint64_t from = whole ? 0 : start;
    uint32_t crc = 0;
    if (Crc32Over(src, from, end - from, header, errorSource, crc, err) && crc != trailer.Crc32)
        check = TrailerCheck::ChecksumDiffers;
    return err;
}

RunError ComputeCrc32(ByteSource& src, uint64_t pos, uint64_t length, const WStr& errorSource, uint32_t& crc) {
    RunError err;
    Crc32Over(src, pos, length, SetupHeader(), errorSource, crc, err);
    return err;
}

RunError ComputeSetupCrc32(ByteSource& src, uint64_t end, const WStr& errorSource, uint32_t& crc) {
    RunError err;
    SetupHeader header;
    if (ReadSetupHeader(src, header, err)) Crc32Over(src, 0, end, header, errorSource, crc, err);
    return err;
}
