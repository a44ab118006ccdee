/*
 * Adapts zlib's uncompress2 to the installer's 32-bit length interface and keeps, per thread, how
 * many input bytes the last call consumed.
 */
#include "HostInflate.h"

#include <zlib.h>

namespace mksetup {
namespace {
thread_local uLong g_consumed = 0;
}  // namespace

int ZLIB2_CALL HostUncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen) {
    uLongf d = *destLen;
    uLong s = sourceLen;
    const int status = uncompress2(dest, &d, source, &s);
    *destLen = static_cast<uint32_t>(d);
    g_consumed = s;
    return status;
}

uint64_t HostUncompressConsumed() { return g_consumed; }

}  // namespace mksetup
