/* zlib2_uncompress over zlib's own inflate, built from zlib's source.
 *
 * The status rules are those of zlib's uncompress (uncompr.c): a stream that
 * ends early is damaged unless the output is full, and a stream that needs a
 * preset dictionary is damaged. One inflate call with Z_FINISH does the work
 * here, so inflate needs its sliding window (32 KB) only when the output
 * buffer turns out too small.
 *
 * inflate's memory (its state and, in that one case, the window) comes from
 * an arena on the caller's stack: reentrant, and no import of a heap.
 */
#include <stddef.h>

#include "zlib.h"
#include "zlib2.h"

/* inflate's state is about 7 KB on a 32-bit target, the window 32 KB. */
#define ARENA_BYTES (48 * 1024)

struct Arena {
	size_t used;
	union {
		unsigned char bytes[ARENA_BYTES];
		double alignment;
	} space;
};

static voidpf ArenaAlloc(voidpf opaque, uInt items, uInt size)
{
	struct Arena* arena = (struct Arena*)opaque;
	if (size != 0 && items > ARENA_BYTES / size) return Z_NULL;
	size_t bytes = ((size_t)items * size + 7) & ~(size_t)7;
	if (bytes > ARENA_BYTES - arena->used) return Z_NULL;
	voidpf block = arena->space.bytes + arena->used;
	arena->used += bytes;
	return block;
}

static void ArenaFree(voidpf opaque, voidpf address)
{
	(void)opaque;
	(void)address;
}

int ZLIB2_API zlib2_uncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen)
{
	struct Arena arena;
	arena.used = 0;
	/* inflate wants a place to write to even when there is no room. */
	Bytef noRoom[1];

	z_stream stream;
	stream.next_in = (z_const Bytef*)source;
	stream.avail_in = sourceLen;
	stream.next_out = *destLen ? dest : noRoom;
	stream.avail_out = *destLen;
	stream.zalloc = ArenaAlloc;
	stream.zfree = ArenaFree;
	stream.opaque = &arena;

	int status = inflateInit(&stream);
	if (status != Z_OK) {
		*destLen = 0;
		return status;
	}
	status = inflate(&stream, Z_FINISH);
	*destLen = (uint32_t)stream.total_out;
	inflateEnd(&stream);

	if (status == Z_STREAM_END) return ZLIB2_OK;
	if (status == Z_NEED_DICT) return ZLIB2_DATA_ERROR;
	if (status == Z_BUF_ERROR && stream.avail_out != 0) return ZLIB2_DATA_ERROR;
	return status;
}
