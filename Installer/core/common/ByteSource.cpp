/*
 * Read forwards ReadAt's error to the caller; the memory source copies only ranges lying wholly
 * inside its buffer.
 */
#include "ByteSource.h"

#include <string.h>

#include "common/Texts.h"

bool ByteSource::Read(uint64_t pos, void* dst, size_t n, RunError& err) {
    err = ReadAt(pos, dst, n);
    return err.ok();
}

RunError MemoryByteSource::ReadAt(uint64_t pos, void* dst, size_t n) {
    // Checked without adding pos and n.
    if (pos > n_ || n > n_ - pos)
        return RunError::Make(ErrNo::InputPastEnd, Texts::ErrInputPastEnd, L"MemoryByteSource");
    if (n) memcpy(dst, p_ + pos, n);
    return RunError::None();
}
