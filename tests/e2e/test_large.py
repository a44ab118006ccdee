"""Large products, end to end: the progress bar, the window answering all
through a run of one large file, and what "Beenden", the close box, a second
"Installieren" and "..." do in the middle of it; the bar full at the end of
any setup, however small; the path taken at the click, though the run waits
for a large setup's checksum.

The large file is a few tens of MiB of incompressible data: under Wine on
an emulator its inflation and its writing take seconds, long enough to watch
the window answer through them.

Run with the other end-to-end tests (scripts/test-wine.sh) or alone:
    python3 tests/e2e/test_large.py
"""

from __future__ import annotations

import os
import random
import struct
import sys
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import Entry, SetupImage, make_setup  # noqa: E402
from test_install import DONE, InstallCase  # noqa: E402
from testcase import both_kinds  # noqa: E402

BAR = "msctls_progress32:0"
LARGE = 48 * 1024 * 1024
CHECKED = 512 * 1024 * 1024  # a setup's size whose checksum takes a while to read


class BarCase(InstallCase):
    def bar(self) -> dict:
        """The progress bar as the window's thread sees it (select the
        window first)."""
        kids = self.d.must("dump-window")["window"]["children"]
        bars = [c for c in kids if c["class"].lower() == "msctls_progress32"]
        self.assertEqual(len(bars), 1, [c["class"] for c in kids])
        return bars[0]


class LargeProductTest(BarCase):
    def setUp(self) -> None:
        super().setUp()
        self.restore_library()
        self.small = b"klein\r\n" * 100
        self.large = os.urandom(LARGE)

    def start_large(self, title: str = "Gross"):
        """A small file, then the large one: the bar moves over both."""
        return self.start([("klein.txt", self.small, 0), ("gross.bin", self.large, 0)], title=title)

    def leftovers(self) -> list[str]:
        """What lies in the target besides the finished files: temporary
        files, or a file cut short."""
        return sorted(p.name for p in self.target.iterdir() if p.name not in ("klein.txt",)
                      and not (p.name == "gross.bin" and p.read_bytes() == self.large))

    @both_kinds
    def test_the_bar_shows_from_the_click_moves_through_the_large_file_and_ends_full(self):
        self.start_large()
        self.d.must("select", "window")
        before = self.bar()
        self.assertFalse(before["visible"], "the bar shows before the click")
        self.assertEqual(before["progress"], {"pos": 0, "low": 0, "high": 100})
        self.click_install()
        # The window's thread answers the bar's position while the large
        # file is written: the bar is seen at several places between its
        # ends, each read through the window's own thread.
        watched = self.d.must("watch", BAR, 600000)
        # The window hides as the run completes, before its message.
        self.assertIn(watched["ended_by"], ("hidden", "dialog"), watched)
        self.assertEqual(watched["unanswered"], 0, watched)
        positions = watched["positions"]
        self.assertEqual(positions, sorted(positions), "the bar went back")
        between = [p for p in positions if 0 < p < 100]
        self.assertGreaterEqual(len(between), 3, f"the bar was seen at {positions} only")
        box = self.dialog()
        self.assertEqual(box["text"], DONE)
        self.d.must("select", "window")
        after = self.bar()  # of the window hidden at the end
        self.assertTrue(after["style"] & 0x10000000, "the bar went (WS_VISIBLE)")
        self.assertEqual(after["progress"]["pos"], 100)
        self.d.must("select", "dialog")
        self.d.must("answer", "ok")
        self.assertEnds()
        self.assertEqual(self.proc.popen.returncode, 0)
        self.assertEqual((self.target / "gross.bin").read_bytes(), self.large)

    def test_a_second_click_and_the_folder_button_wait_for_nothing_during_a_run(self):
        # "Installieren" again would start a second run from the middle of
        # the archive, "..." would choose a folder the run no longer reads:
        # both do nothing while a run is in progress.
        self.start_large()
        self.click_install()
        watched = self.d.must("watch", BAR, 600000, 1)
        self.assertEqual(watched["ended_by"], "position", watched)
        self.d.must("click", "Installieren", "post")
        self.d.must("click", "...", "post")
        self.expect_done()  # the only dialog: no folder dialog, no recovery
        self.assertEqual(self.proc.popen.returncode, 0)
        self.assertEqual((self.target / "klein.txt").read_bytes(), self.small)
        self.assertEqual((self.target / "gross.bin").read_bytes(), self.large)

    def test_beenden_or_the_close_box_in_the_middle_of_a_file_leave_no_part_of_it(self):
        # The program ends at once, as the user asked; the file being
        # written goes with it, the one written before stays. Where Wine runs
        # natively, 48 MiB are written in some 150 ms, so quickly that the
        # close could come after the file: four times that keeps it in the
        # middle.
        self.large = os.urandom(4 * LARGE)
        for how in ("Beenden", "close"):
            with self.subTest(how=how):
                if self.target.exists():
                    for p in self.target.iterdir():
                        p.unlink()
                self.start_large(title=f"Gross {how}")
                self.click_install()
                watched = self.d.must("watch", BAR, 600000, 30)
                self.assertEqual(watched["ended_by"], "position", watched)
                self.assertLess(watched["last"], 100, watched)
                if how == "close":
                    self.d.must("close")
                else:
                    self.d.must("click", "Beenden", "post")
                self.assertEnds()
                self.assertEqual(self.proc.popen.returncode, 1)
                self.assertEqual((self.target / "klein.txt").read_bytes(), self.small)
                self.assertEqual(self.leftovers(), [])
                self.assertFalse((self.target / "gross.bin").exists())


class BarAtTheEndTest(BarCase):
    def empty_last_file(self, title: str) -> SetupImage:
        """A file of some hundred bytes, then an empty one whose record
        reaches into the archive's last 256 bytes: a bar that left that
        record out would end short of full."""
        rng = random.Random(7)
        for size in range(500, 1500):
            image = make_setup(title, "C:\\Vorgabe", [("daten.bin", rng.randbytes(size), 0), ("leer.txt", b"", 0)])
            if image.layout.entries[-1].start >> 8 < len(image.archive) >> 8:
                return image
        self.fail("no size puts the empty file's record across a step of 256 bytes")

    def test_the_bar_is_full_at_the_end_of_a_tiny_setup_and_after_an_empty_last_file(self):
        # The bar counts the archive's bytes as its files are written: a
        # setup of a few bytes in all, and an empty last file, which has no
        # bytes to write, end full all the same.
        self.restore_library()
        cases = {
            "an archive of fewer than 256 bytes": make_setup("Balken 0", "C:\\Vorgabe", [("a.txt", b"a", 0)]),
            "an empty last file": self.empty_last_file("Balken 1"),
        }
        self.assertLess(len(cases["an archive of fewer than 256 bytes"].archive), 256)
        for i, (label, image) in enumerate(cases.items()):
            with self.subTest(label):
                self.launch(image.write(self.workdir / f"balken{i}.exe"), f"Balken {i}")
                self.click_install(f"{self.target_win}\\{i}")
                self.assertEqual(self.dialog()["text"], DONE)
                self.d.must("select", "window")
                self.assertEqual(self.bar()["progress"]["pos"], 100)
                self.d.must("select", "dialog")
                self.d.must("answer", "ok")
                self.assertEnds()
                self.assertEqual(self.proc.returncode, 0)


def stored_zeros(size: int) -> bytes:
    """A zlib stream of `size` zero bytes in stored blocks, as large as its
    content, made without compressing: 65,535 bytes a block."""
    full, rest = divmod(size, 0xFFFF)
    block = b"\x00" + struct.pack("<HH", 0xFFFF, 0) + bytes(0xFFFF)
    last = b"\x01" + struct.pack("<HH", rest, rest ^ 0xFFFF) + bytes(rest)
    adler = (size % 65521) << 16 | 1  # Adler-32 of zeros: its first sum stays 1, the second adds it up
    return b"".join((b"\x78\x01", block * full, last, struct.pack(">I", adler)))


class PathAtTheClickTest(InstallCase):
    def test_a_path_typed_after_the_click_changes_nothing(self):
        # A setup of half a gigabyte: its checksum is still being read when
        # the path box is changed right after the click, and the run, which
        # waits for the checksum, has not begun. The files go where the box
        # pointed at the click; the run is ended once the first one is there.
        self.restore_library()
        exe = make_setup("Pfad", "C:\\Vorgabe", [
            ("erst.txt", b"erst", 0),
            Entry("gross.bin", b"", 0, original_size=CHECKED, data=stored_zeros(CHECKED)),
        ]).write_checked(self.workdir / "setup.exe")
        later_win = self.target_win + "-getippt"
        later = self.target.with_name(self.target.name + "-getippt")
        self.launch(exe, "Pfad")
        self.d.must("select", "window")
        self.d.must("set-text", "Edit:0", self.target_win)
        self.d.must("click", "Installieren", "send")  # answers once the window has taken the click
        self.d.must("set-text", "Edit:0", later_win)
        self.assertFalse(self.target.exists() or later.exists(),
                         "the run began before the path was changed: the setup is too small to show anything")
        self.wait_until(lambda: (self.target / "erst.txt").exists() or (later / "erst.txt").exists(),
                        "the first file written")
        self.d.must("click", "Beenden", "post")
        self.assertEnds()
        self.assertFalse(later.exists(), "the run took the path typed after the click")
        self.assertEqual((self.target / "erst.txt").read_bytes(), b"erst")


if __name__ == "__main__":
    unittest.main()
