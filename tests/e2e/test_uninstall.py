"""The uninstaller, qvuninst.exe, over what a product's registration leaves
behind: its folder in the store (<Program Files>\\Quarvel Uninstall\\<id>\\
with the uninstaller and uninstall.dat), the entry
HKLM\\...\\Uninstall\\<id> naming the install folder, the shared files'
counts, and the installed files. Each test lays these out itself, the data
written by the writer below, and runs the uninstaller as Apps & Features or a
deployment tool would: with /S, or with its question.

Run with the other end-to-end tests (scripts/test-wine.sh) or alone:
    python3 tests/e2e/test_uninstall.py
"""

from __future__ import annotations

import shutil
import struct
import subprocess
import sys
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from test_install import FIXTURES  # noqa: E402
from test_security import outside_dir  # noqa: E402
from test_unattended import UnattendedCase  # noqa: E402
from testcase import APP_TITLE, both_kinds  # noqa: E402
from wine_session import DIST  # noqa: E402

REMOVED, CANCELLED, COMMAND_LINE, STEP_FAILED, KEPT = 0, 1, 2, 5, 6
IDYES, IDNO = 6, 7
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
SHARED_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"
PENDING_KEY = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager"
SYSTEM_DIR_WIN = "C:\\windows\\system32"  # as a 32-bit program names it in either kind


# ---- the uninstall data, as the registration component keeps it

def _text(s: str) -> bytes:
    units = s.encode("utf-16-le")
    return struct.pack("<H", len(units) // 2) + units


def uninstall_data(title: str, entries, uninstaller: bytes = b"") -> bytes:
    """The data: `entries` as (to_system_dir, name, installed bytes)."""
    out = struct.pack("<I", 1) + _text(title) + _text("") + _text("")
    out += struct.pack("<I", len(uninstaller)) + uninstaller + struct.pack("<I", len(entries))
    for to_system, name, content in entries:
        out += bytes([1 if to_system else 0]) + _text(name)
        out += struct.pack("<II", len(content), zlib.crc32(content))
    return out


def with_overlay(image: bytes, data: bytes) -> bytes:
    """A component's file: its image, the data, and the trailer that finds them."""
    return image + data + b"QVAUNIN1" + struct.pack("<II", len(data), zlib.crc32(data))


def reg_file(keys: dict) -> bytes:
    """A .reg file setting `keys` ({key: {value: str or int}})."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, values in keys.items():
        lines.append(f"[{key.replace('HKLM', 'HKEY_LOCAL_MACHINE', 1)}]")
        for name, value in values.items():
            quoted = '"' + name.replace("\\", "\\\\") + '"'
            if isinstance(value, int):
                lines.append(f"{quoted}=dword:{value:08x}")
            else:
                lines.append(f'{quoted}="' + value.replace("\\", "\\\\") + '"')
        lines.append("")
    return ("\r\n".join(lines) + "\r\n").encode("utf-16")


class Product:
    """A product as its setup and registration left it."""

    def __init__(self, case: "UninstallCase", title: str, entries, component: bool = True):
        self.case, self.title, self.entries = case, title, entries
        session = case.session
        self.install_win = case.target_win + "\\"
        self.id = "Quarvel-%08X" % zlib.crc32((title + "|" + self.install_win.lower()).encode("utf-16-le"))
        program_files = session.drive_c() / ("Program Files (x86)" if session.kind == "win64" else "Program Files")
        self.store = program_files / "Quarvel Uninstall" / self.id
        self.uninstaller = self.store / "qvuninst.exe"
        self.key = f"{UNINSTALL_KEY}\\{self.id}"
        self.component = component

    def install(self, shared: dict | None = None) -> "Product":
        """Lays the product out: files, component, store, entry; `shared`
        the shared files' counts to set ({system file name: count})."""
        case = self.case
        case.target.mkdir(parents=True, exist_ok=True)
        for to_system, name, content in self.entries:
            path = self.path_of(to_system, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content)
        data = uninstall_data(self.title, self.entries)
        if self.component:
            image = (FIXTURES / "qva_reg_none.dll").read_bytes()
            (case.target / "qvuninst.dll").write_bytes(
                with_overlay(image, uninstall_data(self.title, self.entries, (DIST / "qvuninst.exe").read_bytes())))
        self.store.mkdir(parents=True, exist_ok=True)
        case.addCleanup(shutil.rmtree, self.store, ignore_errors=True)
        shutil.copyfile(DIST / "qvuninst.exe", self.uninstaller)
        (self.store / "uninstall.dat").write_bytes(data)
        exe_win = case.session.windows_path(self.uninstaller)
        keys = {self.key: {"DisplayName": self.title, "InstallLocation": self.install_win,
                           "UninstallString": f'"{exe_win}"', "QuietUninstallString": f'"{exe_win}" /S'}}
        if shared:
            keys[SHARED_KEY] = {f"{SYSTEM_DIR_WIN}\\{name}": count for name, count in shared.items()}
        case.import_reg(keys)
        return self

    def path_of(self, to_system: bool, name: str) -> Path:
        base = self.case.sysdir if to_system else self.case.target
        return base / name.replace("\\", "/")

    def entry_listed(self) -> bool:
        return self.case.session.reg("query", self.key, view=self.case.view).returncode == 0


class UninstallCase(UnattendedCase):
    def setUp(self) -> None:
        super().setUp()
        # The 32-bit view, where a 32-bit program's entries land.
        self.view = 32 if self.session.kind == "win64" else None
        self.log = self.workdir / "uninst.log"

    def import_reg(self, keys: dict) -> None:
        reg = self.workdir / f"werte-{len(keys)}-{id(keys)}.reg"
        reg.write_bytes(reg_file(keys))
        done = self.session.reg("import", self.session.windows_path(reg), view=self.view)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def shared_count(self, name: str) -> str | None:
        return self.session.reg_value(SHARED_KEY, f"{SYSTEM_DIR_WIN}\\{name}", view=self.view)

    def uninstall_silently(self, exe: Path, *switches: str) -> int:
        return self.run_silently(exe, "/S", f"/LOG={self.session.windows_path(self.log)}",
                                 *switches)

    def logged(self, label: str) -> list[str]:
        return [line[len(label):] for line in self.log_lines(self.log) if line.startswith(label)]

    def box(self) -> dict:
        self.d.must("find-dialog", APP_TITLE, 60000)
        return self.d.must("dump-dialog")["dialog"]

    def win(self, name: str) -> str:
        return f"{self.target_win}\\{name}"


@both_kinds
class SilentUninstallTest(UninstallCase):
    def test_everything_goes_files_folders_component_store_data_and_entry(self):
        sysname = self.sysname("teil.dll")
        library = self.sysdir / "zlib2.dll"
        library_bytes = library.read_bytes() if library.exists() else None
        entries = [(False, "liesmich.txt", b"Hallo\r\n"), (False, "Daten\\werte.bin", bytes(range(256)) * 300),
                   (False, "Daten\\Tief\\leer.txt", b""), (True, sysname, b"geteilt"),
                   (True, "zlib2.dll", library_bytes or b"")]
        product = Product(self, f"Stilles Produkt {self.tag}", entries).install(shared={sysname: 1})
        self.assertTrue(product.entry_listed())

        self.assertEqual(self.uninstall_silently(product.uninstaller), REMOVED, self.log.read_text("utf-8", "replace"))
        self.assertFalse(self.target.exists(), list(self.target.rglob("*")) if self.target.exists() else "")
        self.assertFalse((self.sysdir / sysname).exists())
        self.assertIsNone(self.shared_count(sysname))
        if library_bytes is not None:
            self.assertEqual(library.read_bytes(), library_bytes, "zlib2.dll is no product's to remove")
        self.assertFalse((product.store / "uninstall.dat").exists())
        self.assertFalse(product.entry_listed())
        # The running program and its folder go at the next restart.
        pending = self.session.reg_value(PENDING_KEY, "PendingFileRenameOperations") or ""
        self.assertIn(f"{product.id}\\qvuninst.exe".lower(), pending.lower())
        self.assertEqual(self.logged("Entfernt: ")[:5],
                         [f"{SYSTEM_DIR_WIN}\\{sysname}", self.win("Daten\\Tief\\leer.txt"), self.win("Daten\\werte.bin"),
                          self.win("liesmich.txt"), self.win("qvuninst.dll")])
        self.assertIn(self.win("Daten\\"), self.logged("Entfernt: "))
        self.assertEqual(self.log_lines(self.log)[-1], "Exitcode: 0")

    def test_a_shared_system_file_goes_with_the_last_product_that_counts_it(self):
        sysname = self.sysname("gemeinsam.dll")
        first = Product(self, f"Erstes {self.tag}", [(False, "a.txt", b"a"), (True, sysname, b"beide")])
        first.install(shared={sysname: 2})
        self.assertEqual(self.uninstall_silently(first.uninstaller), REMOVED, self.log.read_text("utf-8", "replace"))
        self.assertEqual((self.sysdir / sysname).read_bytes(), b"beide")
        self.assertEqual(self.shared_count(sysname), "0x1")
        self.assertEqual(self.logged("Weiter benutzt: "), [f"{SYSTEM_DIR_WIN}\\{sysname}"])

        self.target_win += "2"
        self.target = self.target.with_name(self.target.name + "2")
        second = Product(self, f"Zweites {self.tag}", [(True, sysname, b"beide")]).install()
        self.assertEqual(self.uninstall_silently(second.uninstaller), REMOVED, self.log.read_text("utf-8", "replace"))
        self.assertFalse((self.sysdir / sysname).exists())
        self.assertIsNone(self.shared_count(sysname))

    def test_links_in_the_install_folder_are_not_followed_and_nothing_outside_is_touched(self):
        # Someone who may write in the install folder has put links where
        # the product's files and a folder were, to files of the very bytes
        # the data name: outside the prefix, and the Windows folder's win.ini.
        windows = self.session.drive_c() / "windows"
        win_ini = (windows / "win.ini").read_bytes()
        outside = outside_dir(self)
        (outside / "werte.bin").write_bytes(b"werte")
        (outside / "liesmich.txt").write_bytes(b"lies")
        product = Product(self, f"Verknuepft {self.tag}",
                          [(False, "Daten\\werte.bin", b"werte"), (False, "liesmich.txt", b"lies"),
                           (False, "Win\\win.ini", win_ini), (False, "brav.txt", b"brav")]).install()
        shutil.rmtree(self.target / "Daten")
        shutil.rmtree(self.target / "Win")
        (self.target / "liesmich.txt").unlink()
        (self.target / "Daten").symlink_to(outside, target_is_directory=True)
        (self.target / "Win").symlink_to(windows, target_is_directory=True)
        (self.target / "liesmich.txt").symlink_to(outside / "liesmich.txt")

        self.assertEqual(self.uninstall_silently(product.uninstaller), KEPT, self.log.read_text("utf-8", "replace"))
        self.assertEqual(sorted(p.name for p in outside.iterdir()), ["liesmich.txt", "werte.bin"])
        self.assertEqual((outside / "werte.bin").read_bytes(), b"werte")
        self.assertEqual((outside / "liesmich.txt").read_bytes(), b"lies")
        self.assertEqual((windows / "win.ini").read_bytes(), win_ini)
        for link in ("Daten", "Win", "liesmich.txt"):
            self.assertTrue((self.target / link).is_symlink(), link)
        self.assertFalse((self.target / "brav.txt").exists())
        self.assertFalse(product.entry_listed())


class UninstallOutcomesTest(UninstallCase):
    def test_a_changed_file_is_kept_named_and_logged_and_a_library_unregistered_first(self):
        component = (FIXTURES / "qva_reg_ok.dll").read_bytes()
        product = Product(self, f"Geaendert {self.tag}",
                          [(False, "Bin\\komponente.dll", component), (False, "notizen.txt", b"vorher"),
                           (False, "rest.txt", b"rest")]).install()
        (self.target / "notizen.txt").write_bytes(b"nachher")  # the same size, other bytes
        proc = self.session.spawn(product.uninstaller, args=[f"/LOG={self.session.windows_path(self.log)}"])
        self.addCleanup(proc.kill)
        question = self.box()
        self.assertEqual(question["text"], f"Möchten Sie {product.title} und alle zugehörigen Dateien entfernen?")
        self.assertEqual(question["icon"]["standard"], "question")
        self.assertEqual([b["id"] for b in question["buttons"]], [IDYES, IDNO])
        self.d.must("answer", "yes")
        self.d.must("wait-gone", 20000)
        done = self.box()
        self.assertEqual(done["text"], f"{product.title} wurde entfernt.\r\n\r\nGeändert und darum behalten:\r\n"
                                       f"{self.win('notizen.txt')}")
        self.assertEqual(done["icon"]["standard"], "information")
        self.d.must("answer", "ok")
        self.assertEqual(self.session.wait_exit(proc, 60), KEPT)

        self.assertEqual((self.target / "notizen.txt").read_bytes(), b"nachher")
        self.assertFalse((self.target / "rest.txt").exists())
        self.assertFalse((self.target / "Bin" / "komponente.dll").exists())
        self.assertTrue((self.target / "Bin" / "komponente.dll.unregistered").exists(), "not unregistered")
        self.assertEqual(self.logged("Behalten: "), [self.win("notizen.txt")])
        self.assertEqual(self.logged("Abgemeldet: "), [self.win("Bin\\komponente.dll")])
        self.assertFalse(product.entry_listed())

    def test_a_library_is_not_loaded_for_its_unregistration_beside_a_helper_that_is_not_the_products(self):
        # komp.dll imports qva_reg_helper.dll from its own folder; the one
        # there now was put by someone else, and would run with the
        # uninstaller's rights as komp.dll loads.
        product = Product(self, f"Fremder Helfer {self.tag}",
                          [(False, "komp.dll", (FIXTURES / "qva_reg_dep.dll").read_bytes())]).install()
        shutil.copyfile(FIXTURES / "qva_planted_helper.dll", self.target / "qva_reg_helper.dll")
        self.assertEqual(self.uninstall_silently(product.uninstaller), REMOVED, self.log.read_text("utf-8", "replace"))
        self.assertFalse((self.target / "qva_reg_helper.dll.planted").exists(), "the planted library ran")
        self.assertEqual(self.logged("Nicht abgemeldet: ")[0], self.win("komp.dll"))
        self.assertFalse((self.target / "komp.dll").exists())
        self.assertTrue((self.target / "qva_reg_helper.dll").exists(), "not the product's, so not removed")

    def test_no_answers_cancelled_with_nothing_removed(self):
        product = Product(self, f"Bleibt {self.tag}", [(False, "a.txt", b"a")]).install()
        proc = self.session.spawn(product.uninstaller)
        self.addCleanup(proc.kill)
        self.box()
        self.d.must("answer", "no")
        self.assertEqual(self.session.wait_exit(proc, 60), CANCELLED)
        self.assertEqual((self.target / "a.txt").read_bytes(), b"a")
        self.assertTrue((self.target / "qvuninst.dll").exists())
        self.assertTrue((product.store / "uninstall.dat").exists())
        self.assertTrue(product.entry_listed())

    def test_with_the_install_folder_or_the_data_gone_the_entry_is_removed(self):
        for gone in ("install folder", "uninstall.dat"):
            with self.subTest(gone=gone):
                product = Product(self, f"Weg {gone} {self.tag}", [(False, "a.txt", b"a")]).install()
                shutil.rmtree(self.target) if gone == "install folder" else (product.store / "uninstall.dat").unlink()
                self.assertEqual(self.uninstall_silently(product.uninstaller), REMOVED, self.log.read_text("utf-8", "replace"))
                self.assertFalse(product.entry_listed())
                shutil.rmtree(self.target, ignore_errors=True)

    def test_what_it_refuses_removes_nothing(self):
        # Switches it does not know (/D= included), and a copy of it outside
        # its folder of the store, whose data beside it nobody vouches for.
        product = Product(self, f"Verweigert {self.tag}", [(False, "a.txt", b"a")]).install()
        stray = self.workdir / "Quarvel-00000000" / "qvuninst.exe"
        stray.parent.mkdir()
        shutil.copyfile(product.uninstaller, stray)
        shutil.copyfile(product.store / "uninstall.dat", stray.parent / "uninstall.dat")
        for exe, switches, code in [(product.uninstaller, ["/VERYSILENT"], COMMAND_LINE),
                                    (product.uninstaller, [f"/D={self.target_win}"], COMMAND_LINE),
                                    (stray, [], STEP_FAILED)]:
            with self.subTest(exe=exe.parent.name, switches=switches):
                self.assertEqual(self.uninstall_silently(exe, *switches), code)
                self.assertEqual((self.target / "a.txt").read_bytes(), b"a")
                self.assertTrue(product.entry_listed())



@both_kinds
class ProductLifecycleTest(UninstallCase):
    """A setup packed by mksetup with --uninstall, installed silently by the
    stub, listed as Apps & Features lists it, and removed by the quiet
    uninstall string it wrote: the whole way, with nothing laid out by
    hand."""

    TITLE = "Lebenszyklus Produkt"
    CLASS_KEY = "HKLM\\Software\\Classes\\CLSID\\{5A1C3E0B-7D42-4F6B-9C1E-2B8D0F4A6E31}"

    def pack(self, files) -> Path:
        """A setup of `files` ([(to_system, name, bytes)]) with the uninstall component."""
        src = self.workdir / "quelle"
        lines = []
        for i, (to_system, name, content) in enumerate(files):
            path = src / f"{i}.bin"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content)
            lines.append(f"{'system' if to_system else 'target'}\t{path}\t{name}")
        listing = self.workdir / "dateien.lst"
        listing.write_text("\n".join(lines) + "\n", encoding="utf-8")
        exe = self.workdir / "setup.exe"
        subprocess.run([str(DIST / "mksetup"), "pack", "-q", "--out", str(exe), "--title", self.TITLE,
                        "--target-dir", "C:\\Vorgabe", "--uninstall", "--publisher", "Dornwick GmbH",
                        "--product-version", "2.0.1", "--from", str(listing)], check=True, timeout=120)
        return exe

    def forget_class(self) -> None:
        for view in ((32, 64) if self.session.kind == "win64" else (None,)):
            self.session.reg("delete", self.CLASS_KEY, "/f", view=view)

    def value(self, product: Product, name: str) -> str | None:
        return self.session.reg_value(product.key, name, view=self.view)

    def test_installed_listed_and_removed_by_its_quiet_uninstall_string(self):
        self.restore_library()
        self.forget_class()
        self.addCleanup(self.forget_class)
        sysname = self.sysname("teil.dat")
        klasse = (FIXTURES / "qva_reg_class.dll").read_bytes()
        files = [(False, "liesmich.txt", b"Hallo\r\n"), (False, "bin\\klasse.dll", klasse),
                 (True, sysname, b"fuer alle")]
        exe = self.pack(files)
        setup_log = self.workdir / "setup.log"
        code = self.run_silently(exe, "/S", f"/LOG={self.session.windows_path(setup_log)}", f"/D={self.target_win}")
        self.assertEqual(code, 0, setup_log.read_text("utf-8", "replace") if setup_log.exists() else "no log")
        self.assertIsNotNone(self.session.reg_value(self.CLASS_KEY + "\\InprocServer32"), "the class is not registered")

        # The entry, in the view Apps & Features lists for a 32-bit setup.
        product = Product(self, self.TITLE, [])
        store_exe = self.session.windows_path(product.uninstaller)
        self.assertTrue(product.uninstaller.exists(), "no uninstaller in the store")
        expected = {"DisplayName": self.TITLE, "DisplayVersion": "2.0.1", "Publisher": "Dornwick GmbH",
                    "InstallLocation": self.target_win + "\\", "UninstallString": f'"{store_exe}"',
                    "QuietUninstallString": f'"{store_exe}" /S', "NoModify": "0x1", "NoRepair": "0x1"}
        for name, want in expected.items():
            got = self.value(product, name)
            self.assertIsNotNone(got, name)
            self.assertEqual(got.lower(), want.lower(), name)
        kib = (sum(len(c) for _, _, c in files) + 1023) // 1024
        self.assertEqual(int(self.value(product, "EstimatedSize"), 16), kib)
        if self.session.kind == "win64":
            self.assertEqual(self.session.reg("query", product.key, view=64).returncode, 1, "an entry in the 64-bit view")
        # Wine's own Apps & Features lists it by its title.
        listed = self.session.run_wine(["uninstaller", "--list"])
        self.assertIn(self.TITLE, listed.stdout)
        self.assertEqual(self.shared_count(sysname), "0x1")

        # Removed by the quiet uninstall string, as a deployment tool runs it.
        code = self.uninstall_silently(product.uninstaller)
        self.assertEqual(code, REMOVED, self.log.read_text("utf-8", "replace") if self.log.exists() else "no log")
        self.assertFalse(self.target.exists(), f"left in the install folder: {list(self.target.rglob('*'))}")
        self.assertFalse((self.sysdir / sysname).exists(), "the system file, counted once, stayed")
        self.assertIsNone(self.shared_count(sysname))
        self.assertTrue((self.sysdir / "zlib2.dll").exists(), "zlib2.dll went, which other setups use")
        self.assertIsNone(self.session.reg_value(self.CLASS_KEY + "\\InprocServer32"), "the class stayed registered")
        self.assertFalse(product.entry_listed(), "the entry stayed")
        self.assertNotIn(self.TITLE, self.session.run_wine(["uninstaller", "--list"]).stdout)


    def test_a_run_that_ended_early_is_removed_with_what_it_wrote(self):
        # A file where the third file's folder must go: the silent run ends
        # there (as Abort). The component came first, so the product is in
        # Apps & Features all the same, and its uninstall removes the two
        # files the run wrote and the entry; the file in the way is no file
        # of the product and stays.
        self.restore_library()
        files = [(False, "eins.txt", b"1"), (False, "zwei.txt", b"2"), (False, "Dokumente\\drei.txt", b"3"),
                 (False, "vier.txt", b"4")]
        exe = self.pack(files)
        self.target.mkdir(parents=True)
        (self.target / "Dokumente").write_bytes(b"im Weg")
        self.assertEqual(self.run_silently(exe, "/S", f"/D={self.target_win}"), STEP_FAILED)
        self.assertEqual(sorted(p.name for p in self.target.iterdir()),
                         ["Dokumente", "eins.txt", "qvuninst.dll", "zwei.txt"])
        product = Product(self, self.TITLE, [])
        self.assertTrue(product.entry_listed(), "a run that ended early left no entry to remove it by")
        code = self.uninstall_silently(product.uninstaller)
        self.assertIn(code, (REMOVED, KEPT), self.log.read_text("utf-8", "replace"))
        self.assertEqual(sorted(p.name for p in self.target.iterdir()), ["Dokumente"])
        self.assertEqual((self.target / "Dokumente").read_bytes(), b"im Weg")
        self.assertFalse(product.entry_listed(), "the entry stayed")


if __name__ == "__main__":
    unittest.main()
