/*
 * Turns an entry's declared original size into an output buffer's capacity and inflates the
 * compressed bytes into a buffer of that size with a given `uncompress`. The capacity is the size
 * plus one percent plus 12, rounded half to even, and must fit an int32. Data is replaced only
 * when inflation and the final resize succeed.
 */
#include "Inflate.h"

#include "../common/Texts.h"

namespace {
// Round to nearest, ties to even, without relying on the FPU's rounding mode.
double RoundHalfEven(double x) {
    // Example: -2.5 truncates to -2, which is above x, so f becomes -3, frac is 0.5 and -3 is odd,
    // giving -2; 62.5 gives 62 and 63.5 gives 64.
    double f = (double)(long long)x;  // truncates toward zero
    if (f > x) f -= 1.0;              // floor for negatives
    double frac = x - f;
    if (frac > 0.5) return f + 1.0;
    if (frac < 0.5) return f;
    long long fi = (long long)f;
    return (fi % 2 == 0) ? f : f + 1.0;
}

// zlib status codes that uncompress reports.
constexpr int Z_MEM_ERROR = -4;
constexpr int Z_BUF_ERROR = -5;
constexpr int Z_DATA_ERROR = -3;

// Any status that is not listed here is still reported as damaged data, with its own number in the
// text.
RunError StatusError(int status, const WStr& source) {
    long number;
    const wchar_t* text;
    switch (status) {
        case Z_DATA_ERROR: number = ErrNo::DataDamaged; text = Texts::ErrDataDamaged; break;
        case Z_BUF_ERROR: number = ErrNo::DataTooLarge; text = Texts::ErrDataTooLarge; break;
        case Z_MEM_ERROR: number = ErrNo::OutOfMemory; text = Texts::ErrOutOfMemory; break;
        default: number = ErrNo::DataDamaged; text = Texts::ErrInflateFailed; break;
    }
    WStr description(text);
    description += L" (";
    description += Texts::ZlibStatusLabel;
    description += WStr::FromInt(status);
    description += L")";
    return RunError::Make(number, description, source);
}
}  // namespace

RunError ComputeCapacity(int32_t originalSize, int32_t& capacity, const WStr& source) {
    // Each step is stored to a double so that x87 extended precision on i386
    // cannot change the result.
    volatile double percent = (double)originalSize * 0.01;
    volatile double sum = percent + (double)originalSize;
    volatile double total = sum + 12.0;
    // Example: originalSize 1000 gives 10 + 1000 + 12 = 1022.
    double rounded = RoundHalfEven(total);
    if (rounded > 2147483647.0) return RunError::Make(ErrNo::Overflow, Texts::ErrOverflow, source);
    // Only a negative originalSize can give a negative result.
    if (rounded < 0.0) return RunError::Make(ErrNo::InvalidArgument, Texts::ErrNegativeSize, source);
    capacity = (int32_t)rounded;
    return RunError::None();
}

RunError InflateWithCapacity(UncompressFn uncompress, Bytes& Data, int32_t capacity, const WStr& source) {
    Bytes out;
    if (!out.Resize((size_t)capacity))
        return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, source);
    // Goes in as the buffer's size and comes back as the number of bytes written.
    uint32_t produced = (uint32_t)capacity;
    // zlib wants a valid pointer even for empty buffers.
    static const uint8_t kEmpty[1] = {0};
    uint8_t scratch[1];
    int status = uncompress(out.size() ? out.data() : scratch, &produced,
                            Data.size() ? Data.data() : kEmpty, (uint32_t)Data.size());
    if (status != 0) return StatusError(status, source);
    // The count is clamped so that the resize below can never grow the buffer beyond what was
    // allocated.
    if (produced > (uint32_t)capacity) produced = (uint32_t)capacity;
    if (!out.Resize(produced)) return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, source);
    // Swapped only on success; every earlier return leaves Data holding the compressed bytes.
    Data.Swap(out);
    return RunError::None();
}

RunError InflateEntryData(UncompressFn uncompress, Bytes& Data, int32_t originalSize, const WStr& source) {
    int32_t capacity = 0;
    RunError err = ComputeCapacity(originalSize, capacity, source);
    if (err.failed()) return err;
    return InflateWithCapacity(uncompress, Data, capacity, source);
}
