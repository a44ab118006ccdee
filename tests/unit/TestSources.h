// Byte sources for reader tests: archive bytes with a long run of zeros that
// is never stored (a record of a gigabyte costs nothing until someone
// allocates for it), and reads that fail where they touch a given range.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/ByteSource.h"

namespace testbytes {

class SparseSource : public ByteSource {
public:
    // `bytes` with `gapSize` zero bytes standing between bytes[gapAt - 1]
    // and bytes[gapAt].
    explicit SparseSource(std::vector<uint8_t> bytes, uint64_t gapAt = 0, uint64_t gapSize = 0)
        : bytes_(static_cast<std::vector<uint8_t>&&>(bytes)), gapAt_(gapAt), gapSize_(gapSize) {}

    // Reads that touch [from, to) fail with `number` of `kind`, `times`
    // times; -1 for always.
    void FailReadsIn(uint64_t from, uint64_t to, int times, long number, ErrorKind kind = ErrorKind::Own) {
        failFrom_ = from;
        failTo_ = to;
        failuresLeft_ = times;
        failNumber_ = number;
        failKind_ = kind;
    }
    int FailedReads() const { return failed_; }

    uint64_t Size() const override { return bytes_.size() + gapSize_; }

    RunError ReadAt(uint64_t pos, void* dst, size_t n) override {
        if (pos > Size() || n > Size() - pos) return RunError::Make(62, L"past end", L"SparseSource");
        if (failuresLeft_ != 0 && pos < failTo_ && pos + n > failFrom_) {
            if (failuresLeft_ > 0) --failuresLeft_;
            ++failed_;
            RunError e = RunError::Make(failNumber_, L"read failed", L"SparseSource");
            e.Kind = failKind_;
            return e;
        }
        uint8_t* out = static_cast<uint8_t*>(dst);
        for (size_t i = 0; i < n; ++i) out[i] = At(pos + i);
        return RunError::None();
    }

private:
    uint8_t At(uint64_t pos) const {
        if (pos < gapAt_) return bytes_[pos];
        if (pos < gapAt_ + gapSize_) return 0;
        return bytes_[pos - gapSize_];
    }

    std::vector<uint8_t> bytes_;
    uint64_t gapAt_;
    uint64_t gapSize_;
    uint64_t failFrom_ = 0;
    uint64_t failTo_ = 0;
    int failuresLeft_ = 0;
    long failNumber_ = 0;
    ErrorKind failKind_ = ErrorKind::Own;
    int failed_ = 0;
};

}  // namespace testbytes
