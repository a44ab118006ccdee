#!/usr/bin/env python3
"""Writes the fuzz targets' seeds into <corpus root>/<target>/: small valid
inputs and, for the archive reader, records in the 32-bit long form (fields
of 65,535 bytes and more), which no input under the old 4 KiB cap reached,
archives with their archive-only checksum trailer (intact, cut short, and
behind a lowered file count), and whole setups in small (a program of 512
bytes with the mark in its DOS header, then the archive) with a trailer
over all of it: intact, signed (the header's checksum and certificate entry
rewritten, a certificate table behind), cut off, of an unknown version, and
of the archive-only version behind a mark."""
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

# A whole setup in small, as the fuzz target reads an input that begins
# with "MZ": a program of PROGRAM_SIZE bytes, the archive behind it.
PROGRAM_SIZE = 0x200
MARK_AT = 0x28
MARK = b'QVCRC2\xff\xff'
PE = 0x80
CHECKSUM_AT = PE + 24 + 64
CERTIFICATE_ENTRY_AT = PE + 24 + 128


def program(marked=True):
    p = bytearray(PROGRAM_SIZE)
    p[0:2] = b'MZ'
    if marked:
        p[MARK_AT:MARK_AT + 8] = MARK
    struct.pack_into('<I', p, 0x3C, PE)
    p[PE:PE + 4] = b'PE\0\0'
    struct.pack_into('<HHIIIHH', p, PE + 4, 0x14C, 1, 0, 0, 0, 0xE0, 0x102)
    struct.pack_into('<H', p, PE + 24, 0x10B)
    struct.pack_into('<I', p, CHECKSUM_AT, 0x0001A2B3)  # as the build stamps it
    struct.pack_into('<I', p, PE + 24 + 92, 16)  # data directories, the certificate table's among them
    return bytes(p)


def whole_trailer(setup, version=b'2'):
    seen = bytearray(setup)
    seen[CHECKSUM_AT:CHECKSUM_AT + 4] = bytes(4)
    seen[CERTIFICATE_ENTRY_AT:CERTIFICATE_ENTRY_AT + 8] = bytes(8)
    return b'\xff\xffQVCRC' + version + struct.pack('<QI', len(setup) - PROGRAM_SIZE, zlib.crc32(bytes(seen)))


def signed(setup):
    """As signing leaves it: padded to eight bytes, a certificate table
    behind, the header's checksum and certificate entry rewritten."""
    s = bytearray(setup + bytes(-len(setup) % 8))
    table = len(s)
    certificate = struct.pack('<IHH', 24, 0x200, 2) + b'signature.......'
    s += certificate
    struct.pack_into('<I', s, CHECKSUM_AT, 0x00C0FFEE)
    struct.pack_into('<II', s, CERTIFICATE_ENTRY_AT, table, len(certificate))
    return bytes(s)


marked = program() + checked
write(archive, 'whole', marked + whole_trailer(marked))
write(archive, 'whole-signed', signed(marked + whole_trailer(marked)))
write(archive, 'whole-cut', marked + whole_trailer(marked)[:9])
write(archive, 'whole-trailer-lost', marked)
write(archive, 'whole-unknown-version', marked + whole_trailer(marked, b'3'))
write(archive, 'whole-archive-only-behind-mark', marked + trailer(checked))
unmarked = program(marked=False) + checked
write(archive, 'whole-unmarked', unmarked + whole_trailer(unmarked))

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
                       b'C:x', b'\\\\server\\share', b'CONIN$', b'a//b', b'dir\\.\\x',
                       b'HAND~DD3.TXT', b'sub\\PROGRA~1\\x', b'a~1.text']):
    write(names, str(i), n)
