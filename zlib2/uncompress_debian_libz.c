/* zlib2_uncompress over Debian's MinGW libz.a: the build that the installer
 * carried before, kept for the benchmark's comparison only.
 *
 * libz.a is built cdecl; this wrapper gives uncompress the stdcall
 * convention. Its memory comes from msvcrt.dll's malloc. */
#include <zlib.h>

#include "zlib2.h"

int ZLIB2_API zlib2_uncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen)
{
	uLongf length = *destLen;
	int status = uncompress(dest, &length, source, sourceLen);
	*destLen = (uint32_t)length;
	return status;
}

/* inflate refers to crc32 only for gzip-wrapped streams, which uncompress
 * never opens; this keeps libz's CRC-32 code and tables out. */
uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len)
{
	(void)crc;
	(void)buf;
	(void)len;
	return 0;
}
