"""The setup on the kinds of Windows our users have, beyond the German
32-bit one the other tests use: each Windows version this Wine can report,
and a Windows in English. Every test here runs on a 32-bit and on a 64-bit
Windows (WoW64).

Run with the other end-to-end tests (scripts/test-wine.sh) or alone:
    python3 tests/e2e/test_platforms.py
"""

from __future__ import annotations

import os
import sys
import unittest
import zlib
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import Entry  # noqa: E402
from test_install import DONE, FIXTURES, InstallCase, recovery_parts  # noqa: E402
from testcase import both_kinds  # noqa: E402

# winecfg's names, and the version `ver` then shows. Wine 8 knows no
# Windows 11; a Wine that does is tried as well.
VERSIONS = {"win7": "6.1.", "win10": "10.0.", "win11": "10.0.2"}
OPTIONAL = {"win11"}


@both_kinds
class WindowsVersionTest(InstallCase):
    def winecfg(self, *args: str) -> tuple[int, str]:
        done = self.session.run_wine(["winecfg", *args])
        return done.returncode, done.stdout.strip()

    def shown_version(self) -> str:
        return self.session.run_wine(["cmd", "/c", "ver"]).stdout.strip()

    def test_full_install_on_every_windows_version_wine_offers(self):
        code, before = self.winecfg("-v")
        self.assertEqual(code, 0)
        self.addCleanup(self.winecfg, "-v", before)
        root_win, root = self.target_win, self.target
        for version, shown in VERSIONS.items():
            with self.subTest(version=version):
                code, _ = self.winecfg("-v", version)
                if code != 0 and version in OPTIONAL:
                    print(f"\n  this Wine cannot report {version}: not tried", file=sys.stderr, flush=True)
                    continue
                self.assertEqual(code, 0, f"winecfg -v {version}")
                self.assertIn(f"Windows {shown}", self.shown_version())
                self.target_win, self.target = f"{root_win}\\{version}", root / version
                self.install_with_a_system_file_and_a_registration(version)

    def directory(self, name: str) -> Path:
        d = self.workdir / name
        d.mkdir()
        return d

    def install_with_a_system_file_and_a_registration(self, version: str) -> None:
        self.restore_library()
        reg = (FIXTURES / "qva_reg_ok.dll").read_bytes()
        system_name = self.sysname(f"{version}.dat")
        content = os.urandom(4000)
        self.start([("liesmich.txt", b"Hallo\r\n", 0), ("komponente.dll", reg, 0), (system_name, content, 1)],
                   title=f"Version {version}", directory=self.directory(version))
        self.click_install()
        self.expect_done()
        self.assertEqual((self.target / "liesmich.txt").read_bytes(), b"Hallo\r\n")
        self.assertEqual((self.target / "komponente.dll").read_bytes(), reg)
        self.assertEqual((self.sysdir / system_name).read_bytes(), content)
        self.assertTrue((self.target / "komponente.dll.registered").exists(), "DllRegisterServer did not run")


@both_kinds
class EnglishWindowsTest(InstallCase):
    def test_umlauts_arrive_and_the_recovery_offers_the_systems_own_buttons(self):
        # An English Windows: Wine takes the user's language and the code
        # page from the locale. The archive's texts are Windows-1252 on
        # every system; the program's messages stay German; the buttons of
        # the recovery are the system's, so they are English.
        self.restore_library()
        self.target_win += "\\Größe"
        self.target = self.target / "Größe"
        system_name = self.sysname("prüfung-ä.dat")
        good = "Übersicht-äöß.txt".encode("cp1252")
        damaged = bytearray(zlib.compress(os.urandom(3000), 9))
        damaged[len(damaged) // 2] ^= 0x40
        entries = [Entry(good, "Größe und Übersicht: äöüß".encode("utf-8"), 0),
                   Entry("beschädigt.bin".encode("cp1252"), b"", 0, original_size=3000, data=bytes(damaged)),
                   Entry(system_name.encode("cp1252"), b"system \xfc", 1)]
        english = dict(self.session.env(), LC_ALL="en_US.UTF-8", LANGUAGE="en_US")
        with mock.patch.object(self.session, "env", return_value=english):
            self.start(entries, title="Größe Prüfung")
        self.d.must("select", "window")
        self.assertEqual(self.d.must("get-text", "Edit:0")["text"], "C:\\Vorgabe")
        self.click_install()

        box = self.dialog()
        number, description, _ = recovery_parts(box["text"])
        self.assertEqual(number, 30001)
        self.assertIn("(Datei: beschädigt.bin)", description)
        self.assertEqual([b["text"].replace("&", "") for b in box["buttons"]], ["Abort", "Retry", "Ignore"])
        self.answer("ignore")

        box = self.dialog()
        self.assertEqual(box["text"], DONE)
        self.assertEqual([b["text"] for b in box["buttons"]], ["OK"])
        self.d.must("answer", "ok")
        self.assertEnds()
        self.assertEqual(sorted(p.name for p in self.target.iterdir()), ["Übersicht-äöß.txt"])
        self.assertEqual((self.target / "Übersicht-äöß.txt").read_bytes(),
                         "Größe und Übersicht: äöüß".encode("utf-8"))
        self.assertEqual((self.sysdir / system_name).read_bytes(), b"system \xfc")


if __name__ == "__main__":
    unittest.main()
