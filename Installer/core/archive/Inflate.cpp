#include "Inflate.h"

#include "common/Texts.h"

namespace {
// zlib status codes that uncompress reports.
constexpr int Z_MEM_ERROR = -4;
constexpr int Z_BUF_ERROR = -5;
constexpr int Z_DATA_ERROR = -3;

RunError StatusError(int status, const WStr& source) {
    long number;
    const char* text;
    switch (status) {
        case Z_DATA_ERROR: number = ErrNo::DataDamaged; text = Texts::ErrDataDamaged; break;
        case Z_BUF_ERROR: number = ErrNo::DataTooLarge; text = Texts::ErrDataTooLarge; break;
        case Z_MEM_ERROR: number = ErrNo::OutOfMemory; text = Texts::ErrOutOfMemory; break;
        default: number = ErrNo::DataDamaged; text = Texts::ErrInflateFailed; break;
    }
    // The status behind the text as " (zlib-Status -3)", written as a file's
    // name is behind its error: into the error itself, no string copied.
    RunError e = RunError::Make(number, text, source);
    AppendFileName(e.Description, WStr::FromInt(status), Texts::ZlibStatusLabel);
    return e;
}
}  // namespace

// Computed in integers, with the same result as the computation in doubles:
// the stored size s = 100 q + m gives s + s / 100 + 12 = s + q + 12 + m / 100.
// In doubles the error of the three steps stays below 0.00001 for every
// 32-bit s, while a fraction m / 100 other than one half lies at least 0.01
// from the rounding boundary; a half (m = 50) is computed exactly. So the
// result rounds up for m above 50, and for m = 50 up to the even number. For
// negative s the result is 12 + s down to s = -12 (its fraction, -0.01 to
// -0.12, rounds to 0) and negative below.
RunError ComputeCapacity(int32_t originalSize, int32_t& capacity, const WStr& source) {
    if (originalSize < -12) return RunError::Make(ErrNo::InvalidArgument, Texts::ErrNegativeSize, source);
    int64_t total = (int64_t)originalSize + 12;
    if (originalSize > 0) {
        const int32_t q = originalSize / 100, m = originalSize % 100;
        total += q;
        if (m > 50 || (m == 50 && (total & 1))) ++total;
    }
    if (total > INT32_MAX) return RunError::Make(ErrNo::Overflow, Texts::ErrOverflow, source);
    capacity = (int32_t)total;
    return RunError::None();
}

RunError InflateWithCapacity(UncompressFn uncompress, Bytes& Data, int32_t capacity, const WStr& source) {
    Bytes out;
    if (!out.Resize((size_t)capacity))
        return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, source);
    uint32_t produced = (uint32_t)capacity;
    // zlib wants a valid pointer even for empty buffers.
    static const uint8_t kEmpty[1] = {0};
    uint8_t scratch[1];
    int status = uncompress(out.size() ? out.data() : scratch, &produced,
                            Data.size() ? Data.data() : kEmpty, (uint32_t)Data.size());
    if (status != 0) return StatusError(status, source);
    if (produced > (uint32_t)capacity) produced = (uint32_t)capacity;
    if (!out.Resize(produced)) return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, source);
    Data.Swap(out);
    return RunError::None();
}

RunError InflateEntryData(UncompressFn uncompress, Bytes& Data, int32_t originalSize, const WStr& source) {
    int32_t capacity = 0;
    RunError err = ComputeCapacity(originalSize, capacity, source);
    if (err.failed()) return err;
    return InflateWithCapacity(uncompress, Data, capacity, source);
}
