"""The setup window at 96, 120, 144 and 192 dpi under Wine: the whole window
scales, and every text shows whole.

The program declares itself system DPI-aware in its manifest, so the system
gives it the real resolution and draws nothing blurred for it; the window
then converts every twips value of its layout by that resolution, fonts
included, and stretches its two pictures to their scaled boxes.

How the resolution is set: Wine 8.0 takes the system's dpi from the value
"LogPixels" (REG_DWORD) under HKEY_CURRENT_USER\\Control Panel\\Desktop, and
where that is missing from HKEY_CURRENT_CONFIG\\Software\\Fonts (that is
HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts),
where wineboot writes 96. A process reads it once, when it starts; Wine's
server only keeps the registry. So the cheapest sound way needs no session
restart: the test writes the user's value with Wine's `reg` (in the
session's environment, so into the session's prefix), starts a setup, which
sees the new resolution, and deletes the value again in a cleanup, which
gives every later program the 96 of the fallback key as before. (Wine's font
setup, finding the resolution changed when a program starts, updates its own
font entries in the registry; a later program at 96 updates them back.) A
session restarted after the emulator failed starts from the template, at 96.

Whether a text fits is measured inside the program by the test driver's
inspector (the `text_fit` of each label in `dump-window`): the label's text
with the label's own font and line breaking, against its client area.

Run alone:
    python3 tests/e2e/test_dpi.py
"""

from __future__ import annotations

import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from test_window import (CLIENT_TWIPS, LAYOUT, OWN_FONTS, PROGRESS, WINDOW_FONT, SetupWindowCase,  # noqa: E402
                         controls, font_height, twips_to_px)

DPIS = (96, 120, 144, 192)
DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"
LABELS = ("lblTitle", "L1", "L2", "L3")
PICTURES = ("imgIcon", "imgOben")
# pOben runs this far past the client area's right edge, which cuts it off.
BANNER_OVERHANG_TWIPS = 120


class DpiTest(SetupWindowCase):

    def reg(self, *args: str) -> None:
        done = subprocess.run(["wine", "reg", *args], env=self.session.env(), capture_output=True, text=True,
                              timeout=180)
        if done.returncode != 0:
            self.fail(f"wine reg {' '.join(args)} ended with {done.returncode}: {done.stdout}{done.stderr}")

    def set_dpi(self, dpi: int) -> None:
        self.reg("add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")

    def restore_dpi(self) -> None:
        self.reg("delete", DESKTOP_KEY, "/v", "LogPixels", "/f")

    def window_at(self, dpi: int) -> dict:
        """The dump of a setup window started at `dpi`; the program ends
        with the subtest."""
        self.set_dpi(dpi)
        with self.driver_session(f"driver-{dpi}") as d:
            proc = self.start_setup(d, name=f"setup{dpi}.exe")
            try:
                return self.dump(d)
            finally:
                proc.kill()

    def test_window_scales_with_the_dpi(self):
        self.addCleanup(self.restore_dpi)
        for dpi in DPIS:
            with self.subTest(dpi=dpi):
                window = self.window_at(dpi)
                self.assertEqual(window["screen"]["dpi"], dpi, "the program does not see the resolution set")
                self.check_layout(window, dpi)

    def check_layout(self, window: dict, dpi: int) -> None:
        px = lambda twips: twips_to_px(twips, dpi)  # noqa: E731
        client = window["client_size"]
        self.assertEqual((client["width"], client["height"]), (px(CLIENT_TWIPS[0]), px(CLIENT_TWIPS[1])))
        found = controls(window)
        for name, (kind, container, left, top, width, height, _) in LAYOUT.items():
            c, r = found[name], found[name]["rect"]
            got = (r["left"], r["top"], r["width"], r["height"])
            want = tuple(px(v) for v in (left, top, width, height))
            # Within rounding: each value may differ by the pixel a
            # different rounding of the same twips would give.
            self.assertTrue(all(abs(g - w) <= 1 for g, w in zip(got, want)),
                            f"{name} at {dpi} dpi: {got}, laid out {want} (left, top, width, height)")
            # Inside the client area (the banner's overhang excepted),
            # and inside the banner's visible part for its two controls.
            if container == "form":
                right = client["width"] + (px(BANNER_OVERHANG_TWIPS) + 1 if name == "pOben" else 0)
                bottom = client["height"]
            else:
                box = found[container]["rect"]
                right, bottom = min(box["width"], client["width"] - box["left"]), box["height"]
            self.assertTrue(r["left"] >= 0 and r["top"] >= 0 and r["right"] <= right and r["bottom"] <= bottom,
                            f"{name} at {dpi} dpi lies outside its container: {r}")
            if kind == "picture":
                # The picture fills its scaled box, not its source size.
                self.assertEqual((c["bitmap"]["width"], c["bitmap"]["height"]), (r["width"], r["height"]), name)
            else:
                face, points, weight = OWN_FONTS.get(name, WINDOW_FONT)
                self.assertEqual((c["font"]["face"], c["font"]["height"], c["font"]["weight"]),
                                 (face, font_height(points, dpi), weight), f"font of {name} at {dpi} dpi")
        # The progress bar, hidden until a run: scaled as the rest, inside
        # the client area, and clear of every other control of the form.
        bar = found["prgFortschritt"]["rect"]
        got = (bar["left"], bar["top"], bar["width"], bar["height"])
        want = tuple(px(v) for v in PROGRESS)
        self.assertTrue(all(abs(g - w) <= 1 for g, w in zip(got, want)),
                        f"the progress bar at {dpi} dpi: {got}, laid out {want}")
        self.assertTrue(bar["left"] >= 0 and bar["top"] >= 0 and bar["right"] <= client["width"]
                        and bar["bottom"] <= client["height"], f"the progress bar lies outside at {dpi} dpi: {bar}")
        for name, c in found.items():
            r = c["rect"]
            if name == "prgFortschritt" or c["parent"] != window["hwnd"]:
                continue
            overlap = (min(r["right"], bar["right"]) > max(r["left"], bar["left"])
                       and min(r["bottom"], bar["bottom"]) > max(r["top"], bar["top"]))
            self.assertFalse(overlap, f"the progress bar covers {name} at {dpi} dpi: {bar}, {r}")
        for name in LABELS:
            fit = found[name]["text_fit"]
            self.assertTrue(fit["fits"], f"the text of {name} does not show whole at {dpi} dpi: {fit}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
