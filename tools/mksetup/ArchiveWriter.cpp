/*
 * Writes an installer archive into a sink: an optional program image, then a header, file entries
 * and a checksum trailer, with integers appended low byte first. One running CRC-32 covers the
 * program, with chosen ranges read as zeros, and every byte passed through Put. written_ counts
 * everything sent to the sink, while archiveLength_ counts only Put bytes. WriteProgram must come
 * first, since it refuses once written_ is nonzero. Put is refused after WriteTrailer, and the
 * trailer can be written only once.
 */
#include "ArchiveWriter.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveTrailer.h"

namespace mksetup {
namespace {
void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void AppendText(std::vector<uint8_t>& out, const std::string& text) {
    AppendFieldCount(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}
}  // namespace

// Lengths below LongFieldMarker take two bytes, so 10 becomes 0A 00. A length equal to the marker
// or above it takes the marker and then four bytes.
void AppendFieldCount(std::vector<uint8_t>& out, uint64_t length) {
    if (length < LongFieldMarker) {
        AppendU16(out, static_cast<uint16_t>(length));
        return;
    }
    if (length > UINT32_MAX) throw std::length_error("field longer than 4 GiB - 1 bytes");
    AppendU16(out, LongFieldMarker);
    AppendU32(out, static_cast<uint32_t>(length));
}

// The CRC comes from zlib, not from the installer's own code, so that a
// fault in either shows when one checks the other's trailer.
void ArchiveWriter::WriteProgram(const std::vector<uint8_t>& program, const std::vector<ByteRange>& readAsZeros) {
    if (written_) throw std::logic_error("the program must come first");
    if (program.empty()) return;
    // The zeroed copy feeds only the CRC; the sink receives the program unchanged.
    std::vector<uint8_t> seen = program;
    for (const ByteRange& r : readAsZeros) {
        // Written as a subtraction so that r.at + r.size cannot wrap around; a range ending
        // exactly at the program's end is accepted.
        if (r.at > seen.size() || seen.size() - r.at < r.size) throw std::logic_error("field outside the program");
        std::fill_n(seen.begin() + static_cast<std::ptrdiff_t>(r.at), r.size, uint8_t(0));
    }
    sink_.Write(program.data(), program.size());
    written_ += program.size();
    crc_ = static_cast<uint32_t>(crc32_z(crc_, seen.data(), seen.size()));
}

void ArchiveWriter::Put(const uint8_t* data, size_t n) {
    if (trailerWritten_) throw std::logic_error("archive bytes written behind the checksum trailer");
    if (!n) return;  // (zlib's crc32 of a null pointer is 0, not the CRC so far)
    sink_.Write(data, n);
    written_ += n;
    archiveLength_ += n;
    crc_ = static_cast<uint32_t>(crc32_z(crc_, data, n));
    // Only the last TrailerSize bytes of each write are appended, then older bytes are trimmed, so
    // tail_ always holds the archive's final TrailerSize bytes whatever the write sizes.
    const size_t keep = std::min(n, TrailerSize);
    tail_.insert(tail_.end(), data + n - keep, data + n);
    if (tail_.size() > TrailerSize) tail_.erase(tail_.begin(), tail_.end() - TrailerSize);
}

bool ArchiveWriter::EndsLikeATrailer() const {
    return std::search(tail_.begin(), tail_.end(), TrailerMagic, TrailerMagic + sizeof TrailerMagic) != tail_.end();
}

void ArchiveWriter::WriteHeader(const std::string& title, const std::string& targetPath, int32_t fileCount) {
    std::vector<uint8_t> h(ArchiveMagic, ArchiveMagic + 3);
    AppendText(h, title);
    AppendText(h, targetPath);
    AppendU32(h, static_cast<uint32_t>(fileCount));
    Put(h.data(), h.size());
}

void ArchiveWriter::WriteEntry(const std::string& fileName, int32_t originalSize, uint8_t toSystemDir,
                               const uint8_t* data, size_t dataSize) {
    std::vector<uint8_t> head;
    AppendText(head, fileName);
    AppendU32(head, static_cast<uint32_t>(originalSize));
    head.push_back(toSystemDir);
    AppendFieldCount(head, dataSize);
    Put(head.data(), head.size());
    Put(data, dataSize);
}

void ArchiveWriter::WriteTrailer() {
    if (trailerWritten_) throw std::logic_error("checksum trailer written twice");
    uint8_t t[TrailerSize];
    // The recorded length is archiveLength_, which excludes the program, while crc_ also covers
    // the program. The trailer bypasses Put, so its bytes enter neither the CRC nor tail_.
    StoreArchiveTrailer({TrailerVersionWhole, archiveLength_, crc_, 0}, t);
    sink_.Write(t, sizeof t);
    written_ += sizeof t;
    trailerWritten_ = true;
}

}  // namespace mksetup
