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
//   Checksum trailer, optional, directly behind the last entry record
//     Magic        8 bytes   FF FF 'Q' 'V' 'C' 'R' 'C', then the version:
//                            '1' or '2'
//     ArchiveLength uint64   bytes from ArchiveOffset to the end of the last
//                            entry record (where this trailer begins)
//     Crc32        uint32    CRC-32 (the IEEE polynomial as zlib's crc32
//                            computes it) of
//                            version '1': the archive, those ArchiveLength
//                                         bytes;
//                            version '2': every byte of the file in front of
//                                         the trailer, the program and its
//                                         padding included, with the PE
//                                         header's CheckSum field and its
//                                         certificate-table entry (the 12
//                                         bytes signing rewrites) read as
//                                         zeros.
//
//   Mark, in a setup with a version-2 trailer: the eight bytes
//     'Q' 'V' 'C' 'R' 'C' '2' FF FF at file offset 0x28, reserved words of
//     the program's DOS header that no loader reads. It says that a trailer
//     follows, inside the bytes its CRC covers: a setup so marked whose
//     trailer is missing, unreadable or of version '1' is damaged.
//
//   text and bytes fields: a uint16 count followed by that many bytes. A count
//   of 0..65534 is the plain form; the count 65535 is followed by a uint32
//   length and then that many bytes (for fields of 65,535 bytes and more).
//
// There is no index or version field: a record is found only by reading all
// records before it. The reader therefore checks, when it opens an archive,
// that the header and every record lie inside the file, so that a setup cut
// short (an interrupted download) is refused before anything is installed.
//
// The records carry no checksum of their own; the trailer covers the setup
// as a whole. The assembler writes version '2' and the mark, so that a
// flipped byte anywhere in the setup (a bad download, a bad disk sector),
// in the program, in the decompression library it carries, in the archive
// or in the trailer itself, is found before anything is written, not when
// its entry is inflated halfway through an installation. Version '1', which
// covers the archive alone, is what earlier assemblers wrote; it is still
// read. Reading the records never needs the trailer: a reader that does not
// know it stops at the last record and never sees it, and an unmarked setup
// without it (other writers) stays valid. Its magic begins with the
// long-form count marker followed by a length of over a gigabyte, so it
// cannot be taken for the start of another record. Behind it may follow the
// certificate table that signing appends, but no second trailer: a magic
// anywhere but at the walk's end is damage. The two fields that
// signing patches in the program's header are left out of the CRC, so that
// signing and re-signing keep it valid. ArchiveTrailer.h reads and checks
// it, starting where the reader's walk over the records ended (WalkEnd).
#pragma once

#include <stdint.h>

#include "common/ByteSource.h"
#include "common/RunError.h"
#include "common/Str.h"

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
    // `errorSource` (UTF-8, as the program's texts) outlives the reader.
    ArchiveReader(ByteSource& src, AnsiDecoder decode, const char* errorSource)
        : src_(src), decode_(decode), source_(errorSource) {}

    // Reads the header at offset and checks the whole archive's structure.
    // `check` says whether the archive is usable; the RunError reports an I/O
    // failure of the source itself. On success the position is at entry 1.
    RunError Open(uint64_t offset, ArchiveHeader& header, ArchiveCheck& check);

    // Reads the record at the current position. On any failure the position
    // stays at the record's start, so that reading again starts afresh, and
    // of the record only its name is set, when it was read.
    RunError ReadEntry(ArchiveEntry& entry);

    // Passes over the record at the current position by its counts alone,
    // as the opening walk does: nothing is allocated and no content is read,
    // so a record too big for memory can still be passed over. On failure
    // the position stays where it was.
    RunError SkipEntry();

    uint64_t Position() const { return pos_; }
    // Where Open's walk over the records ended: the byte behind the last
    // record, where a checksum trailer would begin. Set when Open found the
    // archive usable.
    uint64_t WalkEnd() const { return walkEnd_; }

private:
    // The reads below go on only while all is well: each answers false, with
    // `err` set, when it fails (`err` comes in without an error), and moves
    // `pos` behind what it read when it succeeds.
    bool ReadField(uint64_t& pos, Bytes& out, RunError& err);
    bool ReadFieldLength(uint64_t& pos, uint32_t& length, RunError& err);
    bool ReadText(uint64_t& pos, WStr& out, RunError& err);
    bool ReadRaw(uint64_t& pos, void* dst, size_t n, RunError& err);
    // Steps over the record at `pos`; false when it reaches past the end,
    // with `err` set only when the source failed.
    bool StepOverRecord(uint64_t& pos, RunError& err);
    // Open's reading and walk: what it found, `err` set when a read failed.
    ArchiveCheck Walk(uint64_t pos, ArchiveHeader& header, RunError& err);
    // Sets `err` to the program's own error `number` with `text`, from this
    // reader's source, and answers false.
    bool Fail(RunError& err, long number, const char* text) const;

    ByteSource& src_;
    AnsiDecoder decode_;
    const char* source_;
    uint64_t pos_ = 0;
    uint64_t walkEnd_ = 0;
};
