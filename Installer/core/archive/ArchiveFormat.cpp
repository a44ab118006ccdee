#include "ArchiveFormat.h"

#include <string.h>

#include "common/ByteOrder.h"
#include "common/Texts.h"

bool ArchiveReader::Fail(RunError& err, long number, const char* text) const {
    err = RunError::Make(number, text, source_);
    return false;
}

bool ArchiveReader::ReadRaw(uint64_t& pos, void* dst, size_t n, RunError& err) {
    const uint64_t size = src_.Size();
    if (pos > size || n > size - pos) return Fail(err, ErrNo::InputPastEnd, Texts::ErrInputPastEnd);
    if (!src_.Read(pos, dst, n, err)) return false;
    pos += n;
    return true;
}

bool ArchiveReader::ReadFieldLength(uint64_t& pos, uint32_t& length, RunError& err) {
    uint8_t b[4];
    if (!ReadRaw(pos, b, 2, err)) return false;
    length = LoadLE16(b);
    if (length != LongFieldMarker) return true;
    if (!ReadRaw(pos, b, 4, err)) return false;
    length = LoadLE32(b);
    return true;
}

bool ArchiveReader::ReadField(uint64_t& pos, Bytes& out, RunError& err) {
    uint32_t length = 0;
    if (!ReadFieldLength(pos, length, err)) return false;
    // Checked against the bytes that are really there before allocating.
    const uint64_t size = src_.Size();
    if (pos > size || length > size - pos) return Fail(err, ErrNo::InputPastEnd, Texts::ErrInputPastEnd);
    Bytes tmp;
    if (!tmp.Resize(length)) return Fail(err, ErrNo::OutOfMemory, Texts::ErrOutOfMemory);
    if (!ReadRaw(pos, tmp.data(), length, err)) return false;
    out.Swap(tmp);
    return true;
}

bool ArchiveReader::ReadText(uint64_t& pos, WStr& out, RunError& err) {
    Bytes raw;
    if (!ReadField(pos, raw, err)) return false;
    WStr text;
    if (!decode_(raw.data(), raw.size(), text)) return Fail(err, ErrNo::OutOfMemory, Texts::ErrOutOfMemory);
    out = static_cast<WStr&&>(text);
    return true;
}

// Two or three small counts: the name's, then the original size and the
// flag (5 bytes), then the data's; no contents are read.
bool ArchiveReader::StepOverRecord(uint64_t& pos, RunError& err) {
    const uint64_t size = src_.Size();
    for (uint32_t behind = 5;; behind = 0) {
        uint32_t n = 0;
        if (!ReadFieldLength(pos, n, err)) return false;
        if (pos > size || n > size - pos || size - pos - n < behind) return false;
        pos += n + behind;
        if (!behind) return true;
    }
}

ArchiveCheck ArchiveReader::Walk(uint64_t pos, ArchiveHeader& header, RunError& err) {
    uint8_t b[4];
    if (!ReadRaw(pos, b, 3, err))
        // Fewer than three bytes: whatever is there is not our magic.
        return err.Is(ErrNo::InputPastEnd) ? ArchiveCheck::BadMagic : ArchiveCheck::Truncated;
    if (memcmp(b, ArchiveMagic, 3) != 0) return ArchiveCheck::BadMagic;
    if (!ReadText(pos, header.Title, err) || !ReadText(pos, header.TargetPath, err) || !ReadRaw(pos, b, 4, err))
        return ArchiveCheck::Truncated;
    header.FileCount = (int32_t)LoadLE32(b);

    const uint64_t remaining = src_.Size() - pos;
    // Multiplied rather than divided: the 32-bit program then needs no 64-bit
    // division routine, and the product of a 31-bit count cannot overflow.
    if (header.FileCount < 0 || (uint64_t)header.FileCount * MinEntrySize > remaining)
        return ArchiveCheck::BadFileCount;
    uint64_t end = pos;
    for (int32_t i = 0; i < header.FileCount; ++i)
        if (!StepOverRecord(end, err)) return ArchiveCheck::Truncated;
    pos_ = pos;
    walkEnd_ = end;
    return ArchiveCheck::Ok;
}

RunError ArchiveReader::Open(uint64_t offset, ArchiveHeader& header, ArchiveCheck& check) {
    RunError err;
    check = Walk(offset, header, err);
    // Bytes that are not there are what `check` tells; only another failure
    // of the source is an error.
    if (err.Is(ErrNo::InputPastEnd)) return RunError::None();
    return err;
}

RunError ArchiveReader::ReadEntry(ArchiveEntry& entry) {
    uint64_t pos = pos_;
    ArchiveEntry tmp;
    RunError err;
    uint8_t b[5];
    if (ReadText(pos, tmp.FileName, err) && ReadRaw(pos, b, 5, err)) {
        tmp.OriginalSize = (int32_t)LoadLE32(b);
        tmp.ToSystemDir = b[4];
        ReadField(pos, tmp.Data, err);
    }
    // The name, once read, also when the rest fails: it names the record in
    // the error.
    entry.FileName = static_cast<WStr&&>(tmp.FileName);
    if (err.failed()) return err;  // position stays at the record's start
    entry.OriginalSize = tmp.OriginalSize;
    entry.ToSystemDir = tmp.ToSystemDir;
    entry.Data.Swap(tmp.Data);
    pos_ = pos;
    return err;
}

RunError ArchiveReader::SkipEntry() {
    uint64_t pos = pos_;
    RunError err;
    if (!StepOverRecord(pos, err)) {
        if (err.ok()) Fail(err, ErrNo::InputPastEnd, Texts::ErrInputPastEnd);
        return err;
    }
    pos_ = pos;
    return err;
}
