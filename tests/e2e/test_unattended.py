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
from test_install import DONE, FIXTURES, InstallCase  # noqa: E402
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

    def run_line_silently(self, exe: Path, line: str, timeout: float = 180) -> int:
        """Starts the setup with `line` behind its name, exactly as written
        (quotes and all, which a list of arguments would escape), and watches
        the screen until it ends: no window may show at any moment. Its exit
        code."""
        pid = self.d.must("start", self.session.windows_path(exe), "", line)["pid"]
        deadline = time.monotonic() + timeout
        try:
            while True:
                windows = self.d.must("list-windows")["windows"]
                self.assertEqual(windows, [], f"a window while running silently: {windows}")
                ended = self.d.run("wait-exit", pid, 0)
                if ended.ok:
                    return ended["exit_code"]
                self.assertLess(time.monotonic(), deadline, "the silent setup still runs")
        finally:
            # Started by the driver, not by the session: ended here, so that
            # a window it shows is seen by no later test.
            self.d.run("kill", pid)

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


class LogFileTest(UnattendedCase):
    """The setup runs as administrator, and its log is often asked for in a
    folder that others can write to (C:\\Windows\\Temp, a share). The log is
    written only as the file its path names: never through a link to
    another file or folder, never into a file that is also known by another
    name, and only at an absolute path that names a file."""

    def refused_logs(self) -> dict[str, tuple[str, Path]]:
        """The /LOG= values the setup refuses, each with the file that a log
        written all the same would land in: one that is there must keep its
        bytes, one that is not must stay missing."""
        w = self.workdir
        other = w / "fremd.txt"
        other.write_bytes(b"eine andere Datei")
        (w / "verlinkt.log").symlink_to(other)
        real = w / "echter-ordner"
        real.mkdir()
        (w / "Protokolle").symlink_to(real, target_is_directory=True)
        hard = w / "zweimal.log"
        hard.write_bytes(b"auch unter einem anderen Namen")
        os.link(hard, w / "anderer-name.txt")
        win = self.session.windows_path
        return {
            "a symbolic link to another file": (win(w / "verlinkt.log"), other),
            "a folder on its way is a link": (win(w / "Protokolle" / "setup.log"), real / "setup.log"),
            "a file with a second hard link": (win(hard), w / "anderer-name.txt"),
            "relative": ("setup.log", w / "setup.log"),
            "a device path (\\\\.\\)": ("\\\\.\\" + win(w / "geraet.log"), w / "geraet.log"),
            "a path in the raw form (\\\\?\\)": ("\\\\?\\" + win(w / "roh.log"), w / "roh.log"),
        }

    def test_a_log_that_is_not_the_file_its_absolute_path_names_is_refused_and_nothing_installed(self):
        exe = make_setup("Produkt", "C:\\Vorgabe", [("a.txt", b"a", 0)]).write(self.workdir / "setup.exe")
        self.addCleanup(self.restore_library)
        cases = self.refused_logs()
        for label, (value, kept) in cases.items():
            with self.subTest(label):
                shutil.rmtree(self.target, ignore_errors=True)
                self.library.unlink(missing_ok=True)
                before = kept.read_bytes() if kept.exists() else None
                code = self.run_silently(exe, "/S", f"/LOG={value}", f"/D={self.target_win}")
                self.assertEqual(code, COMMAND_LINE)
                self.assertFalse(self.target.exists(), "installed all the same")
                self.assertFalse(self.library.exists(), "zlib2.dll written all the same")
                if before is None:
                    self.assertFalse(kept.exists(), "the log was written")
                else:
                    self.assertEqual(kept.read_bytes(), before, "the linked file was changed")
        # With its window, the setup says which switch it refuses.
        shutil.rmtree(self.target, ignore_errors=True)
        value, kept = cases["a symbolic link to another file"]
        proc = self.session.spawn(exe, args=[f"/LOG={value}"])
        self.addCleanup(proc.kill)
        # The first window of the program, whichever it is: the setup
        # window would be a run that took the link.
        first = self.d.must("find-dialog", "*", 60000)
        self.assertEqual(first["caption"], APP_TITLE, "the setup window came up")
        box = self.d.must("dump-dialog")["dialog"]
        self.assertEqual(box["text"], f"Die Befehlszeile wurde nicht verstanden: /LOG={value}")
        self.d.must("answer", "ok")
        self.assertEqual(self.session.wait_exit(proc, 60), COMMAND_LINE)
        self.assertEqual(kept.read_bytes(), b"eine andere Datei")
        self.assertFalse(self.target.exists())

    def test_an_existing_plain_log_is_replaced(self):
        self.restore_library()
        exe = make_setup("Produkt", "C:\\Vorgabe", [("a.txt", b"a", 0)]).write(self.workdir / "setup.exe")
        log = self.workdir / "setup.log"
        log.write_bytes(b"das Protokoll eines frueheren Laufs, laenger als das neue" * 100)
        code = self.run_silently(exe, "/S", f"/LOG={self.session.windows_path(log)}", f"/D={self.target_win}")
        self.assertEqual(code, INSTALLED)
        lines = self.log_lines(log)
        self.assertEqual(lines[0], "Setup: Produkt")
        self.assertEqual(lines[-1], "Exitcode: 0")

    def test_a_file_not_put_in_place_after_ignore_is_not_logged_as_written(self):
        # A file where the first entry's folder must go fails its open, and
        # with no file open its write fails too; a folder of the second
        # entry's name keeps the file written beside it from taking its
        # place. Ignore each time: the log, which a deployment tool reads as
        # the list of what was installed, names only the file that was.
        self.restore_library()
        exe = make_setup("Produkt", "C:\\Vorgabe", [("Dokumente\\kapitel.txt", b"x", 0), ("ordner.txt", b"y", 0),
                                                    ("danach.txt", b"z", 0)]).write(self.workdir / "setup.exe")
        self.target.mkdir(parents=True)
        (self.target / "Dokumente").write_bytes(b"a file where the folder should be")
        (self.target / "ordner.txt").mkdir()
        log = self.workdir / "setup.log"
        self.proc = self.session.spawn(exe, args=[f"/LOG={self.session.windows_path(log)}"])
        self.addCleanup(self.proc.kill)
        self.main = self.d.must("find-window", "#32770", "Produkt Setup", 60000)
        self.click_install()
        while self.dialog()["text"] != DONE:
            self.recovery()
            self.answer("ignore")
        self.expect_done()
        self.assertEqual(self.proc.returncode, FAILURE_IGNORED)
        self.assertTrue((self.target / "ordner.txt").is_dir())
        written = [line for line in self.log_lines(log) if line.startswith("Geschrieben: ")]
        self.assertEqual(written, [f"Geschrieben: {self.target_win}\\danach.txt"])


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

    def test_an_open_quote_a_repeated_switch_or_a_device_target_installs_nothing(self):
        # Each line as a deployment script would pass it, behind the
        # program's name. A quote left open swallows the rest of the line
        # into one word, /S included: the line is refused, and the run is
        # silent all the same, as the line asked. A switch given twice leaves
        # open which one was meant. A target in the device or raw form would
        # reach past the rules every other path obeys.
        exe = make_setup("Produkt", "C:\\Vorgabe", [("a.txt", b"a", 0)]).write(self.workdir / "setup.exe")
        log_a = self.session.windows_path(self.workdir / "a.log")
        log_b = self.session.windows_path(self.workdir / "b.log")
        lines = [
            f'"/LOG={log_a} /S',
            f'/S "/LOG={log_a} /D={self.target_win}',
            f"/S /S /D={self.target_win}",
            f"/S /LOG={log_a} /LOG={log_b} /D={self.target_win}",
            f"/S /D=\\\\.\\{self.target_win}",
            f"/S /D=\\\\?\\{self.target_win}",
        ]
        for line in lines:
            with self.subTest(line=line):
                shutil.rmtree(self.target, ignore_errors=True)
                self.assertEqual(self.run_line_silently(exe, line), COMMAND_LINE)
                self.assertFalse(self.target.exists(), "installed all the same")


if __name__ == "__main__":
    unittest.main()
