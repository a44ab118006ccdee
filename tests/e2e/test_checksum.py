"""The checksum trailer, end to end with setups that mksetup packs: its
checksum covers the whole setup, so one flipped byte in the stub's code, in
the zlib2.dll it carries, in the archive or in the trailer, or a trailer cut
off behind a setup marked for it, makes "Installieren" show "Dieses Setup
ist beschädigt!" and end the program before anything is written. The
checksum is read behind the window, which shows at once; a click while it
is still being read waits for it. A setup packed without a trailer, and one
packed with it, then signed and signed again by another certificate, install
every file byte for byte.

Run with the other end-to-end tests (scripts/test-wine.sh) or alone:
    python3 tests/e2e/test_checksum.py
"""

from __future__ import annotations

import os
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zlib
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import archive_offset  # noqa: E402
from test_install import DONE, InstallCase  # noqa: E402
from testcase import APP_TITLE, DAMAGED, IDOK, both_kinds  # noqa: E402
from wine_session import BUILD, DIST, REPO  # noqa: E402

TRAILER_MAGIC = b"\xff\xffQVCRC2"
TRAILER_SIZE = 20
MARK_AT = 0x28
MARK = b"QVCRC2\xff\xff"
TITLE = "Prüfsumme"
# The stub as linked, with its symbols; dist/stub.exe is this file stripped
# and padded.
STUB_WITH_SYMBOLS = BUILD / "win32" / "Installer" / "stub.exe"


def pe_sections(image: bytes):
    """(virtual address, virtual size, file offset, raw size) of each
    section of a PE32 image, the addresses with the image base added."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, = struct.unpack_from("<H", image, pe + 6)
    optional_size, = struct.unpack_from("<H", image, pe + 20)
    image_base, = struct.unpack_from("<I", image, pe + 24 + 28)
    table = pe + 24 + optional_size
    for i in range(count):
        _, vsize, va, raw_size, raw_at = struct.unpack_from("<8sIIII", image, table + 40 * i)
        yield image_base + va, vsize, raw_at, raw_size


def file_offset(image: bytes, address: int) -> int:
    for va, vsize, raw_at, raw_size in pe_sections(image):
        if va <= address < va + min(vsize, raw_size):
            return raw_at + address - va
    raise LookupError(f"address {address:#x} lies in no section's file bytes")


def code_of(function: str) -> tuple[int, int]:
    """File offset and size, in dist/stub.exe, of the stub's function whose
    name begins so, found by the symbols of the linked stub (its size: up
    to the next symbol)."""
    nm = subprocess.run(["i686-w64-mingw32-nm", "-C", "-n", str(STUB_WITH_SYMBOLS)], check=True,
                        capture_output=True, text=True, timeout=60).stdout
    symbols = [line.split(" ", 2) for line in nm.splitlines()]
    symbols = [(int(s[0], 16), s[1], s[2]) for s in symbols if len(s) == 3 and s[0].strip()]
    for (address, kind, name), following in zip(symbols, symbols[1:]):
        if kind in "tT" and name.startswith(function):
            size = following[0] - address
            linked, shipped = STUB_WITH_SYMBOLS.read_bytes(), (DIST / "stub.exe").read_bytes()
            at = file_offset(shipped, address)
            # The same build: the function's bytes are the same in both.
            assert size > 0 and shipped[at:at + size] == linked[file_offset(linked, address):][:size], \
                f"{STUB_WITH_SYMBOLS} is not the build of {DIST / 'stub.exe'}"
            return at, size
    raise LookupError(f"no function {function} in {STUB_WITH_SYMBOLS}")


def flipped(at: int, mask: int = 0x01) -> Callable[[bytes], bytes]:
    def apply(setup: bytes) -> bytes:
        damaged = bytearray(setup)
        damaged[at] ^= mask  # from the end when negative
        return bytes(damaged)
    return apply


class ChecksumTest(InstallCase):
    def setUp(self) -> None:
        super().setUp()
        self.sysfile = self.sysname("sys.dat")
        self.addCleanup(lambda: (self.sysdir / self.sysfile).unlink(missing_ok=True))
        self.files = {
            "liesmich.txt": ("target", b"Hallo Welt\r\n" * 40),
            "daten.bin": ("target", os.urandom(200000)),  # incompressible: a long-form data field
            "leer.txt": ("target", b""),
            self.sysfile: ("system", b"system" * 300),
        }

    # ---- setups

    def pack(self, *options: str) -> Path:
        """A setup of self.files, packed by mksetup with the given options."""
        src = self.workdir / "quelle"
        src.mkdir(exist_ok=True)
        args = [str(DIST / "mksetup"), "pack", "--quiet", "--out", str(self.workdir / "setup.exe"),
                "--title", TITLE, "--target-dir", self.target_win, *options]
        for name, (where, content) in self.files.items():
            (src / name).write_bytes(content)
            args += ["--system", str(src / name)] if where == "system" else [str(src / name)]
        subprocess.run(args, check=True, timeout=120)
        return self.workdir / "setup.exe"

    def library_as_shipped(self) -> os.stat_result:
        """zlib2.dll in the system directory, with the bytes of dist/ and an
        old time stamp, so that any write to it shows."""
        shutil.copyfile(DIST / "zlib2.dll", self.library)
        old = time.time() - 86400 * 30
        os.utime(self.library, (old, old))
        return self.library.stat()

    # ---- the program

    def install(self, setup: Path) -> None:
        """Starts the setup, installs into self.target and sees it end."""
        proc = self.session.spawn(setup)
        self.addCleanup(proc.kill)
        main = self.d.must("find-window", "#32770", f"{TITLE} Setup", 60000)
        self.d.must("select", "window")
        self.d.must("set-text", "Edit:0", self.target_win)
        self.d.must("click", "Installieren", "post")
        self.d.must("find-dialog", APP_TITLE, 120000, main["pid"])
        box = self.d.must("dump-dialog")["dialog"]
        self.assertEqual(box["text"], DONE)
        self.d.must("answer", "ok")
        self.session.wait_exit(proc, 60)

    def assertInstalledByteForByte(self) -> None:
        for name, (where, content) in self.files.items():
            with self.subTest(file=name):
                base = self.sysdir if where == "system" else self.target
                self.assertEqual((base / name).read_bytes(), content)

    def expect_refused(self, setup_bytes: bytes) -> None:
        """The setup, started, shows its window; "Installieren", clicked at
        once, shows the warning, the program ends with exit code 3 and
        nothing has changed: no target directory, nothing in the system
        directory, zlib2.dll there untouched."""
        setup = self.workdir / "beschaedigt.exe"
        setup.write_bytes(setup_bytes)
        before = self.library_as_shipped()
        proc = self.session.spawn(setup)
        self.addCleanup(proc.kill)
        # By its class alone: a flipped letter of the title shows in the
        # caption.
        main = self.d.must("find-window", "#32770", "*", 60000)
        self.d.must("set-text", "Edit:0", self.target_win)
        self.d.must("click", "Installieren", "post")
        self.d.must("find-dialog", APP_TITLE, 120000, main["pid"], timeout=150)
        box = self.d.must("dump-dialog")["dialog"]
        self.assertEqual(box["text"], DAMAGED)
        self.assertEqual(box["icon"] and box["icon"]["standard"], "warning", box["icon"])
        self.assertEqual([b["id"] for b in box["buttons"]], [IDOK])
        self.d.must("answer", "ok")
        self.assertEqual(self.session.wait_exit(proc, 60), 3)
        self.assertNothingWritten(before)

    def assertNothingWritten(self, before: os.stat_result) -> None:
        self.assertFalse(self.target.exists(), "the target directory was created")
        self.assertFalse((self.sysdir / self.sysfile).exists(), "a file reached the system directory")
        after = self.library.stat()
        self.assertEqual((after.st_mtime_ns, after.st_size), (before.st_mtime_ns, before.st_size))
        self.assertEqual(self.library.read_bytes(), (DIST / "zlib2.dll").read_bytes())

    def packed_with_trailer(self) -> bytes:
        packed = self.pack().read_bytes()
        self.assertEqual(packed[-TRAILER_SIZE:-12], TRAILER_MAGIC, "mksetup wrote no version-2 trailer")
        self.assertEqual(packed[MARK_AT:MARK_AT + len(MARK)], MARK, "mksetup did not mark the stub")
        return packed

    # ---- tests

    @both_kinds
    def test_a_flipped_byte_shows_only_the_warning_and_writes_nothing(self):
        packed = self.packed_with_trailer()
        end = len(packed) - TRAILER_SIZE  # where the last entry ends
        flips = {
            # Neither is seen by the records' structure: only the checksum.
            "a letter of the title": archive_offset() + 5,
            "the last entry's last data byte": end - 1,
        }
        for label, at in flips.items():
            with self.subTest(label):
                self.expect_refused(flipped(at)(packed))

    @both_kinds
    def test_a_flipped_byte_in_the_stubs_code_is_refused_before_it_runs(self):
        # Code of the installation run, which only "Installieren" reaches:
        # without the check the window would come up as ever.
        at, size = code_of("RunInstallation(")
        self.expect_refused(flipped(at + size // 2, 0x10)(self.packed_with_trailer()))

    def test_damage_in_the_stubs_library_the_mark_or_the_trailer_is_refused(self):
        packed = self.packed_with_trailer()
        # The stub carries zlib2.dll compressed, behind its length and CRC-32.
        library = (DIST / "zlib2.dll").read_bytes()
        library_at = packed.find(struct.pack("<II", len(library), zlib.crc32(library)), 0, archive_offset())
        self.assertGreater(library_at, 0, "zlib2.dll's image is not inside the stub")
        cases: dict[str, Callable[[bytes], bytes]] = {
            "a byte in the middle of zlib2.dll's image": flipped(library_at + 8 + 2000),
            "a byte of the mark": flipped(MARK_AT + 3),
            "the trailer's checksum": flipped(-1),
            "the trailer's version, to one unknown": flipped(-TRAILER_SIZE + 7),
            "the trailer cut off": lambda b: b[:-TRAILER_SIZE],
        }
        for label, damage in cases.items():
            with self.subTest(label):
                self.expect_refused(damage(packed))

    @both_kinds
    def test_a_large_damaged_setup_shows_its_window_at_once_and_writes_nothing(self):
        # Some 64 MiB, one byte flipped in the last entry: the window comes
        # up while the checksum is read, and a click at once waits for it.
        self.files["gross.bin"] = ("target", os.urandom(64 * 1024 * 1024))
        packed = self.pack("--level", "1").read_bytes()
        self.expect_refused(flipped(len(packed) - TRAILER_SIZE - 1)(packed))

    def test_a_silent_run_of_a_damaged_setup_writes_nothing_and_says_so_in_its_log(self):
        setup = self.workdir / "beschaedigt.exe"
        setup.write_bytes(flipped(archive_offset() + 5)(self.packed_with_trailer()))
        before = self.library_as_shipped()
        log = self.workdir / "setup.log"
        proc = self.session.spawn(setup, args=["/S", f"/LOG={self.session.windows_path(log)}",
                                               f"/D={self.target_win}"])
        self.addCleanup(proc.kill)
        self.assertEqual(self.session.wait_exit(proc, 120), 3)
        lines = log.read_bytes().decode("utf-8-sig").splitlines()
        self.assertEqual(lines[-2:], [f"Meldung: {DAMAGED}", "Exitcode: 3"])
        self.assertNothingWritten(before)

    def test_setup_without_checksum_installs_as_before(self):
        setup = self.pack("--no-checksum")
        self.assertNotEqual(setup.read_bytes()[-TRAILER_SIZE:-12], TRAILER_MAGIC)
        self.library_as_shipped()
        self.install(setup)
        self.assertInstalledByteForByte()

    def test_signed_and_resigned_setup_installs_every_file_byte_for_byte(self):
        setup = self.pack()
        unsigned = setup.read_bytes()
        # Signed, then signed again by another certificate: the two header
        # fields the whole-setup checksum leaves out are rewritten twice.
        for certificates in ("zertifikat", "anderes-zertifikat"):
            subprocess.run(["bash", str(REPO / "scripts" / "sign-setup.sh"), "--self-signed",
                            str(self.workdir / certificates), str(setup)], check=True, timeout=300,
                           capture_output=True)
        signed = setup.read_bytes()
        # Really signed: a certificate table behind the trailer, which stays
        # where it was.
        pe = struct.unpack_from("<I", signed, 0x3C)[0]
        table, table_size = struct.unpack_from("<II", signed, pe + 24 + 128)
        self.assertGreaterEqual(table, len(unsigned))
        self.assertGreater(table_size, 0)
        self.assertEqual(signed[archive_offset():len(unsigned)], unsigned[archive_offset():])
        self.assertNotEqual(signed[pe + 24 + 64:pe + 24 + 68], unsigned[pe + 24 + 64:pe + 24 + 68],
                            "signing left the PE checksum as it was")
        self.library_as_shipped()
        self.install(setup)
        self.assertInstalledByteForByte()


if __name__ == "__main__":
    unittest.main(verbosity=2)
