"""The checksum trailer at start-up, end to end with setups that mksetup
packs: one flipped byte shows only "Dieses Setup ist beschädigt!" and ends
the program before anything is written; a setup packed without a trailer,
and one packed with it and then signed, install every file byte for byte.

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
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import archive_offset  # noqa: E402
from test_install import InstallCase  # noqa: E402
from testcase import both_kinds  # noqa: E402
from wine_session import DIST, REPO  # noqa: E402

APP_TITLE = "Quarvel"
DAMAGED = "Dieses Setup ist beschädigt!"
DONE = "Installation abgeschlossen!"
IDOK = 1
TRAILER_MAGIC = b"\xff\xffQVCRC1"
TRAILER_SIZE = 20
TITLE = "Prüfsumme"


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

    def expect_only_the_damaged_message(self, proc) -> None:
        """The warning box alone, OK its only button, no window before,
        beside or after it; the program ends after OK."""
        self.d.must("find-dialog", APP_TITLE, 60000)
        box = self.d.must("dump-dialog")["dialog"]
        self.assertEqual(box["text"], DAMAGED)
        self.assertEqual(box["icon"] and box["icon"]["standard"], "warning", box["icon"])
        self.assertEqual([b["id"] for b in box["buttons"]], [IDOK])
        time.sleep(0.5)
        self.assertEqual([w["hwnd"] for w in self.d.must("list-windows")["windows"]], [box["hwnd"]])
        self.d.must("answer", "ok")
        self.d.must("wait-gone", 10000)
        self.session.wait_exit(proc, 60)
        self.assertEqual(self.d.must("list-windows")["windows"], [])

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

    # ---- tests

    @both_kinds
    def test_a_flipped_byte_shows_only_the_warning_and_writes_nothing(self):
        packed = self.pack().read_bytes()
        self.assertEqual(packed[-TRAILER_SIZE:-12], TRAILER_MAGIC, "mksetup wrote no trailer")
        end = len(packed) - TRAILER_SIZE  # where the last entry ends
        flips = {
            # Neither is seen by the records' structure: only the checksum.
            "a letter of the title": archive_offset() + 5,
            "the last entry's last data byte": end - 1,
        }
        for label, at in flips.items():
            with self.subTest(label):
                damaged = bytearray(packed)
                damaged[at] ^= 0x01
                setup = self.workdir / "beschaedigt.exe"
                setup.write_bytes(damaged)
                before = self.library_as_shipped()
                self.expect_only_the_damaged_message(self.session.spawn(setup))
                self.assertFalse(self.target.exists(), "the target directory was created")
                self.assertFalse((self.sysdir / self.sysfile).exists(), "a file reached the system directory")
                after = self.library.stat()
                self.assertEqual((after.st_mtime_ns, after.st_size), (before.st_mtime_ns, before.st_size))
                self.assertEqual(self.library.read_bytes(), (DIST / "zlib2.dll").read_bytes())

    def test_setup_without_checksum_installs_as_before(self):
        setup = self.pack("--no-checksum")
        self.assertNotEqual(setup.read_bytes()[-TRAILER_SIZE:-12], TRAILER_MAGIC)
        self.library_as_shipped()
        self.install(setup)
        self.assertInstalledByteForByte()

    def test_signed_setup_installs_every_file_byte_for_byte(self):
        setup = self.pack()
        unsigned = setup.read_bytes()
        subprocess.run(["bash", str(REPO / "scripts" / "sign-setup.sh"), "--self-signed",
                        str(self.workdir / "zertifikat"), str(setup)], check=True, timeout=300,
                       capture_output=True)
        signed = setup.read_bytes()
        # Really signed: a certificate table behind the trailer, which stays
        # where it was.
        pe = struct.unpack_from("<I", signed, 0x3C)[0]
        table, table_size = struct.unpack_from("<II", signed, pe + 24 + 128)
        self.assertGreaterEqual(table, len(unsigned))
        self.assertGreater(table_size, 0)
        self.assertEqual(signed[archive_offset():len(unsigned)], unsigned[archive_offset():])
        self.library_as_shipped()
        self.install(setup)
        self.assertInstalledByteForByte()


if __name__ == "__main__":
    unittest.main(verbosity=2)
