"""The base class of the Windows tests, and how a test is run again when the
emulator, not the product, failed under it.

A test judges the program by what it can observe: the windows the driver
sees, the files written, the exit of the process. What Wine prints on stderr
(qemu's "uncaught target signal 11", "starting debugger", fixme lines) is
kept in the logs and never judged.

A failed test runs once more, in a restarted session, only when the session's
own machinery was found broken after it (see
WineSession.emulator_trouble: Wine's server or desktop process gone, the X
display gone, a driver killed by a signal). An assertion, a program under
test that crashed or ended with a wrong code, a window that did not come in
time: these are the product's failures and are reported as they are. A test
that fails on its second run fails.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path
from typing import Callable, Iterable

from driver import DriverSession, Result, run_script
from wine_session import BUILD, WineSession, WineUnavailable

ARTIFACTS = BUILD / "e2e-artifacts"
RERUN_TAG = "RERUN"
APP_TITLE = "Quarvel"  # the caption of the program's message boxes
DAMAGED = "Dieses Setup ist beschädigt!"
IDOK = 1


def prefix_kinds(*kinds: str):
    """Marks a test (or a class of tests) for the prefix kinds it runs in.
    Unmarked tests run in the first kind of a run only (runner.py: a 32-bit
    prefix); what depends on the kind of Windows (the system directory, the
    registry's views, the libraries the system loads) is marked for both
    and runs once in each."""
    def mark(obj):
        obj.prefix_kinds = kinds
        return obj
    return mark


both_kinds = prefix_kinds("win32", "win64")


def kinds_of(test: unittest.TestCase) -> tuple[str, ...] | None:
    """The kinds a test is marked for, or None for an unmarked test."""
    method = getattr(test, getattr(test, "_testMethodName", ""), None)
    return getattr(method, "prefix_kinds", None) or getattr(type(test), "prefix_kinds", None)


class _Recorder(unittest.TestResult):
    """Holds the outcome of a first run back until it is known whether the
    run counts, then hands it on unchanged."""

    def __init__(self):
        super().__init__()
        self.calls: list[tuple[str, tuple]] = []

    def _record(name):
        def method(self, *args):
            self.calls.append((name, args))
            return getattr(unittest.TestResult, name)(self, *args)
        return method

    addSuccess = _record("addSuccess")
    addError = _record("addError")
    addFailure = _record("addFailure")
    addSkip = _record("addSkip")
    addSubTest = _record("addSubTest")
    addExpectedFailure = _record("addExpectedFailure")
    addUnexpectedSuccess = _record("addUnexpectedSuccess")
    del _record

    def replay(self, test, result) -> None:
        result.startTest(test)
        try:
            for name, args in self.calls:
                getattr(result, name)(*args)
        finally:
            result.stopTest(test)


def _say(result, line: str) -> None:
    stream = getattr(result, "stream", None) or sys.stderr
    stream.write(line + "\n")
    stream.flush()


class WineTestCase(unittest.TestCase):
    """Base class for the Windows tests. Each test gets the session, a fresh
    work directory on C:, and on failure keeps the logs of the programs it
    started and a screenshot under build/e2e-artifacts/<test>/. Programs a
    test leaves running are ended after it, so no window of one test is seen
    by the next."""

    session: WineSession
    _second_run = False
    _track_mark = 0

    @classmethod
    def setUpClass(cls) -> None:
        try:
            cls.session = WineSession.get()
        except WineUnavailable as e:
            raise unittest.SkipTest(str(e)) if os.environ.get("QVA_SKIP_WITHOUT_WINE") else e

    # ---- running, and running again

    def run(self, result=None):
        if result is None or self._second_run:
            return super().run(result)
        first = _Recorder()
        super().run(first)
        trouble = None if first.wasSuccessful() else self.session.emulator_trouble(self._track_mark)
        if trouble is None:
            first.replay(self, result)
            return result
        _say(result, f"{RERUN_TAG} {self.id()}: the emulator failed under it ({trouble}); "
                     f"the Wine session restarts and the test runs once more")
        if hasattr(result, "reruns"):
            result.reruns.append(self.id())
        again = type(self)(self._testMethodName)
        again._second_run = True
        try:
            self.session.restart()
        except WineUnavailable as e:
            # Without a session the second run fails at once, and says why.
            _say(result, f"{RERUN_TAG} {self.id()}: the session did not restart: {e}")
        return again.run(result)

    def setUp(self) -> None:
        trouble = self.session.machinery_trouble()
        if trouble:
            print(f"the Wine session restarts before {self.id()}: the emulator broke it ({trouble})",
                  file=sys.stderr, flush=True)
            self.session.restart()
        self._track_mark = self.session.mark()
        self.workdir = self.session.workdir(self.id().split(".", 1)[-1])

    def _failed(self) -> bool:
        # Inside tearDown the outcome's own success flag reads true again;
        # the result lists tell. A failed subtest is listed as its _SubTest.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(test is self or getattr(test, "test_case", None) is self
                   for test, _ in list(result.errors) + list(result.failures))

    def tearDown(self) -> None:
        if self._failed():
            self.keep_artifacts()
        for t in self.session.tracked_since(self._track_mark):
            self.session.end_tracked(t)

    def artifact_dir(self) -> Path:
        d = ARTIFACTS / self.id()
        d.mkdir(parents=True, exist_ok=True)
        return d

    def keep_artifacts(self) -> None:
        d = self.artifact_dir()
        try:
            self.session.screenshot(d / "screen.png")
        except (subprocess.SubprocessError, OSError) as e:
            (d / "screen.txt").write_text(f"no screenshot: {e}\n")
        for t in self.session.tracked_since(self._track_mark):
            if t.log.exists():
                shutil.copy(t.log, d / t.log.name)

    # ---- helpers for tests

    def driver_session(self, log_name: str = "driver") -> DriverSession:
        """A driver that answers command by command (see DriverSession)."""
        return DriverSession(self.session, log_name)

    def driver(self, commands: Iterable, timeout: float = 120.0) -> list[Result]:
        """Runs a script of driver commands, one result per command."""
        return run_script(self.session, commands, timeout)

    def wait_until(self, happened: Callable[[], bool], what: str, timeout: float = 60.0) -> None:
        """Waits for something the test can observe (a file written, a
        registry entry, a process state), looking again every 50 ms; fails
        naming `what` when it has not happened within `timeout` seconds. The
        limit is generous: a program that works is done long before it."""
        deadline = time.monotonic() + timeout
        while not happened():
            if time.monotonic() >= deadline:
                self.fail(f"{what}: not within {timeout:.0f} s")
            time.sleep(0.05)

    def assertOk(self, result: Result, msg: str = "") -> Result:
        if not result.ok:
            self.fail(f"{msg + ': ' if msg else ''}driver answered {result}")
        return result

    def assertNoWindows(self, pid: int | None = None) -> None:
        """No visible top-level window at all (or none of one process)."""
        r = self.driver([["list-windows"] + ([pid] if pid else [])])[0]
        self.assertOk(r)
        self.assertEqual(r["windows"], [], f"unexpected windows: {r}")

    def expect_only_the_damaged_message(self, d: DriverSession, proc) -> None:
        """The warning that the setup is damaged, alone: OK its only button,
        no window before, beside or after it; the program ends after OK."""
        d.must("find-dialog", APP_TITLE, 60000)
        box = d.must("dump-dialog")["dialog"]
        self.assertEqual(box["text"], DAMAGED)
        self.assertEqual(box["icon"] and box["icon"]["standard"], "warning", box["icon"])
        self.assertEqual([b["id"] for b in box["buttons"]], [IDOK])
        time.sleep(0.5)  # room for a window that should not come
        windows = d.must("list-windows")["windows"]
        self.assertEqual([w["hwnd"] for w in windows], [box["hwnd"]], windows)
        d.must("answer", "ok")
        d.must("wait-gone", 10000)
        self.session.wait_exit(proc, 60)
        self.assertEqual(d.must("list-windows")["windows"], [])
