"""The setup window under Wine: layout, texts, fonts, frame, colours, keys.

The expected values below are the window's description, in twips as it is
given (15 twips are one pixel at 96 dpi; other resolutions scale by the
screen's dpi), not values read from the program. Controls are recognised by
what they are (class, kind, text, container), not by their ids.

Run with the other end-to-end tests (scripts/test-wine.sh) or alone:
    python3 tests/e2e/test_window.py
"""

from __future__ import annotations

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import make_setup  # noqa: E402
from testcase import WineTestCase  # noqa: E402

TITLE = "Quarvel Demo 1.0"
TARGET = "C:\\Programme\\Quarvel Demo\\"
SUFFIX = " Setup"

L1_TEXT = "Dieses Setup installiert das oben genannte Produkt auf Ihrer Festplatte."
L2_TEXT = ("Bitte stellen Sie sicher, dass Sie über genügend freien Speicherplatz verfügen und dass "
           "dieses Programm Zugriff auf Ihr System-Verzeichnis zur Installation der benötigten "
           "Komponenten besitzt.")
INVALID_PATH = "Bitte geben Sie einen gültigen Pfad ein!"

# name: (kind, container, left, top, width, height in twips, tab index or None)
LAYOUT = {
    "CmdSearch": ("button", "form", 5670, 2310, 435, 285, 8),
    "txtPfad": ("textbox", "form", 105, 2310, 5475, 285, 7),
    "CmdEnd": ("button", "form", 3255, 2730, 1380, 330, 3),
    "CmdNext": ("button", "form", 4725, 2730, 1380, 330, 2),
    "pOben": ("picturebox", "form", 0, 0, 6315, 645, 0),
    "lblTitle": ("label", "pOben", 840, 105, 5160, 540, 1),
    "imgIcon": ("picture", "pOben", 105, 105, 480, 480, None),
    "L3": ("label", "form", 105, 1995, 1590, 225, 6),
    "L2": ("label", "form", 105, 1155, 5580, 645, 5),
    # Wider than first drawn (5265), up to the buttons' right edge: in
    # Tahoma 8.25 the sentence needs one line of 379 pixels at 96 dpi (581 at
    # 144), and a second line would be cut off by the label's height.
    "L1": ("label", "form", 105, 840, 6000, 225, 4),
    "imgOben": ("picture", "form", 0, 630, 6195, 75, None),
}
# The progress bar, hidden until "Installieren" is clicked: below the path
# line, left of the buttons and as high as they are, where the window is
# empty (twips, as LAYOUT).
PROGRESS = (105, 2730, 3045, 330)
CLIENT_TWIPS = (6195, 3150)
BANNER_RGB = (128, 128, 255)

# (face, points, weight) of the window and of the two controls with a font
# of their own; every other control with text uses the window's.
WINDOW_FONT = ("Tahoma", 8.25, 400)
OWN_FONTS = {"lblTitle": ("Tahoma", 20.25, 700), "L3": ("Tahoma", 8.25, 700)}


def twips_to_px(twips: int, dpi: int) -> int:
    return (twips * dpi + 720) // 1440


def font_height(points: float, dpi: int) -> int:
    """LOGFONT height of a font of `points` at `dpi` (negative: the em
    height, as the system sizes fonts given in points)."""
    return -int(points * dpi / 72 + 0.5)


def controls(window: dict) -> dict[str, dict]:
    """The window's controls by their names in the layout, recognised by
    class, kind, text and container. Fails on anything unexpected."""
    kids = window["children"]
    top = [c for c in kids if c["parent"] == window["hwnd"]]
    inner = [c for c in kids if c["parent"] != window["hwnd"]]

    def one(candidates, what):
        if len(candidates) != 1:
            raise AssertionError(f"expected exactly one {what}, found {len(candidates)}: "
                                 f"{[(c['class'], c['text']) for c in candidates]}")
        return candidates[0]

    def button(text):
        return one([c for c in top if c["class"].lower() == "button" and c["text"] == text
                    and c.get("button_kind") in ("push", "defpush")], f"push button {text!r}")

    def static(cs, kind, text=None):
        return [c for c in cs if c["class"].lower() == "static" and c.get("static_kind") == kind
                and (text is None or c["text"] == text)]

    found = {
        "CmdSearch": button("..."),
        "CmdEnd": button("Beenden"),
        "CmdNext": button("Installieren"),
        "txtPfad": one([c for c in top if c["class"].lower() == "edit" and not c["multiline"]], "one-line text box"),
        "L1": one(static(top, "left", L1_TEXT), "label L1"),
        "L2": one(static(top, "left", L2_TEXT), "label L2"),
        "L3": one(static(top, "left", "Installationspfad:"), "label L3"),
        "lblTitle": one(static(inner, "left"), "title label inside the banner"),
        "imgIcon": one(static(inner, "bitmap"), "picture inside the banner"),
        "imgOben": one(static(top, "bitmap"), "picture on the form"),
    }
    found["prgFortschritt"] = one([c for c in top if c["class"].lower() == "msctls_progress32"], "progress bar")
    found["pOben"] = one([c for c in top if c["hwnd"] == found["lblTitle"]["parent"]], "banner")
    if found["imgIcon"]["parent"] != found["pOben"]["hwnd"]:
        raise AssertionError("the icon picture is not inside the banner")
    extra = [(c["class"], c["text"]) for c in kids if c["hwnd"] not in {f["hwnd"] for f in found.values()}]
    if extra:
        raise AssertionError(f"controls the layout does not have: {extra}")
    return found


def grab(session, x: int, y: int, w: int, h: int) -> list[list[tuple[int, int, int]]]:
    """Screen pixels of a rectangle, by rows."""
    raw = subprocess.run(["import", "-display", session.display, "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                          "+repage", "-depth", "8", "rgb:-"], check=True, capture_output=True, timeout=60).stdout
    return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


def is_white(p) -> bool:
    return min(p) >= 230


class SetupWindowCase(WineTestCase):
    """Starts setups and finds their window."""

    def start_setup(self, d, title: str = TITLE, target: str = TARGET, name: str = "setup.exe"):
        exe = make_setup(title, target).write(self.workdir / name)
        proc = self.session.spawn(exe)
        self.addCleanup(proc.kill)
        self.main = d.must("find-window", "#32770", title + SUFFIX, 60000)
        self.wait_first_focus(d)
        return proc

    def wait_first_focus(self, d, timeout: float = 30.0) -> None:
        """Brings the window to the front, as a user's click would, and
        waits until it has taken its first focus. Wine does not always make
        a program's first window the foreground window on its own, and the
        window is listed as soon as it shows, before it is active; a key
        typed before then reaches no control (a Shift+Tab can leave the
        window without any focus)."""
        d.must("foreground")
        deadline = time.monotonic() + timeout
        while not (d.must("get-focus")["result"]["focus"] or {}).get("hwnd"):
            if time.monotonic() > deadline:
                self.fail("the setup window never took the focus")
            time.sleep(0.2)

    def wait_second_window(self, d, timeout: float = 30.0):
        """Selects the program's other top-level window (the folder dialog,
        a message box), whatever its caption, once it shows."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = d.must("list-windows", self.main["pid"])["windows"]
            others = [w for w in windows if w["hwnd"] != self.main["hwnd"]]
            if others:
                return d.must("select", f"hwnd:{others[0]['hwnd']}")
            time.sleep(0.2)
        self.fail("no second window of the program showed")

    def dump(self, d) -> dict:
        return d.must("dump-window")["window"]

    def wait_painted(self, window: dict, timeout: float = 15.0) -> None:
        """Waits until the banner shows its colour on the screen."""
        x, y = window["client_origin"]["x"] + 48, window["client_origin"]["y"] + 20
        deadline = time.monotonic() + timeout
        while self.session.pixel(x, y) != BANNER_RGB:
            if time.monotonic() > deadline:
                self.fail(f"the banner never showed RGB{BANNER_RGB} at ({x}, {y}): {self.session.pixel(x, y)}")
            time.sleep(0.3)

    def assertEnds(self, proc, what: str) -> None:
        try:
            self.session.wait_exit(proc, 30)
        except TimeoutError:
            self.fail(f"the program still runs after {what}")


class LayoutTest(SetupWindowCase):
    """One window, looked at from every side."""

    def setUp(self) -> None:
        super().setUp()
        self.d = self.driver_session()
        self.addCleanup(self.d.close)
        self.proc = self.start_setup(self.d)
        self.window = self.dump(self.d)
        self.dpi = self.window["screen"]["dpi"]
        self.found = controls(self.window)

    def test_controls_are_placed_as_laid_out(self):
        self.assertEqual(self.window["client_size"],
                         {"width": twips_to_px(CLIENT_TWIPS[0], self.dpi),
                          "height": twips_to_px(CLIENT_TWIPS[1], self.dpi)})
        for name, (kind, container, left, top, width, height, _) in LAYOUT.items():
            with self.subTest(control=name):
                c = self.found[name]
                parent = self.window["hwnd"] if container == "form" else self.found[container]["hwnd"]
                self.assertEqual(c["parent"], parent)
                want = [twips_to_px(v, self.dpi) for v in (left, top, width, height)]
                if kind == "picture":
                    # Stretched to its box (at 96 dpi the JPEG's own 32 x 32
                    # and 413 x 5); the control takes the bitmap's size.
                    self.assertEqual((c["bitmap"]["width"], c["bitmap"]["height"]), tuple(want[2:]))
                r = c["rect"]
                self.assertEqual([r["left"], r["top"], r["width"], r["height"]], want)
                self.assertTrue(c["visible"] and c["enabled"])
        with self.subTest(control="prgFortschritt"):
            bar = self.found["prgFortschritt"]
            r = bar["rect"]
            self.assertEqual([r["left"], r["top"], r["width"], r["height"]],
                             [twips_to_px(v, self.dpi) for v in PROGRESS])
            self.assertFalse(bar["visible"], "the progress bar shows before a run")

    def test_texts(self):
        texts = {name: c["text"] for name, c in self.found.items()
                 if name not in ("pOben", "imgIcon", "imgOben", "prgFortschritt")}
        self.assertEqual(texts, {"CmdSearch": "...", "txtPfad": TARGET, "CmdEnd": "Beenden", "CmdNext": "Installieren",
                                 "lblTitle": TITLE, "L3": "Installationspfad:", "L2": L2_TEXT, "L1": L1_TEXT})
        self.assertEqual(self.window["caption"], TITLE + SUFFIX)
        # Labels show an "&" as it is; none of the captions has an access key.
        for name in ("lblTitle", "L1", "L2", "L3"):
            self.assertTrue(self.found[name]["style"] & 0x80, f"{name} lacks SS_NOPREFIX")
        # The text box takes any length.
        self.assertGreaterEqual(self.found["txtPfad"]["limit"], 0x7FFFFFFE)

    def test_fonts(self):
        face, points, weight = WINDOW_FONT
        font = self.window["font"]
        self.assertEqual((font["face"], font["height"], font["weight"], font["charset"]),
                         (face, font_height(points, self.dpi), weight, 0))
        for name, c in self.found.items():
            if name in ("imgIcon", "imgOben", "prgFortschritt"):
                continue  # pictures and the bar show no text
            with self.subTest(control=name):
                face, points, weight = OWN_FONTS.get(name, WINDOW_FONT)
                f = c["font"]
                self.assertIsNotNone(f, "no font set")
                self.assertEqual((f["face"], f["height"], f["weight"], f["italic"], f["charset"]),
                                 (face, font_height(points, self.dpi), weight, False, 0))

    def test_frame(self):
        w = self.window
        flags = w["style_flags"]
        self.assertEqual({k: flags[k] for k in ("caption", "sysmenu", "thickframe", "minimizebox", "maximizebox",
                                                "popup", "child")},
                         {"caption": True, "sysmenu": True, "thickframe": False, "minimizebox": True,
                          "maximizebox": False, "popup": False, "child": False})
        self.assertEqual((w["owner"], w["taskbar_button"], w["has_menu"]), (0, True, False))
        # Centred on the screen.
        r, screen = w["window_rect"], w["screen"]
        self.assertLessEqual(abs((r["left"] + r["right"]) - screen["width"]), 1, r)
        self.assertLessEqual(abs((r["top"] + r["bottom"]) - screen["height"]), 1, r)
        # System menu: neither Move nor Size; Maximise shown unavailable.
        shown = {i["name"]: i["shown_enabled"] for i in w["system_menu"] if i["name"]}
        self.assertNotIn("SC_MOVE", shown)
        self.assertNotIn("SC_SIZE", shown)
        self.assertEqual((shown.get("SC_MINIMIZE"), shown.get("SC_MAXIMIZE", False), shown.get("SC_CLOSE")),
                         (True, False, True))
        # The application icon's two images.
        self.assertEqual([(w["icons"][k]["width"], w["icons"][k]["height"]) for k in ("small", "big")],
                         [(16, 16), (32, 32)])

    def test_default_button_and_first_focus(self):
        self.assertEqual(self.window["def_id"], self.found["CmdNext"]["id"])
        self.assertEqual([self.found[n]["default"] for n in ("CmdNext", "CmdEnd", "CmdSearch")], [True, False, False])
        self.assertEqual(self.window["focus"]["hwnd"], self.found["pOben"]["hwnd"])

    def test_tab_cycles_in_tab_index_order(self):
        stops = sorted((tab, name) for name, (*_, tab) in LAYOUT.items()
                       if tab is not None and self.found[name]["tabstop"])
        order = [name for _, name in stops]
        # Labels never take the focus.
        self.assertEqual(order, ["pOben", "CmdNext", "CmdEnd", "txtPfad", "CmdSearch"])
        for name in order[1:] + order[:1]:
            self.d.must("key", "tab")
            self.d.must("wait-focus", f"hwnd:{self.found[name]['hwnd']}", 5000)
        self.d.must("key", "shift+tab")
        self.d.must("wait-focus", f"hwnd:{self.found[order[-1]]['hwnd']}", 5000)

    def test_banner_title_line_and_icon_on_screen(self):
        self.wait_painted(self.window)
        ox, oy = self.window["client_origin"]["x"], self.window["client_origin"]["y"]
        width = self.window["client_size"]["width"]
        rows = grab(self.session, ox, oy, width, 48)
        # The banner's blue up to the right edge, where it is cut off.
        for x, y in [(48, 2), (48, 40), (width - 1, 2), (width - 1, 41)]:
            self.assertEqual(rows[y][x], BANNER_RGB, (x, y))
        # The line: its top row lies under the banner, the four below show,
        # orange in the middle.
        mid = width // 2
        self.assertEqual(rows[42][mid], BANNER_RGB)
        for y in range(43, 47):
            r, g, b = rows[y][mid]
            self.assertTrue(r > 150 and b < 150, f"row {y}: RGB{rows[y][mid]} is not the line's orange")
        # White title letters inside the title box only; the icon on the left.
        title = self.found["lblTitle"]["rect"]
        white = [(x, y) for y in range(43) for x in range(width) if is_white(rows[y][x])]
        icon_box = [(x, y) for x, y in white if x < title["left"]]
        letters = [(x, y) for x, y in white if x >= title["left"]]
        self.assertTrue(letters, "no white title letters")
        self.assertTrue(all(title["left"] <= x < title["right"] and title["top"] <= y < title["bottom"]
                            for x, y in letters))
        icon = self.found["imgIcon"]["rect"]
        self.assertTrue(any(rows[y][x] != BANNER_RGB for y in range(icon["top"], icon["bottom"])
                            for x in range(icon["left"], icon["right"])), "the icon picture is not shown")
        self.assertTrue(all(icon["left"] <= x < icon["right"] for x, _ in icon_box))


class HeaderTextTest(SetupWindowCase):
    def test_caption_banner_and_path_come_from_the_header(self):
        cases = [
            ("Quarvel Demo 1.0", "C:\\Programme\\Quarvel Demo\\"),
            ("Müller & Söhne Büro 2.0", "D:\\Daten\\Müller"),     # ANSI text, no final backslash
            ("", "C:\\Ziel"),                                      # empty title
            ("Produkt", "  C:\\Pfad mit Blanks  "),                # not trimmed
            ("Produkt ohne Pfad", ""),
        ]
        for i, (title, target) in enumerate(cases):
            with self.subTest(title=title, target=target), self.driver_session() as d:
                proc = self.start_setup(d, title, target, name=f"setup{i}.exe")
                w = self.dump(d)
                found = controls(w)
                self.assertEqual((w["caption"], found["lblTitle"]["text"], found["txtPfad"]["text"]),
                                 (title + SUFFIX, title, target))
                if title == "":
                    # An empty banner: nothing white in the title's box.
                    self.wait_painted(w)
                    r = found["lblTitle"]["rect"]
                    box = grab(self.session, w["client_origin"]["x"] + r["left"], w["client_origin"]["y"] + r["top"],
                               r["width"], r["height"])
                    self.assertFalse(any(is_white(p) for row in box for p in row))
                proc.kill()

    def test_long_title_breaks_at_a_word_and_is_cut_off(self):
        # The long word cannot share the first line with "Kurz"; it goes to a
        # second line, which the box cuts off.
        title = "Kurz Donaudampfschifffahrtsgesellschaftskapitänsmütze"
        with self.driver_session() as d:
            self.start_setup(d, title)
            w = self.dump(d)
            found = controls(w)
            self.assertEqual(found["lblTitle"]["text"], title)
            r = found["lblTitle"]["rect"]
            self.assertEqual((r["width"], r["height"]), (twips_to_px(5160, w["screen"]["dpi"]),
                                                         twips_to_px(540, w["screen"]["dpi"])))
            self.wait_painted(w)
            self.session.screenshot(self.artifact_dir() / "long-title.png")
            box = grab(self.session, w["client_origin"]["x"] + r["left"], w["client_origin"]["y"] + r["top"],
                       r["width"], r["height"])
            # The first line's letters lie in the upper two thirds of the box;
            # of the second line at most the tops show at its bottom.
            first_line = box[:r["height"] * 2 // 3]
            white_x = [x for row in first_line for x, p in enumerate(row) if is_white(p)]
            self.assertTrue(white_x, "the title shows nothing")
            # Only "Kurz" is on the first line: nothing white in the right half.
            self.assertLess(max(white_x), r["width"] // 2)


class KeysAndClosingTest(SetupWindowCase):
    def test_ways_that_end_the_program(self):
        cases = [
            ("Esc in the text box", [("focus", "Edit:0")], ("key", "esc")),
            ("Esc on the banner", [], ("key", "esc")),
            ("Enter on Beenden", [("key", "tab"), ("key", "tab"), ("wait-focus", "Beenden", 5000)], ("key", "enter")),
            ("click on Beenden", [], ("click", "Beenden")),
            ("Alt+F4", [], ("key", "alt+f4")),
            ("close from the system menu", [], ("sysmenu", "SC_CLOSE")),
            ("WM_CLOSE", [], ("close",)),
        ]
        for i, (what, before, action) in enumerate(cases):
            with self.subTest(what), self.driver_session() as d:
                proc = self.start_setup(d, name=f"end{i}.exe")
                for step in before:
                    d.must(*step)
                d.must(*action)
                self.assertEnds(proc, what)

    def test_enter_clicks_installieren_unless_another_button_has_the_focus(self):
        # With an empty path the installation run only answers with its
        # message, which shows that "Installieren" was clicked.
        cases = [
            ("Enter in the text box", [("set-text", "Edit:0", ""), ("focus", "Edit:0")], INVALID_PATH),
            ("Enter on the banner", [("set-text", "Edit:0", "")], INVALID_PATH),
            # "..." opens the folder dialog, which has no "Quarvel" caption.
            ("Enter on ...", [("key", "shift+tab"), ("wait-focus", "...", 5000)], None),
        ]
        for i, (what, before, text) in enumerate(cases):
            with self.subTest(what), self.driver_session() as d:
                proc = self.start_setup(d, name=f"enter{i}.exe")
                try:
                    for step in before:
                        d.must(*step)
                    d.must("key", "enter")
                    second = self.wait_second_window(d)
                    self.assertEqual(second["caption"] == "Quarvel", text is not None, second)
                    if text is not None:
                        self.assertEqual(d.must("dump-dialog")["dialog"]["text"], text)
                    d.must("answer", "ok" if text is not None else "cancel")
                    d.must("wait-gone", 10000)
                    d.must("select", "window")
                    self.assertTrue(self.dump(d)["visible"], "the window should stay")
                    self.assertTrue(proc.running())
                finally:
                    # One setup window at a time: an earlier one left open
                    # can take the activation back while keys are typed.
                    proc.kill()

    def test_window_cannot_be_moved_maximised_or_sized(self):
        with self.driver_session() as d:
            proc = self.start_setup(d)
            before = self.dump(d)["window_rect"]
            drag = d.drag_caption(80, 60)
            self.assertTrue(drag["caption"] and drag["survived"], drag)
            self.assertFalse(drag["moved"], drag)
            # The driver answers once the window's thread has taken the
            # command: a window that obeyed it would be sized or zoomed now.
            for command in ("SC_SIZE", "SC_MAXIMIZE"):
                self.assertTrue(d.must("sysmenu", command)["taken"], command)
                w = self.dump(d)
                self.assertEqual((w["window_rect"], w["zoomed"]), (before, False), command)
            # The keyboard way: the move command, arrow keys, Enter. Should no
            # move start, the keys go to the emptied text box: the arrows move
            # its caret, and Enter only brings the empty-path message.
            d.must("set-text", "Edit:0", "")
            d.must("focus", "Edit:0")
            self.assertTrue(d.must("sysmenu", "SC_MOVE")["taken"])
            for key in ("right", "right", "down", "enter"):
                self.assertTrue(d.must("key", key)["taken"], key)
            box = d.run("find-dialog", "Quarvel", 5000)
            if box.ok:
                d.must("answer", "ok")
                d.must("wait-gone", 10000)
                d.must("select", "window")
            self.assertEqual(self.dump(d)["window_rect"], before)
            self.assertTrue(proc.running())

    def test_minimise_and_restore(self):
        with self.driver_session() as d:
            self.start_setup(d)
            before = self.dump(d)["window_rect"]
            self.assertTrue(d.must("sysmenu", "SC_MINIMIZE")["taken"])
            self.assertTrue(self.dump(d)["iconic"])
            self.assertTrue(d.must("sysmenu", "SC_RESTORE")["taken"])
            w = self.dump(d)
            self.assertEqual((w["iconic"], w["window_rect"]), (False, before))


if __name__ == "__main__":
    unittest.main()
