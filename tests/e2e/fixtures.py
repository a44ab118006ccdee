"""Setup files for the end-to-end tests, written byte by byte.

The tests build their setups here instead of with the assembler, so that
they depend only on the stub and on the archive layout, and can write what
the assembler never would (wrong magic, a cut-off archive, a wrong count):

    header, at ArchiveOffset of the setup file
        Magic        3 bytes   b"QVA"
        Title        text
        TargetPath   text
        FileCount    int32
    entry, FileCount times
        FileName     text
        OriginalSize int32
        ToSystemDir  uint8
        Data         bytes     the content as one zlib stream

    text, bytes: uint16 count + that many bytes (Windows-1252 for texts);
    the count 0xFFFF is followed by a uint32 count (fields of 65,535 bytes
    and more). All integers little-endian.

    image = make_setup("Produkt", "C:\\Programme\\Produkt",
                       [("a.txt", b"hello", 0), ("b.dll", dll_bytes, 1)])
    image.write(path)                       # the whole setup file
    image.write_checked(path)               # with mksetup's mark and checksum trailer
    image.truncated(image.layout.entries[0].data + 2).write(path)
"""

from __future__ import annotations

import re
import struct
import zlib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Iterable, Sequence

REPO = Path(__file__).resolve().parents[2]
# The checksum trailer behind the archive and the mark in the stub's DOS
# header that says one follows (tools/mksetup/README.md, The checksum trailer).
CHECKSUM_TRAILER_MAGIC = b"\xff\xffQVCRC2"
CHECKSUM_MARK_AT = 0x28
CHECKSUM_MARK = b"QVCRC2\xff\xff"
OFFSET_HEADER = REPO / "Installer" / "core" / "archive" / "ArchiveOffset.h"
LONG_FIELD = 0xFFFF


def archive_offset() -> int:
    """ArchiveOffset as the stub was built with it."""
    m = re.search(r"^#define QVA_ARCHIVE_OFFSET (\d+)\s*$", OFFSET_HEADER.read_text(), re.M)
    if not m:
        raise RuntimeError(f"QVA_ARCHIVE_OFFSET not found in {OFFSET_HEADER}")
    return int(m.group(1))


def stub_path() -> Path:
    return REPO / "dist" / "stub.exe"


def read_stub(path: Path | None = None) -> bytes:
    """The padded stub; it must be exactly ArchiveOffset bytes long, or the
    setups written on it would put the archive somewhere the stub does not
    look."""
    path = path or stub_path()
    if not path.exists():
        raise FileNotFoundError(f"{path} is missing; build it: cmake --preset win32 && cmake --build --preset win32")
    data = path.read_bytes()
    if len(data) != archive_offset():
        raise RuntimeError(f"{path} is {len(data)} bytes, but ArchiveOffset is {archive_offset()}: "
                           f"the stub is stale, rebuild it")
    return data


def text_bytes(value: str | bytes) -> bytes:
    """A text as the archive holds it: Windows-1252 (bytes pass unchanged)."""
    return value if isinstance(value, bytes) else value.encode("cp1252")


def field_bytes(payload: bytes) -> bytes:
    """A counted field: the plain form up to 65,534 bytes, the long form
    (0xFFFF, then a uint32 count) from 65,535 on."""
    if len(payload) < LONG_FIELD:
        return struct.pack("<H", len(payload)) + payload
    return struct.pack("<HI", LONG_FIELD, len(payload)) + payload


@dataclass
class Entry:
    """One file of the archive. `data` replaces the compressed bytes
    (compressed from `content` unless given); `original_size` replaces the
    stored size (len(content) unless given)."""
    name: str | bytes
    content: bytes = b""
    to_system_dir: int = 0
    original_size: int | None = None
    data: bytes | None = None


@dataclass
class EntryLayout:
    """Offsets, from the start of the archive, of one entry's fields."""
    start: int
    name_count: int
    name: int
    original_size: int
    to_system_dir: int
    data_count: int
    data: int
    end: int


@dataclass
class Layout:
    """Offsets, from the start of the archive, of every field."""
    magic: int = 0
    title_count: int = 3
    title: int = 5
    path_count: int = 0
    path: int = 0
    file_count: int = 0
    header_end: int = 0
    entries: list[EntryLayout] = field(default_factory=list)


@dataclass
class SetupImage:
    """A whole setup file: stub plus archive, with the archive's layout."""
    stub: bytes
    archive: bytes
    layout: Layout

    @property
    def bytes(self) -> bytes:
        return self.stub + self.archive

    def truncated(self, archive_bytes: int) -> "SetupImage":
        """The same setup cut after `archive_bytes` bytes of its archive."""
        return SetupImage(self.stub, self.archive[:archive_bytes], self.layout)

    def write(self, path) -> Path:
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(self.bytes)
        return path

    def write_checked(self, path) -> Path:
        """The setup as `mksetup pack` writes it: the stub marked as carrying
        a checksum trailer, and behind the archive the trailer, whose CRC-32
        covers every byte in front of it, the PE header's checksum and
        certificate-table entry read as zeros. Written piece by piece, so
        that a setup of a gigabyte is not copied in memory."""
        stub = bytearray(self.stub)
        stub[CHECKSUM_MARK_AT:CHECKSUM_MARK_AT + len(CHECKSUM_MARK)] = CHECKSUM_MARK
        counted = bytearray(stub)
        pe = struct.unpack_from("<I", stub, 0x3C)[0]
        counted[pe + 24 + 64:pe + 24 + 68] = bytes(4)     # the PE checksum
        counted[pe + 24 + 128:pe + 24 + 136] = bytes(8)   # the certificate table's entry
        crc = zlib.crc32(self.archive, zlib.crc32(counted))
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(path, "wb") as f:
            f.write(stub)
            f.write(self.archive)
            f.write(struct.pack("<8sQI", CHECKSUM_TRAILER_MAGIC, len(self.archive), crc))
        return path


def _as_entry(e) -> Entry:
    if isinstance(e, Entry):
        return e
    name, content, *rest = e
    return Entry(name, content, rest[0] if rest else 0)


def build_archive(title: str | bytes, target: str | bytes, entries: Iterable = (), magic: bytes = b"QVA",
                  compress: bool = True, file_count: int | None = None) -> tuple[bytes, Layout]:
    """The archive bytes and their layout. `file_count` replaces the stored
    count (the number of entries unless given); compress=False stores the
    contents as they are, which is not a zlib stream."""
    entries = [_as_entry(e) for e in entries]
    out = bytearray(magic)
    lay = Layout(magic=0)
    lay.title_count = len(out)
    t = field_bytes(text_bytes(title))
    lay.title = lay.title_count + len(t) - len(text_bytes(title))
    out += t
    lay.path_count = len(out)
    p = field_bytes(text_bytes(target))
    lay.path = lay.path_count + len(p) - len(text_bytes(target))
    out += p
    lay.file_count = len(out)
    out += struct.pack("<i", len(entries) if file_count is None else file_count)
    lay.header_end = len(out)
    for e in entries:
        start = len(out)
        name = field_bytes(text_bytes(e.name))
        out += name
        size_at = len(out)
        size = len(e.content) if e.original_size is None else e.original_size
        out += struct.pack("<iB", size, e.to_system_dir & 0xFF)
        data = e.data if e.data is not None else (zlib.compress(e.content) if compress else e.content)
        data_count = len(out)
        d = field_bytes(data)
        out += d
        lay.entries.append(EntryLayout(
            start=start, name_count=start, name=start + len(name) - len(text_bytes(e.name)),
            original_size=size_at, to_system_dir=size_at + 4, data_count=data_count,
            data=data_count + len(d) - len(data), end=len(out)))
    return bytes(out), lay


def make_setup(title: str | bytes, target: str | bytes, entries: Sequence = (), magic: bytes = b"QVA",
               compress: bool = True, file_count: int | None = None, truncate_at: int | None = None,
               stub: bytes | None = None) -> SetupImage:
    """A setup file: the stub (dist/stub.exe unless given) followed by an
    archive. entries: Entry objects or tuples (name, content, to_system_dir).
    truncate_at cuts the file after that many archive bytes."""
    archive, lay = build_archive(title, target, entries, magic, compress, file_count)
    image = SetupImage(read_stub() if stub is None else stub, archive, lay)
    return image if truncate_at is None else image.truncated(truncate_at)
