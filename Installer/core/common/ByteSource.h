// Random-access bytes: the setup's own file in the stub (system/BinaryFile),
// memory in tests and in the assembler's own checks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/RunError.h"

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly n bytes at pos. A short read is an error.
    virtual RunError ReadAt(uint64_t pos, void* dst, size_t n) = 0;
    // ReadAt into the caller's error: false, with `err` set, when the read
    // fails. One function for the readers that go on only while all is well,
    // instead of a RunError made, moved and destroyed at each of their reads.
    bool Read(uint64_t pos, void* dst, size_t n, RunError& err);
};

class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    uint64_t Size() const override { return n_; }
    RunError ReadAt(uint64_t pos, void* dst, size_t n) override;

private:
    const uint8_t* p_;
    size_t n_;
};
