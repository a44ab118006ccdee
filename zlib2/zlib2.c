/* zlib2.dll: zlib's uncompress for the setup program.
 *
 * The installer calls `uncompress` through a stdcall function pointer (the
 * Windows API convention, callee pops the 16 bytes of arguments). Debian's
 * MinGW libz.a is built cdecl, so this thin wrapper re-exports it with the
 * convention the caller expects. The wrapper has its own name on purpose: the
 * export name "uncompress" is mapped to it in zlib2.def, and inside this DLL
 * the name `uncompress` keeps meaning libz's cdecl function.
 */
#include <windows.h>
#include <zlib.h>

int __stdcall zlib2_uncompress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen)
{
    return uncompress(dest, destLen, source, sourceLen);
}

/* libz's inflate refers to crc32 only for gzip-wrapped streams. uncompress
 * opens every stream with the zlib wrapper (inflateInit, window bits 15), so
 * inflate never computes a CRC here, and libz's crc32.o with its tables
 * (about 7 KB) would be dead weight in every setup. Defining the symbol here
 * keeps the linker from pulling crc32.o out of libz.a. Were a gzip stream
 * ever inflated through this DLL, the zero checksum would make inflate
 * reject it rather than pass unchecked data. */
uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len)
{
    (void)crc;
    (void)buf;
    (void)len;
    return 0;
}

/* Entry point of the DLL. The library keeps no state and needs no C runtime
 * start-up of its own (msvcrt.dll initialises itself), so the MinGW DLL
 * start-up code is left out and this is all there is. */
BOOL WINAPI zlib2_entry(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
