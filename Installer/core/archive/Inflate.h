// Inflating one archive entry in place with zlib's `uncompress`.
// Portable: the function pointer comes from zlib2.dll in the stub and from
// the host zlib in tests.
#pragma once

#include <stdint.h>

#include "common/RunError.h"
#include "common/Str.h"

#if defined(_WIN32)
#define ZLIB2_CALL __stdcall
#else
#define ZLIB2_CALL
#endif

// zlib's uncompress as zlib2.dll exports it (uLong is 32 bits on Windows).
typedef int(ZLIB2_CALL* UncompressFn)(uint8_t* dest, uint32_t* destLen, const uint8_t* source,
                                      uint32_t sourceLen);

// Output capacity for a stored size: OriginalSize plus one per cent plus 12
// bytes, as computed in double precision in that order and rounded to
// nearest, halves to even (the stub computes the same in integers). Fails
// with overflow above INT32_MAX and with an invalid argument when negative.
RunError ComputeCapacity(int32_t originalSize, int32_t& capacity, const WStr& source);

// Replaces Data with its inflated content, which must fit into `capacity`
// bytes (from ComputeCapacity). On every failure Data keeps the compressed
// bytes, so that a retry starts afresh.
RunError InflateWithCapacity(UncompressFn uncompress, Bytes& Data, int32_t capacity, const WStr& source);

// ComputeCapacity for the stored size, then InflateWithCapacity.
RunError InflateEntryData(UncompressFn uncompress, Bytes& Data, int32_t originalSize, const WStr& source);
