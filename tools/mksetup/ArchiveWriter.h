// Writes a setup in the layout that Installer/core/archive/ArchiveFormat.h
// describes (and that ArchiveReader reads back): the program in front, then
// the archive, a header and one record per file, fields back to back,
// integers little-endian, text and data fields as a count (the long form
// from 65,535 bytes on) followed by their bytes; and, behind the last
// record, the optional version-2 checksum trailer described there too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mksetup {

// Where the setup's bytes go. Write throws on failure.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void Write(const void* data, size_t n) = 0;
};

// Bytes at a file offset.
struct ByteRange {
    size_t at = 0, size = 0;
};

// The count in front of a text or data field. Fields up to 65,534 bytes take
// the plain 16-bit count; from 65,535 bytes on the count is 65,535 followed by
// the 32-bit length. Throws std::length_error above 4 GiB - 1.
void AppendFieldCount(std::vector<uint8_t>& out, uint64_t length);

class ArchiveWriter {
public:
    explicit ArchiveWriter(OutputSink& sink) : sink_(sink) {}

    // The program in front of the archive, before anything else. The
    // trailer's CRC reads the bytes of `readAsZeros` (the header fields that
    // signing rewrites) as zeros; the file gets them as they are.
    void WriteProgram(const std::vector<uint8_t>& program, const std::vector<ByteRange>& readAsZeros);

    // Texts are Windows-1252 bytes.
    void WriteHeader(const std::string& title, const std::string& targetPath, int32_t fileCount);
    void WriteEntry(const std::string& fileName, int32_t originalSize, uint8_t toSystemDir, const uint8_t* data,
                    size_t dataSize);

    // The version-2 checksum trailer over everything written so far, the
    // program included: call it once, after the last entry.
    void WriteTrailer();

    // Whether the trailer's magic lies among the archive's last TrailerSize
    // bytes, where the installer begins to look for a trailer in a setup
    // without the mark (a count made longer would end its walk inside one):
    // it would take those bytes for a trailer that does not belong there and
    // refuse the setup as damaged.
    bool EndsLikeATrailer() const;

    // Every byte written, the program and the trailer included.
    uint64_t BytesWritten() const { return written_; }
    // The archive's length and the CRC-32 of everything in front of the
    // trailer, as the trailer records them.
    uint64_t ArchiveLength() const { return archiveLength_; }
    uint32_t SetupCrc32() const { return crc_; }

private:
    void Put(const uint8_t* data, size_t n);

    OutputSink& sink_;
    uint64_t written_ = 0;
    uint64_t archiveLength_ = 0;
    uint32_t crc_ = 0;
    std::vector<uint8_t> tail_;  // the archive's last bytes, up to a trailer's length
    bool trailerWritten_ = false;
};

}  // namespace mksetup
