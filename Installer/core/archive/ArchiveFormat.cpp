#include "ArchiveFormat.h"

#include <string.h>

#include "common/ByteOrder.h"
#include "common/Texts.h"

RunError ArchiveReader::PastEnd() const {
    return RunError::Make(ErrNo::InputPastEnd, Texts::ErrInputPastEnd, source_);
}

RunError ArchiveReader::ReadRaw(uint64_t& pos, void* dst, size_t n) {
    if (pos > src_.Size() || n > src_.Size() - pos) return PastEnd();
    RunError err = src_.ReadAt(pos, dst, n);
    if (err.ok()) pos += n;
    return err;
}

RunError ArchiveReader::ReadFieldLength(uint64_t& pos, uint32_t& length) {
    uint8_t b[4];
    RunError err = ReadRaw(pos, b, 2);
    if (err.failed()) return err;
    length = LoadLE16(b);
    if (length != LongFieldMarker) return err;
    err = ReadRaw(pos, b, 4);
    if (err.ok()) length = LoadLE32(b);
    return err;
}

RunError ArchiveReader::ReadField(uint64_t& pos, Bytes& out) {
    uint32_t length = 0;
    RunError err = ReadFieldLength(pos, length);
    if (err.failed()) return err;
    // Checked against the bytes that are really there before allocating.
    if (pos > src_.Size() || length > src_.Size() - pos) return PastEnd();
    Bytes tmp;
    if (!tmp.Resize(length)) return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, source_);
    err = ReadRaw(pos, tmp.data(), length);
    if (err.ok()) out.Swap(tmp);
    return err;
}

RunError ArchiveReader::ReadText(uint64_t& pos, WStr& out) {
    Bytes raw;
    RunError err = ReadField(pos, raw);
    if (err.failed()) return err;
    WStr text;
    if (!decode_(raw.data(), raw.size(), text))
        return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, source_);
    out = static_cast<WStr&&>(text);
    return err;
}

// Steps over the record at `pos` without reading its contents: two or three
// small counts. False when the record reaches past the end.
bool ArchiveReader::StepOverRecord(uint64_t& pos, RunError& err) {
    const uint64_t size = src_.Size();
    uint32_t n = 0;
    err = ReadFieldLength(pos, n);
    if (err.failed()) return false;
    if (pos > size || n > size - pos) return false;
    pos += n;
    if (size - pos < 5) return false;  // OriginalSize, ToSystemDir
    pos += 5;
    err = ReadFieldLength(pos, n);
    if (err.failed()) return false;
    if (pos > size || n > size - pos) return false;
    pos += n;
    return true;
}

// Steps `pos` over `count` records. False when a record reaches past the end.
bool ArchiveReader::WalkEntries(uint64_t& pos, int32_t count, RunError& err) {
    for (int32_t i = 0; i < count; ++i)
        if (!StepOverRecord(pos, err)) return false;
    return true;
}

RunError ArchiveReader::Open(uint64_t offset, ArchiveHeader& header, ArchiveCheck& check) {
    check = ArchiveCheck::Truncated;
    uint64_t pos = offset;
    uint8_t magic[3];
    RunError err = ReadRaw(pos, magic, 3);
    if (err.Is(ErrNo::InputPastEnd)) {
        // Fewer than three bytes: whatever is there is not our magic.
        check = ArchiveCheck::BadMagic;
        return RunError::None();
    }
    if (err.failed()) return err;
    if (memcmp(magic, ArchiveMagic, 3) != 0) {
        check = ArchiveCheck::BadMagic;
        return RunError::None();
    }

    err = ReadText(pos, header.Title);
    if (err.failed()) return err.Is(ErrNo::InputPastEnd) ? RunError::None() : err;
    err = ReadText(pos, header.TargetPath);
    if (err.failed()) return err.Is(ErrNo::InputPastEnd) ? RunError::None() : err;
    uint8_t b[4];
    err = ReadRaw(pos, b, 4);
    if (err.failed()) return err.Is(ErrNo::InputPastEnd) ? RunError::None() : err;
    header.FileCount = (int32_t)LoadLE32(b);

    const uint64_t remaining = src_.Size() - pos;
    // Multiplied rather than divided: the 32-bit program then needs no 64-bit
    // division routine, and the product of a 31-bit count cannot overflow.
    if (header.FileCount < 0 || (uint64_t)header.FileCount * MinEntrySize > remaining) {
        check = ArchiveCheck::BadFileCount;
        return RunError::None();
    }
    uint64_t end = pos;
    if (!WalkEntries(end, header.FileCount, err)) {
        if (err.failed() && !err.Is(ErrNo::InputPastEnd)) return err;
        check = ArchiveCheck::Truncated;
        return RunError::None();
    }
    pos_ = pos;
    walkEnd_ = end;
    check = ArchiveCheck::Ok;
    return RunError::None();
}

RunError ArchiveReader::ReadEntry(ArchiveEntry& entry) {
    uint64_t pos = pos_;
    ArchiveEntry tmp;
    RunError err = ReadText(pos, tmp.FileName);
    uint8_t b[5];
    if (err.ok()) err = ReadRaw(pos, b, 5);
    if (err.ok()) {
        tmp.OriginalSize = (int32_t)LoadLE32(b);
        tmp.ToSystemDir = b[4];
        err = ReadField(pos, tmp.Data);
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
    if (!StepOverRecord(pos, err)) return err.failed() ? err : PastEnd();
    pos_ = pos;
    return err;
}
