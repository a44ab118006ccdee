#include "ByteSource.h"

#include <string.h>

#include "common/Texts.h"

RunError MemoryByteSource::ReadAt(uint64_t pos, void* dst, size_t n) {
    if (pos > n_ || n > n_ - pos)
        return RunError::Make(ErrNo::InputPastEnd, Texts::ErrInputPastEnd, L"MemoryByteSource");
    if (n) memcpy(dst, p_ + pos, n);
    return RunError::None();
}
