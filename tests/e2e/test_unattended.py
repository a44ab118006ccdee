"""Unattended installation, as deployment tools start a setup: /S without
any window or message box, /D= for the target, /LOG= for a log, and an exit
code that says what happened.

Run with the other end-to-end tests (scripts/test-wine.sh) or alone:
    python3 tests/e2e/test_unattended.py
"""

from __future__ import annotations

import os
import shutil
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import make_setup  # noqa: E402
from test_install import FIXTURES, InstallCase  # noqa: E402
from testcase import APP_TITLE, both_kinds  # noqa: E402
from wine_session import DIST  # noqa: E402

INSTALLED, ENDED_BY_USER, COMMAND_LINE, DAMAGED, LIBRARY_FAILED, STEP_FAILED, FAILURE_IGNORED = range(7)


class UnattendedCase(InstallCase):
    def run_silently(self, exe: Path, *switches: str, timeout: float = 180) -> int:
        """Starts the setup with `switches` (each word its own argument, as a
        command line writes them) and watches the screen until it ends: no
        window may show at any moment. Its exit code."""
        proc = self.session.spawn(exe, args=list(switches))
        self.addCleanup(proc.kill)
        deadline = time.monotonic() + timeout
        while proc.running():
            windows = self.d.must("list-windows")["windows"]
            self.assertEqual(windows, [], f"a window while running silently: {windows}")
            self.assertLess(time.monotonic(), deadline, "the silent setup still runs")
        self.assertEqual(self.d.must("list-windows")["windows"], [])
        return proc.returncode

    def log_lines(self, path: Path) -> list[str]:
        data = path.read_bytes()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), "no UTF-8 byte-order mark")
        self.assertTrue(data.endswith(b"\r\n"), data[-40:])
        return data[3:].decode("utf-8").split("\r\n")[:-1]


@both_kinds
class SilentTest(UnattendedCase):
    def test_silent_installs_every_file_provides_the_library_and_logs_it(self):
        self.library.unlink(missing_ok=True)
        reg = (FIXTURES / "qva_reg_ok.dll").read_bytes()
        files = {"liesmich.txt": b"Hallo\r\n", "Daten/werte.bin": os.urandom(70000), "komponente.dll": reg}
        sysname = self.sysname("sys.dat")
        exe = make_setup("Stilles Produkt", "C:\\Vorgabe", [(name.replace("/", "\\"), content, 0)
                                                             for name, content in files.items()]
                         + [(sysname, b"system", 1)]).write(self.workdir / "setup.exe")
        log = self.workdir / "setup.log"
        code = self.run_silently(exe, "/S", f"/LOG={self.session.windows_path(log)}",
                                 f"/D={self.target_win}")
        self.assertEqual(code, INSTALLED, log.read_text("utf-8", "replace") if log.exists() else "no log")
        for name, content in files.items():
            self.assertEqual((self.target / name).read_bytes(), content, name)
        self.assertEqual((self.sysdir / sysname).read_bytes(), b"system")
        self.assertEqual(self.library.read_bytes(), (DIST / "zlib2.dll").read_bytes())
        self.assertTrue((self.target / "komponente.dll.registered").exists(), "not registered")
        lines = self.log_lines(log)
        self.assertEqual(lines[0], "Setup: Stilles Produkt")
        self.assertEqual(lines[1], f"Ziel: {self.target_win}\\")
        written = [line[len("Geschrieben: "):] for line in lines if line.startswith("Geschrieben: ")]
        self.assertEqual(written, ["C:\\windows\\system32\\zlib2.dll"]
                         + [f"{self.target_win}\\{name.replace('/', chr(92))}" for name in files]
                         + [f"C:\\windows\\system32\\{sysname}"])
        at = lines.index(f"Registriert: {self.target_win}\\komponente.dll")
        self.assertEqual(lines[at + 1], "  Ergebnis: 0")
        self.assertEqual(lines[-2:], ["Meldung: Installation abgeschlossen!", "Exitcode: 0"])

    def test_silent_into_a_path_with_blanks_given_without_quotes(self):
        self.restore_library()
        exe = make_setup("Produkt", "C:\\Vorgabe", [("a.txt", b"a", 0)]).write(self.workdir / "setup.exe")
        target_win = f"{self.target_win}\\Pfad mit Leerzeichen\\Ziel"
        code = self.run_silently(exe, "/S", *f"/D={target_win}".split(" "))
        self.assertEqual(code, INSTALLED)
        self.assertEqual((self.target / "Pfad mit Leerzeichen" / "Ziel" / "a.txt").read_bytes(), b"a")

    def test_a_damaged_setup_ends_silently_with_its_own_code_writing_nothing(self):
        self.library.unlink(missing_ok=True)
        good = make_setup("Produkt", "C:\\Vorgabe", [("a.txt", b"a" * 1000, 0)])
        exe = good.truncated(len(good.archive) - 3).write(self.workdir / "setup.exe")
        log = self.workdir / "setup.log"
        code = self.run_silently(exe, "/S", f"/LOG={self.session.windows_path(log)}", f"/D={self.target_win}")
        self.assertEqual(code, DAMAGED)
        self.assertFalse(self.target.exists())
        self.assertFalse(self.library.exists(), "zlib2.dll written for a damaged setup")
        self.assertEqual(self.log_lines(log), ["Meldung: Dieses Setup ist beschädigt!", f"Exitcode: {DAMAGED}"])

    def test_a_failing_entry_ends_the_run_as_abort_with_its_own_code_and_names_it(self):
        # A file where the entry's folder must go: the open fails; silently
        # that ends the run, the files written before it stay, the ones
        # behind it are not written.
        self.restore_library()
        exe = make_setup("Produkt", "C:\\Vorgabe", [("erst.txt", b"1", 0), ("Dokumente\\kapitel.txt", b"x", 0),
                                                    ("nie.txt", b"3", 0)]).write(self.workdir / "setup.exe")
        self.target.mkdir(parents=True)
        (self.target / "Dokumente").write_bytes(b"a file where the folder should be")
        log = self.workdir / "setup.log"
        code = self.run_silently(exe, "/S", f"/LOG={self.session.windows_path(log)}", f"/D={self.target_win}")
        self.assertEqual(code, STEP_FAILED)
        self.assertNotEqual(code, DAMAGED)
        self.assertEqual((self.target / "erst.txt").read_bytes(), b"1")
        self.assertFalse((self.target / "nie.txt").exists())
        text = log.read_bytes().decode("utf-8")  # as written, CR LF and all
        self.assertIn(f"Fehler in Schritt 24 (Eintrag {self.target_win}\\Dokumente\\kapitel.txt):\r\n"
                      "Bei der Installation trat folgender Fehler auf:\r\n\r\n Nummer: 183\r\n", text)
        self.assertIn(f"(Ordner: {self.target_win}\\Dokumente)\r\n Quelle: Quarvel.Installation\r\n", text)
        self.assertTrue(text.endswith(f"Exitcode: {STEP_FAILED}\r\n"), text)


class CommandLineTest(UnattendedCase):
    def test_a_target_given_without_s_fills_the_window(self):
        exe = make_setup("Produkt", "C:\\Vorgabe", [("a.txt", b"a", 0)]).write(self.workdir / "setup.exe")
        self.proc = self.session.spawn(exe, args=["/D=D:\\Programme\\Mein", "Produkt"])
        self.addCleanup(self.proc.kill)
        self.main = self.d.must("find-window", "#32770", "Produkt Setup", 60000)
        self.d.must("select", "window")
        self.assertEqual(self.d.must("get-text", "Edit:0")["text"], "D:\\Programme\\Mein Produkt")
        self.d.must("click", "Beenden", "post")
        self.assertEqual(self.session.wait_exit(self.proc, 60), ENDED_BY_USER)

    def test_a_command_line_not_understood_installs_nothing(self):
        exe = make_setup("Produkt", "C:\\Vorgabe", [("a.txt", b"a", 0)]).write(self.workdir / "setup.exe")
        # With a window: the message names what was not understood.
        proc = self.session.spawn(exe, args=["/VERYSILENT"])
        self.addCleanup(proc.kill)
        self.d.must("find-dialog", APP_TITLE, 60000)
        box = self.d.must("dump-dialog")["dialog"]
        self.assertEqual(box["text"], "Die Befehlszeile wurde nicht verstanden: /VERYSILENT")
        self.d.must("answer", "ok")
        self.assertEqual(self.session.wait_exit(proc, 60), COMMAND_LINE)
        # Silently, and a relative target: no box at all.
        for switches in (["/S", "/D=Ziel"], ["/S", "/X"]):
            with self.subTest(switches=switches):
                self.assertEqual(self.run_silently(exe, *switches), COMMAND_LINE)
        self.assertFalse(self.target.exists())


if __name__ == "__main__":
    unittest.main()
