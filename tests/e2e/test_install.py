"""The installation run of the real stub under Wine, driven like a user:
files landing where their flag says, the decompression library's
provisioning, and the Abort / Retry / Ignore recovery.

Run with the other end-to-end tests (scripts/test-wine.sh) or alone:
    python3 tests/e2e/test_install.py
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import time
import unittest
import zlib
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import Entry, make_setup  # noqa: E402
from testcase import APP_TITLE, WineTestCase, both_kinds  # noqa: E402
from wine_session import DIST, REPO  # noqa: E402

FIXTURES = REPO / "build" / "win32" / "tests" / "fixtures"

DONE = "Installation abgeschlossen!"
INVALID_PATH = "Bitte geben Sie einen gültigen Pfad ein!"
LIBRARY_FAILED = "Bei der Initialisierung der Bibliothek trat ein Fehler auf!"
RECOVERY_HEAD = "Bei der Installation trat folgender Fehler auf:\r\n\r\n Nummer: "
RECOVERY_TAIL = "\r\n\r\nWie wollen Sie fortfahren?"
SOURCE_INSTALLATION = "Quarvel.Installation"  # the error source of the files the run writes
SOURCE_DECOMPRESSION = "Quarvel.modExtract"


def recovery_parts(text: str) -> tuple[int, str, str]:
    """Number, description and source of a recovery message, which must
    have the seven-line layout."""
    assert text.startswith(RECOVERY_HEAD) and text.endswith(RECOVERY_TAIL), repr(text)
    lines = text.split("\r\n")
    assert len(lines) == 7 and lines[1] == "" and lines[5] == "", repr(text)
    assert lines[3].startswith(" Beschreibung: ") and lines[4].startswith(" Quelle: "), repr(text)
    return int(lines[2][len(" Nummer: "):]), lines[3][len(" Beschreibung: "):], lines[4][len(" Quelle: "):]


class InstallCase(WineTestCase):
    """Starts a setup, types a target path and clicks "Installieren"."""

    def setUp(self) -> None:
        super().setUp()
        self.sysdir = self.session.system_dir_linux()
        self.library = self.sysdir / "zlib2.dll"
        self.tag = self.id().rsplit(".", 1)[-1][:40]
        self.target_win = f"C:\\qva-e2e\\{self.id().split('.', 1)[-1]}\\Ziel"
        self.target = self.session.linux_path(self.target_win[:2] + "\\") / self.target_win[3:].replace("\\", "/")
        self.d = self.driver_session()
        self.addCleanup(self.d.close)

    def sysname(self, name: str) -> str:
        """A name of this test's own for files in the shared system dir."""
        return f"qva-{self.tag}-{name}"

    def restore_library(self) -> None:
        shutil.copyfile(DIST / "zlib2.dll", self.library)

    def start(self, entries, title="Testprodukt", exe_name="setup.exe", directory=None):
        exe = make_setup(title, "C:\\Vorgabe", entries).write((directory or self.workdir) / exe_name)
        return self.launch(exe, title)

    def launch(self, exe: Path, title: str):
        """Starts a setup and waits for its window."""
        self.proc = self.session.spawn(exe)
        self.addCleanup(self.proc.kill)
        self.main = self.d.must("find-window", "#32770", title + " Setup", 60000)
        return self.proc

    def install_packed(self, title: str, *inputs: str) -> None:
        """Packs a setup with mksetup (`inputs`: its files and their
        options), starts it, installs into this test's target and expects
        "Installation abgeschlossen!" with no recovery on the way."""
        exe = self.workdir / "gepackt.exe"
        subprocess.run([str(DIST / "mksetup"), "pack", "--quiet", "--out", str(exe), "--title", title,
                        "--target-dir", "C:\\Vorgabe", *inputs], check=True, timeout=300)
        self.launch(exe, title)
        self.click_install()
        self.expect_done()

    def click_install(self, path: str | None = None) -> None:
        self.d.must("select", "window")
        self.d.must("set-text", "Edit:0", self.target_win if path is None else path)
        self.d.must("click", "Installieren", "post")

    def dialog(self, timeout_ms: int = 60000) -> dict:
        self.d.must("find-dialog", APP_TITLE, timeout_ms, self.main["pid"])
        return self.d.must("dump-dialog")["dialog"]

    def answer(self, button: str) -> None:
        self.d.must("answer", button)
        self.d.must("wait-gone", 20000)

    def recovery(self, timeout_ms: int = 60000) -> tuple[int, str, str]:
        box = self.dialog(timeout_ms)
        self.assertEqual(box["icon"]["standard"], "warning", box)
        # IDABORT, IDRETRY, IDIGNORE; Abort, the first, is the default.
        self.assertEqual([b["id"] for b in box["buttons"]], [3, 4, 5], box["buttons"])
        self.assertEqual([b["id"] for b in box["buttons"] if b["default"]], [3], box["buttons"])
        return recovery_parts(box["text"])

    def expect_done(self) -> None:
        box = self.dialog()
        self.assertEqual(box["text"], DONE)
        self.assertEqual(box["icon"]["standard"], "information")
        # The window is hidden before the message shows.
        windows = self.d.must("list-windows", self.main["pid"])["windows"]
        self.assertNotIn(self.main["hwnd"], [w["hwnd"] for w in windows], "the setup window is still shown")
        self.d.must("answer", "ok")
        self.assertEnds()

    def assertEnds(self) -> None:
        try:
            self.session.wait_exit(self.proc, 60)
        except TimeoutError:
            self.fail("the setup still runs")


class InstallTest(InstallCase):
    @both_kinds
    def test_every_file_lands_where_its_flag_says_and_libraries_register(self):
        self.restore_library()
        shutil.copy(FIXTURES / "qva_reg_ok.dll", self.workdir / "reg_src.dll")
        reg = (FIXTURES / "qva_reg_ok.dll").read_bytes()
        files = {
            ("target", "liesmich.txt"): b"Hallo\r\nWelt\r\n",
            ("target", "leer.txt"): b"",
            ("target", "komponente.dll"): reg,
            ("system", self.sysname("eins.dat")): os.urandom(3000),
            ("system", self.sysname("zweihundertfuenfundfuenfzig.dat")): b"flag 255" * 100,
        }
        flags = {"liesmich.txt": 0, "leer.txt": 0, "komponente.dll": 0,
                 self.sysname("eins.dat"): 1, self.sysname("zweihundertfuenfundfuenfzig.dat"): 255}
        self.start([(name, content, flags[name]) for (_, name), content in files.items()])
        self.click_install()
        self.expect_done()
        for (where, name), content in files.items():
            base = self.target if where == "target" else self.sysdir
            self.assertEqual((base / name).read_bytes(), content, name)
            other = self.sysdir if where == "target" else self.target
            self.assertFalse((other / name).exists(), f"{name} also in the other directory")
        self.assertTrue((self.target / "komponente.dll.registered").exists(), "DllRegisterServer did not run")

    @both_kinds
    def test_empty_path_leaves_everything_untouched_and_a_good_path_then_installs(self):
        # Missing library: nothing may write it before a valid path, then it
        # is written with exactly the resource's bytes.
        self.library.unlink(missing_ok=True)
        self.start([("datei.txt", b"inhalt", 0)])
        for text in ("", "    "):
            with self.subTest(path=repr(text)):
                self.click_install(text)
                box = self.dialog()
                self.assertEqual(box["text"], INVALID_PATH)
                self.assertEqual(box["icon"]["standard"], "warning")
                self.answer("ok")
                self.assertTrue(self.proc.running())
                self.assertFalse(self.library.exists(), "zlib2.dll written before a valid path")
                self.assertFalse(self.target.exists())
        self.click_install()
        self.expect_done()
        self.assertEqual(self.library.read_bytes(), (DIST / "zlib2.dll").read_bytes())
        self.assertEqual((self.target / "datei.txt").read_bytes(), b"inhalt")

    def test_missing_target_levels_are_made_and_an_older_longer_file_is_replaced(self):
        # None of the target's levels exists before the run: the installer
        # makes all of them. The older, longer file lies in the system
        # directory, which is there already, so that the replacement needs no
        # folder made by the test.
        self.restore_library()
        self.target_win += "\\eins\\zwei\\drei"
        self.target = self.target / "eins" / "zwei" / "drei"
        older = self.sysdir / self.sysname("alt.dat")
        older.write_bytes(b"eine viel laengere alte Datei" * 100)
        self.addCleanup(older.unlink, missing_ok=True)
        files = {"klein.txt": b"neu", "gross.bin": os.urandom(70000)}
        self.start([(name, content, 0) for name, content in files.items()] + [(older.name, b"neu", 1)])
        self.assertFalse(self.target.parent.parent.parent.exists(), "the target's levels exist before the run")
        self.click_install()
        self.expect_done()
        self.assertEqual(sorted(p.name for p in self.target.iterdir()), sorted(files))
        for name, content in files.items():
            self.assertEqual((self.target / name).read_bytes(), content, name)
        self.assertEqual(older.read_bytes(), b"neu")

    def test_no_files_still_completes(self):
        self.restore_library()
        self.start([])
        self.click_install()
        self.expect_done()
        self.assertTrue(self.target.is_dir())

    def test_short_names_read_only_files_and_leftover_temporaries_are_replaced_cleanly(self):
        # Every older file is replaced through a temporary file beside it:
        # its name must be free whatever the destinations are called, and
        # files left by an earlier try stay as they are.
        self.restore_library()
        names = "0123456789abcdefghijklmnopqrstuvwxyz"
        self.target.mkdir(parents=True)
        for c in names:
            (self.target / c).write_bytes(b"alt " + c.encode())
        readonly = self.target / "schreibgeschuetzt.txt"
        readonly.write_bytes(b"alt und schreibgeschuetzt")
        readonly.chmod(0o444)  # what Wine shows as the read-only attribute
        leftovers = {"~qvat+00": b"von einem frueheren Versuch", "~qvat+01": b"auch"}
        for name, content in leftovers.items():
            (self.target / name).write_bytes(content)
        self.start([(c, b"neu " + c.encode(), 0) for c in names] + [(readonly.name, b"neu", 0)])
        self.click_install()
        self.expect_done()
        for c in names:
            self.assertEqual((self.target / c).read_bytes(), b"neu " + c.encode(), c)
        self.assertEqual(readonly.read_bytes(), b"neu")
        for name, content in leftovers.items():
            self.assertEqual((self.target / name).read_bytes(), content, name)
        self.assertEqual(sorted(p.name for p in self.target.iterdir()),
                         sorted(list(names) + [readonly.name] + list(leftovers)))


@both_kinds
class ProvisioningTest(InstallCase):
    def test_present_library_is_used_unchanged(self):
        self.restore_library()
        old = time.time() - 86400 * 30
        os.utime(self.library, (old, old))
        before = self.library.stat()
        self.start([("a.txt", b"a", 0)])
        self.click_install()
        self.expect_done()
        after = self.library.stat()
        self.assertEqual((after.st_mtime_ns, after.st_size), (before.st_mtime_ns, before.st_size))
        self.assertEqual(self.library.read_bytes(), (DIST / "zlib2.dll").read_bytes())

    def test_damaged_library_is_deleted_reported_and_the_program_ends(self):
        self.addCleanup(self.restore_library)
        self.library.write_bytes(b"MZ" + b"\0" * 4000)
        self.start([("a.txt", b"a", 0)])
        self.click_install()
        box = self.dialog()
        self.assertEqual(box["text"], LIBRARY_FAILED)
        self.assertEqual(box["icon"]["standard"], "warning")
        self.d.must("answer", "ok")
        self.assertEnds()
        self.assertFalse(self.library.exists(), "the damaged library was not deleted")
        self.assertFalse(self.target.exists(), "the target directory was created")

    def test_a_library_planted_beside_the_setup_is_never_loaded(self):
        self.restore_library()
        planted = self.workdir / "zlib2.dll"
        shutil.copy(FIXTURES / "qva_planted_zlib2.dll", planted)
        marker = Path(str(planted) + ".loaded")
        self.start([("a.txt", b"inhalt", 0), ("b.txt", b"mehr", 0)])
        self.click_install()
        self.expect_done()
        self.assertFalse(marker.exists(), "the planted zlib2.dll was loaded")
        self.assertEqual((self.target / "a.txt").read_bytes(), b"inhalt")


@both_kinds
class ClassRegistrationTest(InstallCase):
    CLASS_KEY = "HKLM\\Software\\Classes\\CLSID\\{5A1C3E0B-7D42-4F6B-9C1E-2B8D0F4A6E31}"

    def forget_class(self) -> None:
        for view in ((32, 64) if self.session.kind == "win64" else (None,)):
            self.session.reg("delete", self.CLASS_KEY, "/f", view=view)

    def test_a_class_registered_by_a_system_library_is_in_the_32_bit_registry(self):
        # The library goes to the system directory and registers its class
        # under HKLM\Software\Classes, naming itself. On 64-bit Windows both
        # land where a 32-bit component belongs: the file in syswow64, the
        # class in the registry's 32-bit view (Wow6432Node), where 32-bit
        # programs find it; the 64-bit view stays without it.
        self.restore_library()
        self.forget_class()
        self.addCleanup(self.forget_class)
        name = self.sysname("klasse.dll")
        self.start([(name, (FIXTURES / "qva_reg_class.dll").read_bytes(), 1)])
        self.click_install()
        self.expect_done()
        self.assertEqual((self.sysdir / name).read_bytes(), (FIXTURES / "qva_reg_class.dll").read_bytes())
        server = self.session.reg_value(self.CLASS_KEY + "\\InprocServer32")
        self.assertIsNotNone(server, "the class is not registered")
        self.assertEqual(server.lower(), f"c:\\windows\\system32\\{name}".lower())
        self.assertEqual(self.session.reg_value(self.CLASS_KEY + "\\InprocServer32", "ThreadingModel"), "Apartment")
        if self.session.kind == "win64":
            self.assertIsNone(self.session.reg_value(self.CLASS_KEY + "\\InprocServer32", view=64),
                              "a 32-bit class in the 64-bit view")
            wow = self.CLASS_KEY.replace("\\Classes\\", "\\Classes\\Wow6432Node\\")
            self.assertIsNotNone(self.session.reg_value(wow + "\\InprocServer32", view=64))
            self.assertFalse((self.session.drive_c() / "windows" / "system32" / name).exists(),
                             "a 32-bit library among the 64-bit ones")


class FolderTest(InstallCase):
    @both_kinds
    def test_a_packed_tree_installs_as_the_same_tree(self):
        # A product tree three levels deep and a few hundred files, packed
        # with one `mksetup pack DIR`, and a library for the system
        # directory in a folder of its own beside it: every file arrives
        # byte for byte in the same tree, with no recovery on the way.
        self.restore_library()
        src = self.workdir / "quelle"
        tree = src / "Produkt"
        files = {}
        for i in range(300):
            folder = ["", "Bin", "Bin/Plugins", "Bin/Plugins/Ä-Ordner", "Dokumente", "Dokumente/Handbuch"][i % 6]
            rel = f"{folder}/datei{i:03}.dat".lstrip("/")
            files[rel] = os.urandom(i * 37 % 2000)
        for rel, content in files.items():
            (tree / rel).parent.mkdir(parents=True, exist_ok=True)
            (tree / rel).write_bytes(content)
        driver = src / "Treiber"
        driver.mkdir()
        sysname = self.sysname("treiber.dat")
        (driver / sysname).write_bytes(b"treiber" * 40)
        self.install_packed("Baum", "--strip", str(tree), "--system", str(driver))
        installed = {p.relative_to(self.target).as_posix(): p.read_bytes()
                     for p in self.target.rglob("*") if p.is_file()}
        self.assertEqual(sorted(installed), sorted(files))
        for rel, content in files.items():
            self.assertEqual(installed[rel], content, rel)
        # --strip holds for every directory given: the library's folder
        # name goes too, and it lands in the system directory itself.
        self.assertEqual((self.sysdir / sysname).read_bytes(), b"treiber" * 40)


class RecoveryTest(InstallCase):
    def hold(self, path: Path) -> None:
        """The driver opens the file without sharing and keeps it open."""
        self.holder = self.driver_session("holder")
        self.addCleanup(self.holder.close)
        self.holder.must("hold-file", self.session.windows_path(path), 0, "create")

    def in_use_recovery(self) -> None:
        """The recovery for "belegt.txt", which the holder keeps open. A
        file is written aside and takes its destination's place at the close
        (step 26): a destination in use fails there, with access denied
        (ERROR_ACCESS_DENIED, 5; Windows may say ERROR_SHARING_VIOLATION,
        32)."""
        number, description, source = self.recovery()
        self.assertIn(number, (5, 32))
        self.assertIn(self.target_win + "\\belegt.txt", description)
        self.assertEqual(source, SOURCE_INSTALLATION)

    def assertFilesInTarget(self, *names: str) -> None:
        """Exactly these files, nothing half-written beside them."""
        self.assertEqual(sorted(p.name for p in self.target.iterdir()), sorted(names))

    def test_file_in_use_retry_after_release_succeeds(self):
        self.restore_library()
        self.start([("erst.txt", b"1", 0), ("belegt.txt", b"neuer Inhalt", 0)])
        self.target.mkdir(parents=True)
        self.hold(self.target / "belegt.txt")
        self.click_install()
        self.in_use_recovery()
        self.holder.must("release-file", self.session.windows_path(self.target / "belegt.txt"))
        self.answer("retry")
        self.expect_done()
        self.assertEqual((self.target / "belegt.txt").read_bytes(), b"neuer Inhalt")
        self.assertFilesInTarget("erst.txt", "belegt.txt")

    def test_file_in_use_ignored_keeps_the_older_file_and_nothing_else(self):
        self.restore_library()
        self.start([("belegt.txt", b"neu", 0), ("danach.txt", b"y", 0)])
        self.target.mkdir(parents=True)
        (self.target / "belegt.txt").write_bytes(b"alte Fassung")
        self.hold(self.target / "belegt.txt")
        self.click_install()
        self.in_use_recovery()
        self.answer("ignore")
        self.expect_done()
        self.assertEqual((self.target / "belegt.txt").read_bytes(), b"alte Fassung")
        self.assertEqual((self.target / "danach.txt").read_bytes(), b"y")
        self.assertFilesInTarget("belegt.txt", "danach.txt")

    def test_ignore_after_a_failed_open_fails_the_write_and_goes_on(self):
        # The open fails when the entry's folder cannot be made (a file holds
        # its name); the recovery names that folder.
        self.restore_library()
        self.start([("Dokumente\\Handbuch\\kapitel.txt", b"x", 0), ("danach.txt", b"y", 0)])
        self.target.mkdir(parents=True)
        (self.target / "Dokumente").write_bytes(b"a file where the folder should be")
        self.click_install()
        number, description, _ = self.recovery()
        self.assertIn(f"(Ordner: {self.target_win}\\Dokumente)", description)
        self.answer("ignore")
        second, description, _ = self.recovery()  # the write, with no file open
        self.assertNotEqual(second, number)
        self.answer("ignore")
        self.expect_done()
        self.assertEqual((self.target / "Dokumente").read_bytes(), b"a file where the folder should be")
        self.assertEqual((self.target / "danach.txt").read_bytes(), b"y")
        self.assertFilesInTarget("Dokumente", "danach.txt")

    def test_abort_ends_and_keeps_what_was_written(self):
        self.restore_library()
        self.start([("erst.txt", b"1", 0), ("belegt.txt", b"2", 0), ("nie.txt", b"3", 0)])
        self.target.mkdir(parents=True)
        self.hold(self.target / "belegt.txt")
        self.click_install()
        self.in_use_recovery()
        self.d.must("answer", "abort")
        self.assertEnds()
        self.assertEqual((self.target / "erst.txt").read_bytes(), b"1")
        self.assertFalse((self.target / "nie.txt").exists())
        self.assertFilesInTarget("erst.txt", "belegt.txt")

    def test_no_unfinished_file_stays_however_the_program_ends(self):
        # While the recovery dialog waits, the finished "belegt.txt" waits
        # beside its destination. The window closed (the close box, or a
        # WM_CLOSE from elsewhere) or the process killed: nothing of it stays.
        for how in ("close", "kill"):
            with self.subTest(how=how):
                self.restore_library()
                self.start([("erst.txt", b"1", 0), ("belegt.txt", b"2", 0)])
                self.target.mkdir(parents=True, exist_ok=True)
                for p in self.target.iterdir():
                    p.unlink()
                self.hold(self.target / "belegt.txt")
                self.click_install()
                self.in_use_recovery()
                if how == "close":
                    self.d.must("select", "window")
                    self.d.must("close")
                else:
                    self.d.must("kill", self.main["pid"])
                self.assertEnds()
                self.holder.must("release-file", self.session.windows_path(self.target / "belegt.txt"))
                self.assertFilesInTarget("erst.txt", "belegt.txt")
                self.assertEqual((self.target / "belegt.txt").read_bytes(), b"")

    def test_target_that_cannot_be_created_fails_at_the_first_open(self):
        self.restore_library()
        self.start([("a.txt", b"a", 0)])
        self.target.parent.mkdir(parents=True, exist_ok=True)
        self.target.write_bytes(b"a file where the directory should be")
        self.click_install()
        number, description, _ = self.recovery()  # no message of its own before
        self.assertIn(f"(Ordner: {self.target_win}\\)", description)
        self.d.must("answer", "abort")
        self.assertEnds()

    def test_damaged_entry_is_reported_and_ignore_skips_only_that_file(self):
        self.restore_library()
        good = zlib.compress(os.urandom(5000), 9)
        bad = bytearray(good)
        bad[len(bad) // 2] ^= 0x40
        self.start([Entry("kaputt.bin", b"", 0, original_size=5000, data=bytes(bad)),
                    ("heil.txt", b"heil", 0)])
        self.click_install()
        number, description, source = self.recovery()
        self.assertEqual(number, 30001)
        self.assertIn("kaputt.bin", description)
        self.assertEqual(source, SOURCE_DECOMPRESSION)
        self.answer("ignore")
        self.expect_done()
        self.assertFalse((self.target / "kaputt.bin").exists())
        self.assertEqual((self.target / "heil.txt").read_bytes(), b"heil")

    def test_names_that_leave_the_target_or_that_windows_would_read_otherwise_are_refused(self):
        # From an archive made by other means than mksetup, one name for
        # each refusal: a way out of the target, a device, an alternate data
        # stream, a name whose trailing dot and blank Windows would drop.
        # Each is refused with its rule, Ignore goes on (the write, with no
        # file open, fails as well), and nothing of it is written anywhere.
        self.restore_library()
        bad = {"..\\entkommen.txt": "verlässt das Zielverzeichnis", "COM1.txt": "ist ein Gerätename",
               "ads.txt:s": "benennt einen Datenstrom", "trail. ": "endet mit einem Punkt oder Leerzeichen"}
        self.start([(name, b"boese", 0) for name in bad] + [("brav.txt", b"brav", 0)])
        self.click_install()
        for name, rule in bad.items():
            number, description, _ = self.recovery()
            self.assertEqual(number, 30003, name)
            self.assertIn(f"Der Dateiname {rule} und wird nicht geschrieben (Datei: {name})", description)
            self.answer("ignore")
            self.recovery()  # the write, with no file open
            self.answer("ignore")
        self.expect_done()
        self.assertFalse((self.target.parent / "entkommen.txt").exists())
        self.assertFilesInTarget("brav.txt")
        self.assertEqual((self.target / "brav.txt").read_bytes(), b"brav")


class EventsDuringTheRunTest(InstallCase):
    """The window answers while the slow registration of a fixture library
    holds the run for five seconds: a click posted once that registration has
    started is taken at once, by the window's own thread."""

    def start_slow_run(self):
        self.restore_library()
        self.start([("langsam.dll", (FIXTURES / "qva_reg_slow.dll").read_bytes(), 0),
                    ("danach.txt", b"danach", 0)])
        self.click_install()
        self.d.must("select", "window")
        self.wait_until((self.target / "langsam.dll.started").exists, "the slow library's registration started")

    def test_beenden_during_a_registration_ends_the_program(self):
        self.start_slow_run()
        self.d.must("click", "Beenden", "post")
        self.assertEnds()
        self.assertTrue((self.target / "langsam.dll").exists())
        self.assertFalse((self.target / "danach.txt").exists())

    def test_a_second_click_on_installieren_is_ignored(self):
        self.start_slow_run()
        self.d.must("click", "Installieren", "post")
        self.expect_done()  # no recovery dialog, no second run
        self.assertEqual((self.target / "danach.txt").read_bytes(), b"danach")


class CodePageTest(InstallCase):
    def test_archive_texts_read_as_windows_1252_on_a_system_with_another_code_page(self):
        # Under a Russian locale the ANSI code page is 1251, where the byte
        # that Windows-1252 reads as "ü" (0xFC) is "ь". Wine takes the code
        # page from LC_ALL, and its Linux file names from the C library's
        # locale of that name, which is compiled here for this test alone.
        self.restore_library()
        locales = self.workdir / "locales"
        locales.mkdir()
        subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8", str(locales / "ru_RU.UTF-8")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        exe = make_setup("Prüfung", "C:\\Vorgabe\\Grüße", [("für.txt", b"inhalt", 0)]).write(
            self.workdir / "setup.exe")
        russian = dict(self.session.env(), LC_ALL="ru_RU.UTF-8", LOCPATH=str(locales))
        with mock.patch.object(self.session, "env", return_value=russian):
            self.launch(exe, "Prüfung")
        self.d.must("select", "window")
        self.assertEqual(self.d.must("get-text", "Edit:0")["text"], "C:\\Vorgabe\\Grüße")
        self.click_install()
        self.expect_done()
        self.assertEqual([p.name for p in self.target.iterdir()], ["für.txt"])
        self.assertEqual((self.target / "für.txt").read_bytes(), b"inhalt")


class AssembledSetupTest(InstallCase):
    @both_kinds
    def test_setup_from_mksetup_installs_its_files_exactly(self):
        self.restore_library()
        src = self.workdir / "quelle"
        src.mkdir()
        big = os.urandom(70000)  # incompressible: a long-form data field
        (src / "gross.bin").write_bytes(big)
        (src / "klein.txt").write_bytes(b"klein\n")
        sysfile = src / self.sysname("sys.dat")
        sysfile.write_bytes(b"system" * 50)
        self.install_packed("Gepackt", str(src / "gross.bin"), str(src / "klein.txt"), "--system", str(sysfile))
        self.assertEqual((self.target / "gross.bin").read_bytes(), big)
        self.assertEqual((self.target / "klein.txt").read_bytes(), b"klein\n")
        self.assertEqual((self.sysdir / sysfile.name).read_bytes(), b"system" * 50)

    def test_a_large_entry_installs(self):
        # The run holds an entry's compressed bytes and its content at once:
        # two blocks of this size, more than a 32-bit process finds in one
        # piece below 2 GB once Wine and the emulator have taken their share.
        self.restore_library()
        src = self.workdir / "quelle"
        src.mkdir()
        big = os.urandom(64 * 1024 * 1024)
        (src / "riesig.bin").write_bytes(big)
        self.install_packed("Gross", "--level", "1", str(src / "riesig.bin"))
        self.assertEqual((self.target / "riesig.bin").read_bytes(), big)


if __name__ == "__main__":
    unittest.main()
