#!/usr/bin/env python3
"""LZNT1, the compression that every Windows since NT decompresses with
ntdll's RtlDecompressBuffer: how the stub carries zlib2.dll.

    lznt1.py image IN OUT   writes the library image the stub carries:
                            the uncompressed length and its CRC-32 (four
                            bytes each, little-endian), then the LZNT1 stream
    lznt1.py raw IN OUT     writes the LZNT1 stream alone (for the tests)

The stream: chunks of at most 4,096 uncompressed bytes, each behind a 16-bit
header, then a zero header word that ends the stream. A header holds the
chunk's size in the file minus 3 (its own two bytes included) in bits 0-11,
the signature 3 in bits 12-14 and, in bit 15, whether the chunk is
compressed. A stored chunk holds its bytes as they are; a decoder that meets
a chunk of fewer than 4,096 bytes before the last one fills the rest of its
4,096 with zeros, so every chunk but the last stores or decodes to exactly
4,096 bytes. A compressed chunk is a run of groups: a flag byte, then eight
items (fewer at the chunk's end), bit i of the flag (from bit 0) telling
whether item i is a literal byte (0) or a 16-bit back reference (1). A
reference copies bytes from earlier in the same chunk, byte by byte so that
it may overlap what it writes; it holds its distance minus 1 in the high bits
and its length minus 3 in the low bits, and the split moves with the
position p in the chunk (bytes decoded before it): 12 length bits while
p - 1 < 16, one fewer for each doubling of p - 1 from there (4 length bits,
at most 18 bytes, from p = 2,049 on).

Windows' own encoder is fast and greedy, and Wine's writes stored chunks
only; this one parses each chunk optimally (the fewest bytes, flag bytes
counted: a reference costs the same at any distance, so the longest copy at
each position offers every length there), in well under a second for a
library of a few kilobytes. Its output depends on nothing but its input.
"""

import struct
import sys
import zlib

CHUNK = 4096
# A chunk's size in the file, header included, minus 3 must fit in 12 bits.
MAX_CHUNK_BYTES = 0xFFF + 3
SIGNATURE = 0x3000
COMPRESSED = 0x8000
MIN_MATCH = 3


def offset_bits(pos):
    """Bits of a reference's distance at position `pos` (> 0) of a chunk."""
    return max(4, (pos - 1).bit_length())


def max_length(pos):
    return (1 << (16 - offset_bits(pos))) + MIN_MATCH - 1


def longest_matches(data):
    """For every position: the longest earlier copy a reference there can
    take (length, start), length 0 when none of at least three bytes."""
    n = len(data)
    found = [(0, 0)] * n
    chains = {}  # the first three bytes -> their earlier positions
    for i in range(n):
        key = data[i:i + MIN_MATCH]
        if len(key) < MIN_MATCH:
            break
        earlier = chains.setdefault(key, [])
        if i > 0:
            cap = min(n - i, max_length(i))
            best, best_at = 0, 0
            for j in reversed(earlier):  # the nearest first
                # Only a copy that also matches the byte where the best one
                # ends can be longer.
                if best and data[j + best] != data[i + best]:
                    continue
                length = MIN_MATCH
                while length < cap and data[j + length] == data[i + length]:
                    length += 1
                if length > best:
                    best, best_at = length, j
                    if length == cap:
                        break
            found[i] = (best, best_at)
        earlier.append(i)
    return found


def compress_chunk(data):
    """The body of a compressed chunk for `data`: the fewest bytes, flag
    bytes included."""
    n = len(data)
    matches = longest_matches(data)
    # cost[i][k]: the fewest bytes for data[i:] when k items of the current
    # group are already written (a new group costs its flag byte). A
    # reference may take any length from 3 to the longest copy there.
    cost = [None] * n + [[0] * 8]
    for i in range(n - 1, -1, -1):
        longest = matches[i][0]
        after_literal = cost[i + 1]
        # The cheapest rest behind a reference, for each count of items.
        after_match = [min(rest) for rest in zip(*cost[i + MIN_MATCH:i + longest + 1])] if longest else None
        row = []
        for k in range(8):
            flag, nk = (1 if k == 0 else 0), (k + 1) & 7
            c = 1 + flag + after_literal[nk]
            if after_match:
                c = min(c, 2 + flag + after_match[nk])
            row.append(c)
        cost[i] = row
    # The parse that gives these costs: a literal where it is as cheap as a
    # reference, else the longest reference that is as cheap as the best.
    out = bytearray()
    i, k, flag_at = 0, 0, 0
    while i < n:
        flag, nk = (1 if k == 0 else 0), (k + 1) & 7
        if flag:
            flag_at = len(out)
            out.append(0)
        if cost[i][k] == 1 + flag + cost[i + 1][nk]:
            out.append(data[i])
            i += 1
        else:
            longest, start = matches[i]
            length = next(m for m in range(longest, MIN_MATCH - 1, -1)
                          if 2 + flag + cost[i + m][nk] == cost[i][k])
            out += struct.pack('<H', (i - start - 1) << (16 - offset_bits(i)) | (length - MIN_MATCH))
            out[flag_at] |= 1 << k
            i += length
        k = nk
    return bytes(out)


def compress(data):
    """The LZNT1 stream of `data`, ended by a zero header word."""
    out = bytearray()
    for at in range(0, len(data), CHUNK):
        chunk = data[at:at + CHUNK]
        body = compress_chunk(chunk)
        # Stored only when that is smaller and the chunk is a whole 4,096
        # bytes, or when the compressed body does not fit a chunk header (an
        # incompressible last chunk of more than about 3,640 bytes): a
        # stored chunk of fewer bytes is read as the last one.
        if 2 + len(body) > MAX_CHUNK_BYTES or (len(chunk) == CHUNK and len(body) >= len(chunk)):
            out += struct.pack('<H', SIGNATURE | (2 + len(chunk) - 3)) + chunk
        else:
            out += struct.pack('<H', COMPRESSED | SIGNATURE | (2 + len(body) - 3)) + body
    return bytes(out + b'\0\0')


def image(data):
    """What the stub's resource holds: length, CRC-32, the stream."""
    return struct.pack('<II', len(data), zlib.crc32(data)) + compress(data)


def main(argv):
    if len(argv) != 3 or argv[0] not in ('image', 'raw'):
        sys.exit(__doc__.split('\n\n')[1])
    mode, src, dst = argv
    with open(src, 'rb') as f:
        data = f.read()
    out = image(data) if mode == 'image' else compress(data)
    with open(dst, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1:])
