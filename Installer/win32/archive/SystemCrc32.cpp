// The Windows programs' CRC-32 of the checksum trailer: the system's own.
#include <windows.h>

#include "archive/Crc32.h"

// ntdll's own, in every Windows since NT; no user-mode header declares it.
// It continues a CRC-32 as zlib's crc32 does.
extern "C" __declspec(dllimport) DWORD WINAPI RtlComputeCrc32(DWORD crc, const BYTE* p, INT n);

// Kept a function of its own, not inlined into its two callers in the stub
// (the checksum and the library image): one call of the import, one address
// for the loader to relocate.
__attribute__((noinline)) uint32_t ContinueCrc32(uint32_t crc, const uint8_t* p, size_t n) {
    return RtlComputeCrc32(crc, p, (INT)n);
}
