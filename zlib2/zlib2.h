/* zlib2.dll's one function: zlib's `uncompress`, as the installer calls it.
 *
 *   status = uncompress(dest, &destLen, source, sourceLen)
 *
 * Inflates one whole zlib stream (RFC 1950: header, deflate data, Adler-32 of
 * the content) from source into dest. destLen holds the room in dest on the
 * way in and the number of bytes produced on the way out. The status values
 * are zlib's: 0 the stream was inflated completely and its Adler-32 matched;
 * -3 the stream is damaged or incomplete; -5 the content does not fit into
 * dest; -4 no memory. Only 0 means that dest holds the content.
 *
 * The DLL exports it undecorated as "uncompress" with the Windows API calling
 * convention (the callee pops its 16 bytes of arguments), see zlib2.def.
 * Outside Windows the same code builds with the platform's own convention,
 * so the native unit tests can run it.
 */
#ifndef ZLIB2_H
#define ZLIB2_H

#include <stdint.h>

#if defined(_WIN32)
#define ZLIB2_API __stdcall
#else
#define ZLIB2_API
#endif

#define ZLIB2_OK 0
#define ZLIB2_DATA_ERROR (-3)
#define ZLIB2_MEM_ERROR (-4)
#define ZLIB2_BUF_ERROR (-5)

#ifdef __cplusplus
extern "C" {
#endif

int ZLIB2_API zlib2_uncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen);

#ifdef __cplusplus
}
#endif

#endif
