"""Start-up of a setup: a sound archive opens the setup window, a damaged one
shows only "Dieses Setup ist beschädigt!" and ends, and so does a copy started
under another extension, whose ".exe" of the same name beside it is another
file than the one started.

The setups are written byte by byte on top of dist/stub.exe (fixtures.py).
"""

from __future__ import annotations

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import make_setup  # noqa: E402
from testcase import WineTestCase, both_kinds  # noqa: E402

FIND_MS = 30000


def sound_setup(title="Prüfprodukt", target="C:\\Programme\\Prüfprodukt"):
    return make_setup(title, target, [("liesmich.txt", b"Hallo Welt\r\n" * 20, 0),
                                      ("daten.bin", bytes(range(256)) * 8, 0)])


class StartupTest(WineTestCase):
    def wait_gone(self, proc):
        """The process ends by itself (no exit code is promised)."""
        self.session.wait_exit(proc, 30)

    def expect_setup_window(self, caption: str):
        """The setup window with this caption is on screen, and nothing else
        (no message box, no second window)."""
        with self.driver_session() as d:
            found = d.must("find-window", "*", caption, FIND_MS)
            time.sleep(0.5)
            windows = d.must("list-windows")["windows"]
            self.assertEqual([(w["caption"], w["hwnd"]) for w in windows], [(caption, found["hwnd"])])
            d.must("close")
            d.must("wait-gone", 10000)

    def expect_damaged_message(self, proc):
        with self.driver_session() as d:
            self.expect_only_the_damaged_message(d, proc)

    def test_sound_setup_opens_its_window_captioned_with_the_title(self):
        for title in ["Prüfprodukt", "Mein Programm 2.0 (€ Edition)", ""]:
            with self.subTest(title=title):
                setup = sound_setup(title).write(self.workdir / "setup.exe")
                proc = self.session.spawn(setup)
                self.expect_setup_window(f"{title} Setup")
                self.wait_gone(proc)

    @both_kinds
    def test_damaged_archive_shows_only_the_warning_and_ends(self):
        good = sound_setup()
        lay = good.layout
        first = lay.entries[0]
        cases = {
            "magic in lower case": make_setup("Prüfprodukt", "C:\\P", magic=b"qva"),
            "QV and another byte": make_setup("Prüfprodukt", "C:\\P", magic=b"QVB"),
            "QV and a zero byte": make_setup("Prüfprodukt", "C:\\P", magic=b"QV\x00"),
            "garbage": make_setup("x", "y", magic=b"\x8b\xff\x55"),
            "no archive at all": good.truncated(0),
            "two bytes of magic only": good.truncated(2),
            "cut inside the title's count": good.truncated(lay.title_count + 1),
            "cut inside the title": good.truncated(lay.title + 3),
            "cut inside the file count": good.truncated(lay.file_count + 2),
            "cut inside an entry's name count": good.truncated(first.name_count + 1),
            "cut inside an entry's data count": good.truncated(first.data_count + 1),
            "cut inside an entry's data": good.truncated(first.data + 3),
            "cut inside the last entry's data": good.truncated(len(good.archive) - 1),
            "more entries counted than stored": make_setup("Prüfprodukt", "C:\\P", [("a.txt", b"a", 0)],
                                                           file_count=2),
        }
        for name, image in cases.items():
            with self.subTest(name):
                setup = image.write(self.workdir / "setup.exe")
                self.expect_damaged_message(self.session.spawn(setup))

    def test_a_copy_under_another_extension_never_installs_the_exe_beside_it(self):
        # Started as setup.bin, the program reads setup.exe, the file of its
        # name with that extension: a file other than the one the system
        # started it from, so it is refused as damaged, whatever either holds.
        # Only the setup that was started is ever installed.
        good = sound_setup("Echtes Setup")
        damaged = make_setup("Falsches Setup", "C:\\P", magic=b"qva")
        for exe_image, bin_image in [(good, damaged), (damaged, good), (good, good)]:
            with self.subTest(exe=exe_image is good, bin=bin_image is good):
                exe_image.write(self.workdir / "setup.exe")
                started = bin_image.write(self.workdir / "setup.bin")
                self.expect_damaged_message(self.session.spawn(started))


if __name__ == "__main__":
    unittest.main(verbosity=2)
