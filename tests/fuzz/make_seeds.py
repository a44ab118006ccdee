#!/usr/bin/env python3
"""Writes the fuzz targets' seeds into <corpus root>/<target>/: small valid
inputs and, for the archive reader, records in the 32-bit long form (fields
of 65,535 bytes and more), which no input under the old 4 KiB cap reached, and
archives with their checksum trailer (intact, cut short, and behind a lowered
file count)."""
import os
import struct
import sys
import zlib

root = sys.argv[1]


def write(target, name, data):
    d = os.path.join(root, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, 'seed-' + name), 'wb') as f:
        f.write(data)


def field(b):
    if len(b) >= 0xFFFF:
        return struct.pack('<HI', 0xFFFF, len(b)) + b
    return struct.pack('<H', len(b)) + b


def header(title, path, count):
    return b'QVA' + field(title) + field(path) + struct.pack('<i', count)


def entry(name, content, flag=0, stored=None):
    data = zlib.compress(content, 9) if stored is None else stored
    return field(name) + struct.pack('<iB', len(content), flag) + field(data)


noise = bytes((i * 7919 + (i >> 3) * 31) & 0xFF for i in range(70000))
archive = 'archive_reader'
write(archive, 'valid', header(b'Demo', b'C:\\Demo', 2) + entry(b'a.txt', b'abc') + entry(b'b.dll', b'x', 1))
write(archive, 'empty', header(b'', b'', 0))
write(archive, 'long-title', header(b'T' * 70000, b'C:\\T', 1) + entry(b'a.txt', b'a'))
write(archive, 'long-data', header(b'Demo', b'C:\\D', 2) + entry(b'noise.bin', noise, 0, noise) + entry(b'b', b'b'))
write(archive, 'long-name', header(b'Demo', b'C:\\D', 1) + entry(b'n' * 65535, b'x'))
write(archive, 'long-count-cut', header(b'Demo', b'C:\\D', 1) + field(b'a') + struct.pack('<iB', 1, 0) +
      struct.pack('<HI', 0xFFFF, 90000) + b'z' * 100)



def trailer(archive_bytes):
    return b'\xff\xffQVCRC1' + struct.pack('<QI', len(archive_bytes), zlib.crc32(archive_bytes))


checked = header(b'Demo', b'C:\\D', 2) + entry(b'a.txt', b'abc') + entry(b'b.dll', noise[:300], 1)
write(archive, 'trailer', checked + trailer(checked))
write(archive, 'trailer-cut', checked + trailer(checked)[:11])
write(archive, 'trailer-signed', checked + trailer(checked) + bytes(4) + struct.pack('<IHH', 16, 0x200, 2) + b'sig!' * 2)
lowered = bytearray(checked + trailer(checked))
lowered[3 + 6 + 6] = 1  # FileCount 2 -> 1: the walk ends in front of the trailer
write(archive, 'trailer-lowered-count', bytes(lowered))

lists = 'list_file'
write(lists, 'plain', b'target\tbin/app.exe\nsystem\tlib/x.dll\tX.DLL\n')
write(lists, 'bom-crlf-comments', b'\xef\xbb\xbf# files\r\n\r\n  # indented\r\ntarget\ta.txt\t\r\ntarget\t/abs/b\tsub/b.txt')
write(lists, 'refused', b'target\n' + b'sys\ta\n' + b'target\t\tname\n' + b'target\ta\tb\tc\n')
write(lists, 'escapes', b'target\tback\\\\slash\\ttab\tdocs\\readme.txt\ntarget\ta\\\\\\tb\tdocs\\\\tools\\x\\\ntarget\tend\\\tdocs\\tools\n')
write(lists, 'hostile-names', b'target\ta\t..\\x\ntarget\ta\tCOM1.txt\ntarget\ta\tads.txt:s\ntarget\ta\tn\x00x\n'
      b'target\ta\t\xc3\x84rger \xe2\x82\xac.txt\n')

names = 'entry_names'
for i, n in enumerate([b'readme.txt', b'sub\\file.dll', b'sub/file.dll', b'..\\escape', b'..\x00x', b'COM1.txt',
                       b'com\xb9', b'a.txt:s', b'trail. ', b'x' * 256, b'd\\' + b'y' * 255, b'\x80 \xc4rger.txt',
                       b'C:x', b'\\\\server\\share', b'CONIN$', b'a//b', b'dir\\.\\x']):
    write(names, str(i), n)
