"""The "..." button and the system's folder dialog, driven under Wine.

The dialog is Wine's own (German, since the test session runs in de_DE).
Folders are picked in its tree with the keyboard: typing a letter selects the
next visible item that begins with it. One letter, not a whole name: the tree
forgets what was typed after less than half a second, and under the emulator
a key can take longer than that to arrive, so a longer name would restart its
search half-way and land elsewhere. The folders to pick are made on the
Desktop, which the tree shows at its top level, each with an initial that no
other item there has.

Run with the other end-to-end tests (scripts/test-wine.sh) or alone:
    python3 tests/e2e/test_folder_dialog.py
"""

from __future__ import annotations

import locale
import shutil
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from wine_session import WINE_LOCALE  # noqa: E402
from test_window import SetupWindowCase  # noqa: E402

BROWSE_TITLE = "Bitte Zielverzeichnis auswählen"
TREE = "SysTreeView32:0"  # the dialog's folder tree
# The initial of Wine's German name of "My Computer" ("Arbeitsplatz"), the
# parent of the drives in the tree, and the only top-level item with it.
MY_COMPUTER_DE = "a"


def wine_maps_unicode_file_names() -> bool:
    """Wine converts Linux file names with the character set of the
    session's locale. When that locale is not installed on Linux, Wine falls
    back to 7-bit ASCII and every name outside it arrives garbled, whatever
    the program does."""
    saved = locale.setlocale(locale.LC_CTYPE)
    try:
        locale.setlocale(locale.LC_CTYPE, WINE_LOCALE)
        return "utf" in (locale.nl_langinfo(locale.CODESET) or "").lower()
    except locale.Error:
        return False
    finally:
        locale.setlocale(locale.LC_CTYPE, saved)


class FolderDialogTest(SetupWindowCase):
    def desktop(self) -> Path:
        users = self.session.drive_c() / "users"
        desktops = [u / "Desktop" for u in sorted(users.iterdir()) if u.name != "Public" and (u / "Desktop").is_dir()]
        self.assertTrue(desktops, f"no user Desktop in {users}")
        return desktops[0]

    def make_desktop_folder(self, name: str) -> Path:
        folder = self.desktop() / name
        folder.mkdir(exist_ok=True)
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def open_dialog(self, d) -> None:
        d.must("select", "window")
        d.must("click", "...")
        self.wait_second_window(d)
        # The dialog is listed before it has filled its tree (slow under the
        # emulator); keys typed before then went to another window, so the
        # tree must exist and take the focus first.
        deadline = time.monotonic() + 30
        while not d.run("focus", TREE).ok:
            self.assertLess(time.monotonic(), deadline, "the folder dialog shows no tree")
            time.sleep(0.2)

    def type_keys(self, d, keys) -> None:
        # Each key returns once the dialog's thread has handled it, so the
        # tree's selection is final when the next command looks.
        for key in keys:
            d.must("key", key, TREE)

    def selection(self, d) -> dict:
        """The tree's selected item: its text and its parent's text."""
        kids = d.must("dump-window")["window"]["children"]
        tree = next(c for c in kids if c["class"].lower() == "systreeview32")
        self.assertIsNotNone(tree["selected"], "nothing is selected in the tree")
        return tree["selected"]

    def select_first_drive(self, d) -> None:
        """Selects My Computer's drive C: by keys. Wine lists the drives
        under My Computer, but which item comes first there is Wine's
        business, so the keys go down until the drive is reached."""
        self.type_keys(d, ["home", *MY_COMPUTER_DE])
        computer = self.selection(d)["text"]
        self.assertTrue(computer.lower().startswith(MY_COMPUTER_DE), f"selected instead of My Computer: {computer!r}")
        self.type_keys(d, ["right"])  # unfolds it
        for _ in range(27):
            self.type_keys(d, ["down"])
            selected = self.selection(d)
            self.assertEqual(selected["parent"], computer, f"left My Computer before reaching C: at {selected!r}")
            if "C:" in selected["text"]:
                return
        self.fail(f"My Computer lists no drive C: (last: {selected!r})")

    def choose(self, d, keys) -> str:
        """Opens the dialog, selects an item by keys (or by a function of
        the driver), confirms, and returns what the text box then holds."""
        self.open_dialog(d)
        try:
            if callable(keys):
                keys(d)
            else:
                self.type_keys(d, keys)
        except BaseException:
            d.run("answer", "cancel")  # so that the next case finds the setup window free
            raise
        d.must("answer", "ok")
        d.must("wait-gone", 10000)
        d.must("select", "window")
        return d.must("get-text", "Edit:0")["text"]

    def button_enabled(self, d, button_id: int) -> bool:
        kids = d.must("dump-window")["window"]["children"]
        return next(c["enabled"] for c in kids if c["class"].lower() == "button" and c["id"] == button_id)

    def test_dialog_title_owner_and_modality(self):
        with self.driver_session() as d:
            self.start_setup(d)
            self.open_dialog(d)
            dialog = d.must("dump-window")["window"]
            self.assertIn(BROWSE_TITLE, [c["text"] for c in dialog["children"] if c["class"].lower() == "static"])
            self.assertEqual(dialog["owner"], self.main["hwnd"])
            d.must("select", "window")
            self.assertFalse(d.must("dump-window")["window"]["enabled"], "the setup window takes input")
            self.wait_second_window(d)
            d.must("answer", "cancel")
            d.must("wait-gone", 10000)
            d.must("select", "window")
            self.assertTrue(d.must("dump-window")["window"]["enabled"])

    def test_only_file_system_folders_can_be_confirmed(self):
        with self.driver_session() as d:
            self.start_setup(d)
            self.open_dialog(d)
            self.type_keys(d, ["home", *MY_COMPUTER_DE])
            self.assertFalse(self.button_enabled(d, 1), f"OK is available for {self.selection(d)}")
            self.select_first_drive(d)
            self.assertTrue(self.button_enabled(d, 1), f"OK is not available for {self.selection(d)}")
            d.must("answer", "cancel")

    def test_cancel_leaves_the_text_box_as_it_was(self):
        with self.driver_session() as d:
            self.start_setup(d)
            for typed in ["D:\\getippt\\Pfad", ""]:
                with self.subTest(typed=typed):
                    d.must("select", "window")
                    d.must("set-text", "Edit:0", typed)
                    self.open_dialog(d)
                    self.type_keys(d, ["home", "down"])  # a selection that Cancel must not take over
                    d.must("answer", "cancel")
                    d.must("wait-gone", 10000)
                    d.must("select", "window")
                    self.assertEqual(d.must("get-text", "Edit:0")["text"], typed)

    def test_chosen_folder_replaces_the_text_with_one_final_backslash(self):
        plain = self.make_desktop_folder("Quarvelziel")
        # Outside the ANSI code page: must arrive unchanged.
        unicode = self.make_desktop_folder("ZielΩmega")
        with self.driver_session() as d:
            self.start_setup(d)
            for folder, keys in [(plain, "q"), (unicode, "z")]:
                with self.subTest(folder=folder.name):
                    if folder is unicode and not wine_maps_unicode_file_names():
                        self.skipTest(f"the Linux locale {WINE_LOCALE} is not installed, so Wine garbles "
                                      f"non-ASCII file names (locale-gen {WINE_LOCALE})")
                    d.must("select", "window")
                    d.must("set-text", "Edit:0", "D:\\alt\\Pfad")
                    text = self.choose(d, list(keys))
                    self.assertTrue(text.endswith("\\" + folder.name + "\\"), text)
                    self.assertFalse(text.endswith("\\\\"), text)
                    self.assertNotIn("alt", text)
                    self.assertEqual(self.session.linux_path(text).resolve(), folder.resolve())

    def test_drive_root_keeps_a_single_backslash(self):
        cases = [
            ("C:\\", self.select_first_drive),
            ("Z:\\", ["home", "191"]),  # "/", the Unix root: drive Z:
        ]
        with self.driver_session() as d:
            self.start_setup(d)
            for expected, keys in cases:
                with self.subTest(expected=expected):
                    self.assertEqual(self.choose(d, keys), expected)


if __name__ == "__main__":
    unittest.main()
