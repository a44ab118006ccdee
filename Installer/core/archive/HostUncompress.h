// The host's zlib in the shape of zlib2.dll's `uncompress`, for the
// portable inflation call in the tools and the tests (never in the stub).
// The host's uLong may be 64 bits; zlib2.dll's is 32.
#pragma once

#include <zlib.h>

#include "archive/Inflate.h"

inline int ZLIB2_CALL HostUncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* source,
                                     uint32_t sourceLen) {
    uLongf n = *destLen;
    int status = uncompress(dest, &n, source, sourceLen);
    *destLen = (uint32_t)n;
    return status;
}
