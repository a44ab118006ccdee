"""The setup runs as administrator, often where other users can write: a
folder made directly under C:\\, a product installed over an older copy, a
setup started from a downloads folder. What someone else prepared there must
not decide what the setup writes, loads or installs: links below the target
are never followed, a library is registered only when this run wrote it, and
a setup file swapped as the process starts is refused.

Under Wine a link in the prefix is a Unix symbolic link, made here from the
Linux side as another user would make a junction or symbolic link on Windows.

Run with the other end-to-end tests (scripts/test-wine.sh) or alone:
    python3 tests/e2e/test_security.py
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import Entry, make_setup  # noqa: E402
from test_install import DONE, FIXTURES, SOURCE_INSTALLATION, InstallCase, recovery_parts  # noqa: E402
from testcase import both_kinds  # noqa: E402
from wine_session import DIST  # noqa: E402

REDIRECTED = 30005  # a folder or file that leads elsewhere than its path says
FOREIGN_IMPORT = 30008  # a library that would load one this run did not write
FOREIGN_IMPORT_TEXT = "Nicht registriert: die Datei würde eine fremde Bibliothek aus ihrem Ordner laden"
FAILURE_IGNORED, STEP_FAILED = 6, 5  # exit codes


def outside_dir(case: unittest.TestCase) -> Path:
    """A folder outside the Wine prefix, removed after the test."""
    d = Path(tempfile.mkdtemp(prefix="qva-outside-"))
    case.addCleanup(shutil.rmtree, d, ignore_errors=True)
    return d


@both_kinds
class LinksBelowTheTargetTest(InstallCase):
    def ignore_the_redirected_open(self, named: str) -> None:
        """The open step refuses a path that leads elsewhere, naming it as
        `named` ("(Ordner: ...)", "(Datei: ...)"); Ignore, then Ignore the
        write that has no file open."""
        number, description, _ = self.recovery()
        self.assertEqual(number, REDIRECTED, description)
        self.assertIn(named, description)
        self.answer("ignore")
        self.recovery()  # the write, with no file open
        self.answer("ignore")

    def test_a_folder_that_is_a_link_is_never_entered(self):
        # "Daten" leads outside the prefix, "Win" into the Windows folder:
        # each is refused at its file's open, naming the folder; Ignore goes
        # on (the write, with no file open, fails as well), and nothing is
        # written through either.
        self.restore_library()
        outside = outside_dir(self)
        windows = self.session.drive_c() / "windows"
        win_ini = (windows / "win.ini").read_bytes()
        self.target.mkdir(parents=True)
        (self.target / "Daten").symlink_to(outside, target_is_directory=True)
        (self.target / "Win").symlink_to(windows, target_is_directory=True)
        self.start([("Daten\\liesmich.txt", b"nach draussen", 0), ("Win\\win.ini", b"ersetzt", 0),
                    ("Win\\Neu\\neu.txt", b"hinein", 0), ("brav.txt", b"brav", 0)])
        self.click_install()
        for folder in ("Daten", "Win", "Win"):
            self.ignore_the_redirected_open(f"(Ordner: {self.target_win}\\{folder})")
        self.expect_done()
        self.assertEqual(list(outside.iterdir()), [])
        self.assertEqual((windows / "win.ini").read_bytes(), win_ini)
        self.assertFalse((windows / "Neu").exists())
        self.assertEqual((self.target / "brav.txt").read_bytes(), b"brav")

    def test_a_destination_that_is_a_link_is_neither_replaced_nor_changed(self):
        # The link leads to a read-only file outside the target: it keeps its
        # content and stays read-only (Wine shows the attribute as the lack
        # of write permission).
        self.restore_library()
        outside = outside_dir(self) / "fremd.txt"
        outside.write_bytes(b"fremd")
        outside.chmod(0o444)
        self.target.mkdir(parents=True)
        (self.target / "liesmich.txt").symlink_to(outside)
        self.start([("liesmich.txt", b"ersetzt", 0), ("brav.txt", b"brav", 0)])
        self.click_install()
        self.ignore_the_redirected_open(f"(Datei: {self.target_win}\\liesmich.txt)")
        self.expect_done()
        self.assertEqual(outside.read_bytes(), b"fremd")
        self.assertEqual(outside.stat().st_mode & 0o222, 0, "the file outside lost its read-only attribute")
        self.assertTrue((self.target / "liesmich.txt").is_symlink())


@both_kinds
class RegistrationOfWhatThisRunWroteTest(InstallCase):
    def test_an_older_library_left_in_place_after_ignore_is_not_registered(self):
        # The older komp.dll is in use (a program has it loaded, so it can be
        # read but not replaced), so the new one cannot take its place; after
        # Ignore the file at the path is the older one, which this run did
        # not write: it is not loaded with the installer's rights.
        self.restore_library()
        reg = (FIXTURES / "qva_reg_ok.dll").read_bytes()
        self.target.mkdir(parents=True)
        older = self.target / "komp.dll"
        older.write_bytes(reg)
        holder = self.driver_session("holder")
        self.addCleanup(holder.close)
        holder.must("hold-file", self.session.windows_path(older), 0, "in-use")
        self.start([("komp.dll", reg + b"\0neuer", 0), ("neu.dll", reg, 0)])
        self.click_install()
        number, description, _ = self.recovery()
        self.assertIn(number, (5, 32))
        self.assertIn(f"{self.target_win}\\komp.dll", description)
        self.answer("ignore")
        self.expect_done()
        holder.must("release-file", self.session.windows_path(older))
        self.assertFalse((self.target / "komp.dll.registered").exists(), "the older library was registered")
        self.assertTrue((self.target / "neu.dll.registered").exists(), "the library this run wrote was not")


@both_kinds
class LibrariesBesideARegisteredOneTest(InstallCase):
    """A library is loaded for its registration together with what it
    imports, and the loader looks for that in the library's own folder
    first. A library dropped there under the name of one it imports would
    run with the installer's rights the moment the library is loaded."""

    def plant_helper(self) -> Path:
        """The helper qva_reg_dep.dll imports, planted in the target before
        the run: a library of that name that marks every load."""
        self.target.mkdir(parents=True, exist_ok=True)
        planted = self.target / "qva_reg_helper.dll"
        shutil.copy(FIXTURES / "qva_planted_helper.dll", planted)
        return planted

    def test_a_library_that_would_load_a_library_this_run_did_not_write_is_not_registered(self):
        # The helper imported through the import table, which the loader
        # resolves as it loads the library, and through the delay-import
        # table, resolved at the first call from inside its registration.
        self.restore_library()
        cases = [("qva_reg_dep.dll", "window"), ("qva_reg_dep.dll", "silent"), ("qva_reg_dep_delay.dll", "window")]
        for i, (fixture, how) in enumerate(cases):
            with self.subTest(fixture=fixture, how=how):
                shutil.rmtree(self.target, ignore_errors=True)
                planted = self.plant_helper()
                ran = Path(f"{planted}.planted")
                entries = [("komponente.dll", (FIXTURES / fixture).read_bytes(), 0), ("danach.txt", b"danach", 0)]
                exe = make_setup("Komponente", "C:\\Vorgabe", entries).write(self.workdir / f"setup{i}.exe")
                if how == "window":
                    self.launch(exe, "Komponente")
                    self.click_install()
                    box = self.dialog()
                    self.assertNotEqual(box["text"], DONE, f"registered without asking (the planted library ran: "
                                                           f"{ran.exists()})")
                    number, description, source = recovery_parts(box["text"])
                    self.assertEqual(number, FOREIGN_IMPORT, description)
                    self.assertTrue(description.startswith(FOREIGN_IMPORT_TEXT), description)
                    self.assertTrue(description.endswith(f" (Datei: {self.target_win}\\qva_reg_helper.dll)"),
                                    description)
                    self.assertEqual(source, SOURCE_INSTALLATION)
                    self.answer("ignore")
                    self.expect_done()
                    self.assertEqual(self.proc.returncode, FAILURE_IGNORED)
                    self.assertEqual((self.target / "danach.txt").read_bytes(), b"danach")
                else:
                    log = self.workdir / f"setup{i}.log"
                    proc = self.session.spawn(exe, args=["/S", f"/LOG={self.session.windows_path(log)}",
                                                         f"/D={self.target_win}"])
                    self.addCleanup(proc.kill)
                    self.assertEqual(self.session.wait_exit(proc, 120), STEP_FAILED)
                    self.assertIn(f" Nummer: {FOREIGN_IMPORT}\r\n", log.read_bytes().decode("utf-8"))
                self.assertFalse(ran.exists(), "the planted library ran")
                self.assertFalse((self.target / "komponente.dll.registered").exists())
                self.assertEqual(planted.read_bytes(), (FIXTURES / "qva_planted_helper.dll").read_bytes())

    def test_a_library_whose_helper_this_run_wrote_first_is_registered(self):
        # Installed again over an older copy: the planted helper lies where
        # the setup's own helper goes, which replaces it before the library
        # that imports it is registered.
        self.restore_library()
        planted = self.plant_helper()
        self.start([("qva_reg_helper.dll", (FIXTURES / "qva_reg_helper.dll").read_bytes(), 0),
                    ("komponente.dll", (FIXTURES / "qva_reg_dep.dll").read_bytes(), 0)])
        self.click_install()
        self.expect_done()  # no recovery on the way
        self.assertEqual(self.proc.returncode, 0)
        self.assertTrue((self.target / "komponente.dll.registered").exists(), "not registered")
        self.assertFalse(Path(f"{planted}.planted").exists(), "the planted library ran")
        self.assertEqual(planted.read_bytes(), (FIXTURES / "qva_reg_helper.dll").read_bytes())


class TargetSwappedDuringTheRunTest(InstallCase):
    def test_a_target_made_by_the_run_then_swapped_for_a_link_receives_nothing(self):
        # The run has made the target folder and stops at its first entry,
        # whose data is damaged. Meanwhile someone renames the folder and
        # puts a link to a folder of their own in its place. Every later file
        # of the target is refused as leading elsewhere; nothing reaches the
        # link's folder.
        self.restore_library()
        outside = outside_dir(self)
        damaged = bytearray(zlib.compress(os.urandom(3000)))
        damaged[len(damaged) // 2] ^= 0x40
        later = {"a.txt": b"a", "Unter\\b.txt": b"b"}
        self.start([Entry("kaputt.bin", b"", 0, original_size=3000, data=bytes(damaged))]
                   + [(name, content, 0) for name, content in later.items()])
        self.assertFalse(self.target.exists())
        self.click_install()
        number, _, _ = self.recovery()
        self.assertEqual(number, 30001)
        self.assertTrue(self.target.is_dir(), "the run has not made the target before its first entry")
        self.target.rename(self.target.with_name("Ziel-alt"))
        self.target.symlink_to(outside, target_is_directory=True)
        self.answer("ignore")
        refused = []
        while self.dialog()["text"] != DONE:
            number, description, _ = self.recovery()
            if number == REDIRECTED:
                refused.append(description)
            self.answer("ignore")
        self.expect_done()
        self.assertEqual(sorted(p.name for p in outside.rglob("*")), [], "written through the link")
        self.assertEqual(len(refused), len(later), refused)
        for description in refused:
            self.assertIn(self.target_win, description)
        self.assertEqual(list(self.target.with_name("Ziel-alt").iterdir()), [])


class NamesThatMeetInOneFileTest(InstallCase):
    def test_verify_and_the_installer_refuse_alike_what_would_land_in_another_entrys_file(self):
        # Pairs of names Windows cannot keep apart: a name and the short name
        # Wine gives it on the system drive, and a file and a folder of one
        # name. mksetup verify refuses each setup; the installer installs the
        # first entry and refuses the second at its open, so that nothing of
        # it lands in the first one's file.
        self.restore_library()
        cases = [("Handbuch-Ausgabe.txt", "HAND~DD3.TXT"), ("Doc", "doc\\x.txt"), ("a\\b.txt", "A"), ("a", "a\\b")]
        base_win, base = self.target_win, self.target
        for i, (first, second) in enumerate(cases):
            with self.subTest(first=first, second=second):
                self.target_win, self.target = f"{base_win}\\{i}", base / str(i)
                exe = make_setup("Paar", "C:\\Vorgabe", [(first, b"erster Eintrag", 0), (second, b"zweiter", 0)]).write(
                    self.workdir / "paar.exe")
                verify = subprocess.run([str(DIST / "mksetup"), "verify", str(exe)], capture_output=True, text=True,
                                        timeout=120)
                self.assertEqual(verify.returncode, 1, verify.stdout + verify.stderr)
                self.launch(exe, "Paar")
                self.click_install()
                # The first recovery names the second entry's file or the
                # folder it needs; Ignore until the run completes.
                _, description, _ = self.recovery()
                self.assertIn(f"{self.target_win}\\{second.split(chr(92))[0]})", description)
                while self.dialog()["text"] != DONE:
                    self.recovery()
                    self.answer("ignore")
                self.expect_done()
                self.assertEqual((self.target / first.replace("\\", "/")).read_bytes(), b"erster Eintrag")
                self.assertEqual([p.name for p in self.target.iterdir()], [first.split("\\")[0]])


@both_kinds
class SwappedSetupTest(InstallCase):
    def test_a_setup_file_swapped_as_the_process_starts_is_refused(self):
        # The process maps the setup the user started; its file is renamed
        # and another setup put in its place before the process runs. That
        # other setup is never shown nor installed: the file at the program's
        # path is not the program's own, and the setup ends as a damaged one.
        self.restore_library()
        exe = make_setup("Echt", "C:\\Vorgabe", [("echt.txt", b"echt", 0)]).write(self.workdir / "setup.exe")
        other = make_setup("Untergeschoben", self.target_win, [("fremd.txt", b"fremd", 0)]).write(
            self.workdir / "anderes.exe")
        launcher = self.workdir / "swap.exe"
        shutil.copy(FIXTURES / "qva_swap_start.exe", launcher)
        self.proc = self.session.spawn(launcher, args=[self.session.windows_path(exe),
                                                       self.session.windows_path(other)])
        self.addCleanup(self.proc.kill)
        self.expect_only_the_damaged_message(self.d, self.proc)
        self.assertEqual(self.proc.returncode, 3, self.proc.log_text())  # the setup's own exit code ("damaged"), passed on
        self.assertTrue((self.workdir / "setup.exe.orig").exists(), "the launcher did not swap the file")
        self.assertFalse(self.target.exists())


if __name__ == "__main__":
    unittest.main()
