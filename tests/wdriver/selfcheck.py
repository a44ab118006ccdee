"""Checks of the test bench itself: the driver against wdtestapp.exe, a
small window program whose behaviour is known (testapp/testapp.cpp), and
the runner's count of outcomes (tests/e2e/runner.py).

If these fail, the end-to-end results of the product mean nothing, so
scripts/test-wine.sh runs them first. Run alone:
    python3 tests/wdriver/selfcheck.py
"""

from __future__ import annotations

import contextlib
import io
import json
import os
import signal
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

import runner  # noqa: E402
from testcase import WineTestCase  # noqa: E402
from wine_session import find_tool  # noqa: E402

TITLE = "WD Testäpp"
# testapp's exit codes
EXIT_END, EXIT_CLOSED, EXIT_INSTALLED, EXIT_ANSWER_BASE, EXIT_DAMAGED = 10, 11, 12, 20, 7
IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE = 1, 2, 3, 4, 5


class TestAppCase(WineTestCase):
    def start_app(self, *args):
        proc = self.session.spawn(find_tool("wdtestapp.exe"), args=args)
        self.addCleanup(proc.kill)
        return proc

    def open_app(self, d, *args):
        # find-window must not meet the window of an earlier start.
        leftovers = [w for w in d.must("list-windows")["windows"] if w["class"] == "WdTestApp"]
        self.assertEqual(leftovers, [], "a test program of an earlier case still runs")
        proc = self.start_app(*args)
        d.must("find-window", "WdTestApp", TITLE, 30000)
        return proc

    def exit_code(self, proc) -> int:
        return self.session.wait_exit(proc, 30)


class DumpTest(TestAppCase):
    def test_dump_window_reports_layout_fonts_icons_menu_and_focus(self):
        with self.driver_session() as d:
            self.open_app(d)
            w = d.must("dump-window")["window"]
        self.assertEqual(w["caption"], TITLE)
        self.assertEqual(w["class"], "WdTestApp")
        self.assertEqual(w["client_size"], {"width": 413, "height": 210})
        flags = w["style_flags"]
        self.assertEqual((flags["minimizebox"], flags["maximizebox"], flags["thickframe"]), (True, False, False))
        # Children in creation order, with their ids, texts, fonts and places.
        kids = [(c["id"], c["class"], c["text"]) for c in w["children"]]
        self.assertEqual(kids, [(200, "Static", "Installationspfad:"), (201, "Static", ""),
                                (100, "Edit", "C:\\Programme\\Test"), (101, "Button", "..."),
                                (102, "Button", "&Warnen"), (2, "Button", "Beenden"),
                                (1, "Button", "Installieren")])
        by_id = {c["id"]: c for c in w["children"]}
        self.assertEqual(by_id[200]["font"]["weight"], 700)
        self.assertEqual((by_id[100]["font"]["face"], by_id[100]["font"]["height"], by_id[100]["font"]["weight"]),
                         ("Tahoma", -11, 400))
        self.assertEqual(by_id[100]["rect"], {"left": 7, "top": 154, "right": 372, "bottom": 173,
                                              "width": 365, "height": 19})
        self.assertTrue(by_id[1]["default"])
        self.assertFalse(by_id[2]["default"])
        self.assertEqual(by_id[201]["icon"]["standard"], "information")
        self.assertEqual((w["icons"]["big"]["width"], w["icons"]["small"]["width"]), (32, 16))
        self.assertEqual(w["focus"]["id"], 100)
        shown = {i["name"]: i["shown_enabled"] for i in w["system_menu"] if i["name"]}
        self.assertEqual((shown["SC_MAXIMIZE"], shown["SC_SIZE"], shown["SC_MINIMIZE"], shown["SC_MOVE"]),
                         (False, False, True, True))

    def test_message_box_text_icon_and_buttons(self):
        with self.driver_session() as d:
            proc = self.open_app(d)
            # "Warnen" finds the button captioned "&Warnen".
            d.must("click", "Warnen")
            d.must("find-dialog", "Quarvel", 30000)
            box = d.must("dump-dialog")["dialog"]
            self.assertEqual(box["text"], 'Zeile 1: "Anführung"\r\nZeile 2: äöüß')
            self.assertEqual(box["icon"]["standard"], "warning")
            self.assertEqual([b["id"] for b in box["buttons"]], [IDABORT, IDRETRY, IDIGNORE])
            missing = d.run("answer", "ok")
            self.assertEqual((missing.ok, missing["error"]), (False, "no-button"))
            d.must("answer", "ignore")
        self.assertEqual(self.exit_code(proc), EXIT_ANSWER_BASE + IDIGNORE)

    def test_only_a_warning_box_for_a_damaged_start(self):
        with self.driver_session() as d:
            proc = self.start_app("damaged")
            d.must("find-dialog", "Quarvel", 30000)
            box = d.must("dump-dialog")["dialog"]
            windows = d.must("list-windows")["windows"]
            d.must("answer", "ok")
        self.assertEqual((box["text"], box["icon"]["standard"]), ("Dieses Setup ist beschädigt!", "warning"))
        self.assertEqual([(b["id"], b["text"]) for b in box["buttons"]], [(IDOK, "OK")])
        self.assertEqual([w["caption"] for w in windows], ["Quarvel"])
        self.assertEqual(self.exit_code(proc), EXIT_DAMAGED)


class ActionTest(TestAppCase):
    def test_keys_reach_the_window_in_both_modes(self):
        cases = [("Esc", "input", EXIT_END), ("Esc", "post", EXIT_END),
                 ("Alt+F4", "input", EXIT_CLOSED), ("Alt+F4", "post", EXIT_CLOSED)]
        for key, mode, code in cases:
            with self.subTest(key=key, mode=mode), self.driver_session() as d:
                proc = self.open_app(d)
                if mode == "input":
                    # Typed keys go to whichever window is in the foreground
                    # when they arrive. A window that has just appeared may
                    # still be taking its activation under load, so the keys
                    # wait until the program holds its first focus and its
                    # window is in front, as a user waits for a window.
                    d.must("wait-focus", "#100", 10000)
                    d.must("foreground")
                d.must("key", key, mode)
                self.assertEqual(self.exit_code(proc), code)

    def test_tab_order_and_focus(self):
        with self.driver_session() as d:
            self.open_app(d)
            for key, lands_on in [("Tab", "#101"), ("Tab", "#102"), ("Shift+Tab", "#101"), ("Tab", "#102")]:
                d.must("key", key)
                d.must("wait-focus", lands_on, 5000)
            self.assertEqual(d.must("get-focus")["result"]["focus"]["id"], 102)
            self.assertEqual(d.must("focus", "#2")["result"]["focus"]["id"], IDCANCEL)

    def test_text_set_by_the_driver_is_what_the_program_reads(self):
        text = 'D:\\Zielpfad "ä ö ü" ß'
        with self.driver_session() as d:
            proc = self.open_app(d)
            self.assertEqual(d.must("set-text", "#100", text)["text"], text)
            self.assertEqual(d.must("get-text", "Edit:0")["text"], text)
            d.must("key", "Enter")
            d.must("find-dialog", "Quarvel", 30000)
            self.assertEqual(d.must("dump-dialog")["dialog"]["text"], text)
            d.must("answer", "ok")
        self.assertEqual(self.exit_code(proc), EXIT_INSTALLED)

    def test_drag_moves_a_movable_window_and_not_a_fixed_one(self):
        # The movable case gives test_window's "the window cannot be moved"
        # its meaning: a drag that moved no window at all would let every
        # window pass. The fixed one (SC_MOVE refused) shows that a refused
        # move is seen as one.
        for args, moved in [((), True), (("fixed",), False)]:
            with self.subTest(args=args), self.driver_session() as d:
                proc = self.open_app(d, *args)
                r = d.drag_caption(50, 40)
                proc.kill()  # so that the next find-window cannot meet this window
                self.assertTrue(r["survived"] and r["caption"], r)
                self.assertEqual(r["moved"], moved, r)
                if moved:
                    self.assertEqual((r["after"]["left"] - r["before"]["left"], r["after"]["top"] - r["before"]["top"]),
                                     (50, 40))

    def test_held_file_blocks_the_write_until_released(self):
        target = self.workdir / "belegt.txt"
        target.write_bytes(b"alt")
        win = self.session.windows_path(target)
        for hold_ms in [0, 3000]:
            with self.subTest(hold_ms=hold_ms), self.driver_session() as d:
                proc = self.open_app(d)
                d.must("hold-file", win, hold_ms)
                d.must("set-text", "#100", win)
                d.must("click", "#101")
                d.must("find-dialog", "Quarvel", 30000)
                self.assertEqual(d.must("dump-dialog")["dialog"]["text"], "Fehler 32 beim Schreiben")
                self.assertEqual(target.read_bytes(), b"alt")
                if hold_ms:
                    time.sleep(hold_ms / 1000 + 1)
                    self.assertTrue(d.must("release-file", win)["had_expired"])
                else:
                    d.must("release-file", win)
                d.must("answer", "retry")
                d.must("select", "window")
                deadline = time.monotonic() + 20
                while d.must("get-text", "#100")["text"] != "geschrieben" and time.monotonic() < deadline:
                    time.sleep(0.2)
                self.assertEqual(target.read_bytes(), b"ok")
                d.must("close")
                self.assertEqual(self.exit_code(proc), EXIT_CLOSED)
                target.write_bytes(b"alt")

    def test_started_program_reports_its_exit_code(self):
        exe = self.session.windows_path(find_tool("wdtestapp.exe"))
        results = self.driver([["start", exe, self.session.windows_path(self.workdir)],
                               ["find-window", "WdTestApp", TITLE, 30000],
                               ["close"],
                               ["wait-exit", 30000]])
        for r in results:
            self.assertOk(r)
        self.assertEqual(results[3]["exit_code"], EXIT_CLOSED)
        self.assertEqual(results[3]["pid"], results[0]["pid"])


class SessionHealthTest(TestAppCase):
    """What decides whether a failed test runs again: only the session's own
    machinery and the bench's processes count, never the program under
    test."""

    def test_the_session_knows_its_machinery(self):
        # Were these not found by name, a server or desktop killed by the
        # emulator would go unnoticed and its test would not run again.
        kinds = sorted(set(self.session.machinery.values()))
        self.assertEqual([k for k in kinds if not k.startswith("wineserver")],
                         ["explorer.exe", "rpcss.exe", "services.exe", "wdriver.exe"], kinds)
        self.assertTrue(any(k.startswith("wineserver") for k in kinds), kinds)
        self.assertIsNone(self.session.machinery_trouble())

    def test_a_killed_program_is_not_emulator_trouble_and_a_killed_driver_is(self):
        mark = self.session.mark()
        proc = self.start_app()
        with self.driver_session() as d:
            d.must("find-window", "WdTestApp", TITLE, 30000)
            os.kill(proc.pid, signal.SIGKILL)
            proc.popen.wait(30)
            self.assertIsNone(self.session.emulator_trouble(mark))
            os.kill(d.proc.pid, signal.SIGKILL)
            d.proc.wait(30)
            self.assertIn("the driver of the test bench was killed by signal 9",
                          self.session.emulator_trouble(mark) or "")


class ScriptTest(TestAppCase):
    def test_failures_are_reported_and_the_script_goes_on(self):
        results = self.driver(["find-window * \"no such window\" 300",
                               "no-such-command",
                               "click Beenden",
                               "find-window",
                               'echo "unterminated',
                               "echo still here"])
        self.assertEqual([(r.ok, r.get("error")) for r in results],
                         [(False, "timeout"), (False, "unknown-command"), (False, "no-window"),
                          (False, "bad-args"), (False, "bad-args"), (True, None)])
        self.assertEqual([r["line"] for r in results], [1, 2, 3, 4, 5, 6])

    def test_arguments_arrive_unchanged_and_each_answer_stays_one_line(self):
        # The line breaks (CR LF, and U+2028, at which Python's splitlines
        # breaks as well) must leave the driver escaped: written as they are,
        # they would split the answer, which would then not parse, and the
        # answer to the next command would not come out as that one's.
        words = ['C:\\', 'a "quoted" word', "tab\there", "line\r\nbreak", "line\u2028separator",
                 "ümläut ß €", "\U0001F600", "\\\\server\\x"]
        results = self.driver([["echo", *words], ["echo", "danach"]])
        self.assertEqual([(r.ok, r.get("line"), r.get("args")) for r in results],
                         [(True, 1, words), (True, 2, ["danach"])], [str(r) for r in results])



def made_up_tests() -> dict[str, unittest.TestSuite]:
    """Tests whose outcomes are known, by what they show. Made inside a
    function, so that the loader of this file does not take them for checks
    of its own."""

    class Tests(unittest.TestCase):
        def test_passes(self):
            pass

        def test_skips(self):
            self.skipTest("skipped as a whole")

        def test_skips_one_subtest_and_fails_another(self):
            with self.subTest(1):
                self.skipTest("part of it")
            with self.subTest(2):
                self.fail("and a failure")

        def test_fails_two_subtests(self):
            for i in (1, 2):
                with self.subTest(i):
                    self.fail(str(i))

        def test_skips_one_subtest_and_passes_another(self):
            with self.subTest(1):
                self.skipTest("part of it")
            with self.subTest(2):
                pass

        def test_skips_two_subtests(self):
            for i in (1, 2):
                with self.subTest(i):
                    self.skipTest(str(i))

    class CannotSetUp(unittest.TestCase):
        @classmethod
        def setUpClass(cls):
            raise RuntimeError("no session")

        def test_never_runs(self):
            pass

    class SkippedAsItSetsUp(unittest.TestCase):
        @classmethod
        def setUpClass(cls):
            raise unittest.SkipTest("no Wine")

        def test_never_runs(self):
            pass

    loader = unittest.defaultTestLoader
    tests = {name: unittest.TestSuite([Tests(name)]) for name in loader.getTestCaseNames(Tests)}
    tests["a class that cannot set up"] = loader.loadTestsFromTestCase(CannotSetUp)
    tests["a class skipped as it sets up"] = loader.loadTestsFromTestCase(SkippedAsItSetsUp)
    return tests


class RunnerCountTest(unittest.TestCase):
    """The runner's count of a test file's outcomes, on made-up tests run
    through its own result class. Needs no Wine."""

    @staticmethod
    def counted(suite: unittest.TestSuite) -> tuple[int, int, int]:
        result = unittest.TextTestRunner(stream=io.StringIO(), resultclass=runner._CountingResult).run(suite)
        counts = runner.counts_of(result)
        return counts["passed"], counts["failed"], counts["skipped"]

    def test_each_test_counts_once_as_passed_failed_or_skipped(self):
        expected = {  # passed, failed, skipped
            "test_passes": (1, 0, 0),
            "test_skips": (0, 0, 1),
            "test_skips_one_subtest_and_fails_another": (0, 1, 0),
            "test_fails_two_subtests": (0, 1, 0),
            "test_skips_one_subtest_and_passes_another": (0, 0, 1),
            "test_skips_two_subtests": (0, 0, 1),
            "a class that cannot set up": (0, 1, 0),
            "a class skipped as it sets up": (0, 0, 1),
        }
        tests = made_up_tests()
        self.assertEqual(sorted(tests), sorted(expected))
        for name, suite in tests.items():
            with self.subTest(name):
                self.assertEqual(self.counted(suite), expected[name])
        with self.subTest("all of them in one file"):
            # A suite lets go of its tests once run: a fresh set.
            self.assertEqual(self.counted(unittest.TestSuite(made_up_tests().values())),
                             tuple(map(sum, zip(*expected.values()))))

    def test_a_file_without_tests_fails_and_says_so(self):
        with tempfile.TemporaryDirectory() as d, io.StringIO() as out:
            path = Path(d) / "test_nothing.py"
            path.write_text('"""Meant to hold tests; holds none."""\n', encoding="utf-8")
            with contextlib.redirect_stdout(out):
                status = runner.run_one_file(path)
            lines = out.getvalue().splitlines()
        reported = [json.loads(line[len(runner.RESULT_TAG):]) for line in lines if line.startswith(runner.RESULT_TAG)]
        self.assertEqual((status, reported),
                         (1, [{"passed": 0, "failed": 1, "skipped": 0, "reruns": 0, "note": "holds no tests"}]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
