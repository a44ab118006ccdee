// The setup archive: its byte layout and a reader over any byte source.
//
// Layout (all integers little-endian, fields back to back, no alignment):
//
//   Header, at ArchiveOffset of the setup executable
//     Magic        3 bytes   "QVA"
//     Title        text      product title (Windows-1252)
//     TargetPath   text      default installation directory (Windows-1252)
//     FileCount    int32     number of entry records that follow
//
//   Entry record, FileCount times, the first right behind the header
//     FileName     text      name relative to the chosen directory (Windows-1252)
//     OriginalSize int32     size of the content before compression
//     ToSystemDir  uint8     0: target directory, anything else: system dir
//     Data         bytes     the content as one zlib stream (RFC 1950)
//
//   text and bytes fields: a uint16 count followed by that many bytes. A count
//   of 0..65534 is the plain form; the count 65535 is followed by a uint32
//   length and then that many bytes (for fields of 65,535 bytes and more).
//
// There is no index, version or checksum: a record is found only by reading
// all records before it. The reader therefore checks, when it opens an
// archive, that the header and every record lie inside the file, so that a
// setup cut short (an interrupted download) is refused before anything is
// installed.
#pragma once

#include <stdint.h>

#include "../common/ByteSource.h"
#include "../common/RunError.h"
#include "../common/Str.h"

constexpr uint8_t ArchiveMagic[3] = {'Q', 'V', 'A'};
constexpr uint16_t LongFieldMarker = 0xFFFF;
constexpr uint32_t MinEntrySize = 9;  // three empty fields' counts + size + flag

struct ArchiveHeader {
    WStr Title;
    WStr TargetPath;
    int32_t FileCount = 0;
};

struct ArchiveEntry {
    WStr FileName;
    int32_t OriginalSize = 0;
    uint8_t ToSystemDir = 0;
    Bytes Data;

    void Clear() { FileName = WStr(); OriginalSize = 0; ToSystemDir = 0; Data.Clear(); }
};

// Decodes text bytes of the archive to the program's wide strings.
typedef bool (*AnsiDecoder)(const uint8_t* p, size_t n, WStr& out);

// Why an archive was refused when opened.
enum class ArchiveCheck { Ok, BadMagic, Truncated, BadFileCount };

class ArchiveReader {
public:
    ArchiveReader(ByteSource& src, AnsiDecoder decode, WStr errorSource)
        : src_(src), decode_(decode), source_(static_cast<WStr&&>(errorSource)) {}

    // Reads the header at offset and checks the whole archive's structure.
    // `check` says whether the archive is usable; the RunError reports an I/O
    // failure of the source itself. On success the position is at entry 1.
    RunError Open(uint64_t offset, ArchiveHeader& header, ArchiveCheck& check);

    // Reads the record at the current position. On any failure the position
    // stays at the record's start, so that reading again starts afresh.
    RunError ReadEntry(ArchiveEntry& entry);

    // Passes over the record at the current position by its counts alone,
    // as the opening walk does: nothing is allocated and no content is read,
    // so a record too big for memory can still be passed over. On failure
    // the position stays where it was.
    RunError SkipEntry();

    uint64_t Position() const { return pos_; }

private:
    RunError ReadField(uint64_t& pos, Bytes& out);
    RunError ReadFieldLength(uint64_t& pos, uint32_t& length);
    RunError ReadText(uint64_t& pos, WStr& out);
    RunError ReadRaw(uint64_t& pos, void* dst, size_t n);
    bool StepOverRecord(uint64_t& pos, RunError& err);
    bool WalkEntries(uint64_t pos, int32_t count, RunError& err);
    RunError PastEnd() const;

    ByteSource& src_;
    AnsiDecoder decode_;
    WStr source_;
    uint64_t pos_ = 0;
};
