// The host's zlib behind the installer's `uncompress` interface, so that
// verify (and the tool's tests) inflate exactly as the installer does.
#pragma once

#include <stdint.h>

#include "archive/Inflate.h"

namespace mksetup {

// zlib's uncompress with the installer's 32-bit lengths (the host's uLong is
// 64 bits).
int ZLIB2_CALL HostUncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen);

// How many input bytes the last HostUncompress on this thread used: fewer
// than it was given means bytes behind the stream, which the installer would
// ignore.
uint64_t HostUncompressConsumed();

}  // namespace mksetup
