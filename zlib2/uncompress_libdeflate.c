/* zlib2_uncompress over libdeflate's decompressor.
 *
 * libdeflate inflates a whole buffer in one pass, which is exactly the shape
 * of uncompress: the output buffer is also the window, so there is no 32 KB
 * window to fill and copy as with zlib's streaming inflate.
 *
 * The decompressor (its Huffman decode tables, about 11.5 KB) lives on the
 * caller's stack for the one call. That keeps the function reentrant and the
 * DLL free of any import: no heap, no C run-time. Its type is private to
 * deflate_decompress.c, so this file compiles that source itself.
 */
#include "lib/deflate_decompress.c"

#include "zlib2.h"

/* libdeflate_alloc_decompressor and libdeflate_free_decompressor come along
 * with deflate_decompress.c; nothing calls them here, and they are not
 * exported. These keep them linkable without a heap. */
void* libdeflate_malloc(size_t size)
{
	(void)size;
	return NULL;
}

void libdeflate_free(void* ptr)
{
	(void)ptr;
}

int ZLIB2_API zlib2_uncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen)
{
	/* Set up as libdeflate_alloc_decompressor would: all zero. */
	struct libdeflate_decompressor decompressor;
	memset(&decompressor, 0, sizeof decompressor);

	size_t produced = 0;
	enum libdeflate_result result =
		libdeflate_zlib_decompress(&decompressor, source, sourceLen, dest, *destLen, &produced);
	if (result == LIBDEFLATE_SUCCESS) {
		*destLen = (uint32_t)produced;
		return ZLIB2_OK;
	}
	/* libdeflate does not say how far it got before it failed. zlib would
	 * report the bytes written so far; no caller may use them, since they are
	 * not the content, so the length says "nothing" instead. */
	*destLen = 0;
	return result == LIBDEFLATE_INSUFFICIENT_SPACE ? ZLIB2_BUF_ERROR : ZLIB2_DATA_ERROR;
}
