"""Runs the Windows-side suites under Wine (scripts/test-wine.sh).

In this order, one at a time (Wine tests never run in parallel), in a
session of a 32-bit Windows prefix:
  1. the test bench's own checks (tests/wdriver/selfcheck.py),
  2. the GoogleTest programs of build/wintest (tests/win/*_tests.exe),
  3. the end-to-end tests tests/e2e/test_*.py,
each Python file in its own interpreter; then, in a session of a 64-bit
Windows prefix (WoW64), once more the end-to-end tests marked for it
(testcase.prefix_kinds), shown as "FILE [win64]". A test (or a GoogleTest program)
under which the emulator broke the session's own machinery runs once more in
a restarted session, announced by a line "RERUN ..." (see testcase.py).
Ends with the lines "N reruns after the emulator failed" and
"N passed, N failed, N skipped" over everything it ran, each test counted
once (see counts_of), and exits non-zero on any failure (a suite that cannot
run at all counts as one failure, and so do a test file that holds no tests
and each GoogleTest program of tests/win/CMakeLists.txt that is not built).

    runner.py [--no-selfcheck] [--no-gtest] [--no-e2e] [--kinds win32,win64] [--keep-session] [FILE...]

FILEs (test_*.py, selfcheck.py or *_tests.exe) replace the default list.
"""

from __future__ import annotations

import argparse
import importlib.util
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import wine_session  # noqa: E402
from testcase import RERUN_TAG, kinds_of  # noqa: E402
from wine_session import KINDS, REPO, WineSession  # noqa: E402

RESULT_TAG = "QVA-SUITE-RESULT "
PRIMARY_KIND_ENV = "QVA_PRIMARY_KIND"  # the first kind of the run: unmarked tests run in it
GTEST_TIMEOUT = float(os.environ.get("QVA_GTEST_TIMEOUT", "900"))
PY_SUITE_TIMEOUT = float(os.environ.get("QVA_SUITE_TIMEOUT", "3600"))


# ------------------------------------------------------- unittest child ----

class _CountingResult(unittest.TextTestResult):
    """Counts tests, not subtests: every test that ran counts once (see
    counts_of). A failure or skip of a whole class (in setUpClass) counts
    once under its own name, as unittest reports it."""

    def __init__(self, *a, **kw):
        super().__init__(*a, **kw)
        self.started_ids: set[str] = set()
        self.failed_ids: set[str] = set()
        self.skipped_ids: set[str] = set()
        self.reruns: list[str] = []  # filled by WineTestCase.run

    @staticmethod
    def _id(test) -> str:
        # A subtest's outcome belongs to its test.
        return (getattr(test, "test_case", None) or test).id()

    def startTest(self, test):
        super().startTest(test)
        self.started_ids.add(test.id())

    def addError(self, test, err):
        super().addError(test, err)
        self.failed_ids.add(self._id(test))

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.failed_ids.add(self._id(test))

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self.failed_ids.add(self._id(subtest))

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self.skipped_ids.add(self._id(test))

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self.failed_ids.add(self._id(test))


def counts_of(result: _CountingResult) -> dict:
    """One outcome for each test: failed when it or any of its subtests
    failed; else skipped when it or any of its subtests was skipped (part of
    it did not run, so it is no pass); else passed. The three add up to the
    tests that ran. (The first run of a test run twice never reaches the
    result.)"""
    tests = result.started_ids | result.failed_ids | result.skipped_ids
    failed = tests & result.failed_ids
    skipped = (tests & result.skipped_ids) - failed
    return {"passed": len(tests - failed - skipped), "failed": len(failed), "skipped": len(skipped),
            "reruns": len(result.reruns)}


def tests_of(suite: unittest.TestSuite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from tests_of(item)
        else:
            yield item


def runs_in(test: unittest.TestCase, kind: str, primary: str) -> bool:
    """Marked tests run in the kinds they name, unmarked ones in the run's
    first kind; load errors (unittest's _FailedTest) everywhere, so that
    they are seen."""
    marked = kinds_of(test)
    return kind in marked if marked else kind == primary or type(test).__name__ == "_FailedTest"


def for_kind(suite: unittest.TestSuite, kind: str, primary: str) -> unittest.TestSuite:
    return unittest.TestSuite(t for t in tests_of(suite) if runs_in(t, kind, primary))


def has_tests_for(path: Path, kind: str, primary: str) -> bool:
    """Whether a test file holds tests for this kind (loaded here, without
    a session: the tests reach Wine only when they run)."""
    found = importlib.util.spec_from_file_location(f"_qva_probe_{path.stem}", path)
    module = importlib.util.module_from_spec(found)
    try:
        found.loader.exec_module(module)
    except Exception:
        return True  # the child reports the load error
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    return any(runs_in(t, kind, primary) for t in tests_of(suite))


def session_kind() -> str:
    """The kind of the session this child is attached to."""
    root = os.environ.get(wine_session.SESSION_ENV)
    if not root:
        return wine_session.default_kind()
    return json.loads((Path(root) / wine_session.SESSION_FILE).read_text()).get("kind", "win32")


def report(counts: dict) -> None:
    print(RESULT_TAG + json.dumps(counts), flush=True)


def run_one_file(path: Path) -> int:
    """In the child: loads one test file and runs the tests of it that
    belong to the session's prefix kind. A file that holds no test at all
    fails: it was meant to test something and tests nothing."""
    module_spec = importlib.util.spec_from_file_location(path.stem, path)
    module = importlib.util.module_from_spec(module_spec)
    sys.modules[path.stem] = module
    kind = session_kind()
    try:
        module_spec.loader.exec_module(module)
        everything = unittest.defaultTestLoader.loadTestsFromModule(module)
        suite = for_kind(everything, kind, os.environ.get(PRIMARY_KIND_ENV, "win32"))
    except Exception as e:  # an import error fails the suite, visibly
        print(f"cannot load {path}: {e!r}", file=sys.stderr)
        report({"passed": 0, "failed": 1, "skipped": 0, "reruns": 0, "note": "cannot load"})
        return 1
    if everything.countTestCases() == 0:
        report({"passed": 0, "failed": 1, "skipped": 0, "reruns": 0, "note": "holds no tests"})
        return 1
    if suite.countTestCases() == 0:
        report({"passed": 0, "failed": 0, "skipped": 0, "reruns": 0, "note": f"none of its tests is for {kind}"})
        return 0
    runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=2, resultclass=_CountingResult)
    counts = counts_of(runner.run(suite))
    report(counts)
    return 0 if counts["failed"] == 0 else 1


# ---------------------------------------------------------------- suites ----

class Tally:
    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0
        self.reruns = 0
        self.lines: list[str] = []

    def add(self, name: str, passed: int, failed: int, skipped: int = 0, reruns: int = 0, note: str = "") -> None:
        self.passed += passed
        self.failed += failed
        self.skipped += skipped
        self.reruns += reruns
        line = f"  {name}: {passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else "")
        if reruns:
            line += f", {reruns} {'rerun' if reruns == 1 else 'reruns'} after the emulator failed"
        self.lines.append(line + (f" ({note})" if note else ""))

    def rerun_line(self) -> str:
        return f"{self.reruns} {'rerun' if self.reruns == 1 else 'reruns'} after the emulator failed"


def shown(path: Path) -> str:
    return str(path.relative_to(REPO)) if path.is_relative_to(REPO) else str(path)


def run_python_suite(path: Path, session: WineSession, tally: Tally, primary: str, name: str | None = None) -> None:
    """One test file in its own interpreter, attached to the session. The
    file's tests may restart the session; it is taken over afterwards."""
    name = name or shown(path)
    print(f"=== {name}", flush=True)
    env = dict(os.environ)
    env[wine_session.SESSION_ENV] = str(session.root)
    env[PRIMARY_KIND_ENV] = primary
    try:
        proc = subprocess.run([sys.executable, str(Path(__file__).resolve()), "--one", str(path)], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=PY_SUITE_TIMEOUT,
                              cwd=str(REPO))
        out = proc.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace")
        print(out)
        tally.add(name, 0, 1, note=f"timed out after {PY_SUITE_TIMEOUT:.0f} s")
        return
    finally:
        session.reload()
    counts = None
    for line in out.splitlines():
        if line.startswith(RESULT_TAG):
            counts = json.loads(line[len(RESULT_TAG):])
        else:
            print(line)
    if counts is None:
        tally.add(name, 0, 1, note=f"no result, exit {proc.returncode}")
    else:
        tally.add(name, counts["passed"], counts["failed"], counts["skipped"],
                  counts.get("reruns", 0), counts.get("note", ""))


GTEST_OK = re.compile(r"^\[\s+OK \] (\S+) \(")
GTEST_FAILED = re.compile(r"^\[\s+FAILED\s+\] (\S+) \(")
GTEST_SKIPPED = re.compile(r"^\[\s+SKIPPED \] (\S+) \(")


def parse_gtest(output: str) -> tuple[set, set, set]:
    ok, failed, skipped = set(), set(), set()
    for line in output.splitlines():
        line = line.rstrip("\r")
        for pattern, bucket in ((GTEST_OK, ok), (GTEST_FAILED, failed), (GTEST_SKIPPED, skipped)):
            m = pattern.match(line)
            if m:
                bucket.add(m.group(1))
    return ok, failed, skipped


def run_gtest_once(exe: Path, session: WineSession) -> tuple[set, set, set, int, str]:
    """Runs one GoogleTest program: passed, failed and skipped names, the
    number of failures it did not name, and a note."""
    log = session.new_log(exe.name)
    with open(log, "wb") as err:
        try:
            proc = subprocess.run(["wine", session.windows_path(exe), "--gtest_color=no"], env=session.env(),
                                  stdout=subprocess.PIPE, stderr=err, stdin=subprocess.DEVNULL,
                                  timeout=GTEST_TIMEOUT, cwd=str(exe.parent))
            out, rc, note = proc.stdout.decode("utf-8", "replace"), proc.returncode, ""
        except subprocess.TimeoutExpired as e:
            out, rc = (e.stdout or b"").decode("utf-8", "replace"), None
            note = f"timed out after {GTEST_TIMEOUT:.0f} s"
    print(out, end="" if out.endswith("\n") else "\n", flush=True)
    ok, failed, skipped = parse_gtest(out)
    ok -= failed
    unnamed = 0
    if rc != 0 and not failed:
        # Ended badly without naming a failed test: a crash, a timeout, or a
        # program that did not start. That is one failure, not a pass.
        unnamed = 1
        note = note or f"exit {rc} without a failed test; Wine's log: {log}"
    return ok, failed, skipped, unnamed, note


def run_gtest(exe: Path, session: WineSession, tally: Tally) -> None:
    """A GoogleTest program; run once more in a restarted session only when
    the emulator broke the session under it."""
    name = shown(exe)
    print(f"=== {name}", flush=True)
    ok, failed, skipped, unnamed, note = run_gtest_once(exe, session)
    reruns = 0
    trouble = session.emulator_trouble() if failed or unnamed else None
    if trouble:
        print(f"{RERUN_TAG} {name}: the emulator failed under it ({trouble}); "
              f"the Wine session restarts and the program runs once more", flush=True)
        reruns = 1
        try:
            session.restart()
        except wine_session.WineUnavailable as e:
            print(f"{RERUN_TAG} {name}: the session did not restart: {e}", flush=True)
            tally.add(name, 0, 1, reruns=1, note="no session for the second run")
            return
        ok, failed, skipped, unnamed, note = run_gtest_once(exe, session)
    tally.add(name, len(ok), len(failed) + unnamed, len(skipped), reruns, note)


def wintest_dir() -> Path:
    return Path(os.environ.get("QVA_WINTEST_DIR", REPO / "build" / "wintest")) / "tests" / "win"


def expected_gtest_programs() -> list[str]:
    """The GoogleTest programs the wintest preset builds, by the names
    tests/win/CMakeLists.txt gives them (qva_win_test(NAME ...))."""
    text = (REPO / "tests" / "win" / "CMakeLists.txt").read_text()
    return sorted(set(re.findall(r"^\s*qva_win_test\((\w+)", text, re.MULTILINE)))


def default_suites(args) -> list[Path]:
    suites = []
    if not args.no_selfcheck:
        suites.append(REPO / "tests" / "wdriver" / "selfcheck.py")
    if not args.no_gtest:
        suites += sorted(wintest_dir().glob("*_tests.exe"))
    if not args.no_e2e:
        suites += sorted(HERE.glob("test_*.py"))
    return suites


def open_session(kind: str, args) -> WineSession | None:
    """The session given in QVA_WINE_SESSION when it is of this kind, else a
    new one of this kind (None when it cannot start; said on stderr)."""
    given = os.environ.get(wine_session.SESSION_ENV)
    if given:
        session = WineSession.attach(Path(given))
        if session.kind == kind:
            return session
    try:
        session = WineSession.create(kind=kind)
    except (wine_session.WineUnavailable, FileNotFoundError, subprocess.SubprocessError) as e:
        print(f"test-wine: cannot start Wine ({kind}): {e}", file=sys.stderr)
        return None
    if args.keep_session:
        session.owner = False
        print(f"test-wine: the {kind} session stays in {session.root} (QVA_WINE_SESSION={session.root}; "
              f"end it with python3 tests/e2e/harness.py stop {session.root})", file=sys.stderr)
    return session


def run_kind(kind: str, primary: str, suites: list[Path], args, tally: Tally) -> None:
    """The suites in a session of one prefix kind. In the run's first kind
    everything runs; in the others the end-to-end tests marked for them."""
    if kind != primary:
        suites = [s for s in suites if s.suffix == ".py" and has_tests_for(s, kind, primary)]
        if not suites:
            return
    suffix = "" if kind == primary else f" [{kind}]"
    session = open_session(kind, args)
    if session is None:
        tally.add(f"Wine session ({kind})", 0, 1, note="did not start")
        return
    try:
        started = f" in {session.start_seconds:.1f} s" if session.start_seconds else ""
        print(f"test-wine: {kind} Wine session {session.root} on display {session.display}{started}", flush=True)
        for suite in suites:
            if suite.suffix == ".exe":
                run_gtest(suite, session, tally)
            else:
                run_python_suite(suite, session, tally, primary, shown(suite) + suffix)
    finally:
        if session.owner:
            session.teardown()


def main(argv: list[str]) -> int:
    if len(argv) == 3 and argv[1] == "--one":
        return run_one_file(Path(argv[2]))
    parser = argparse.ArgumentParser(description="Runs the Windows-side suites under Wine.")
    parser.add_argument("--no-selfcheck", action="store_true", help="skip the test bench's own checks")
    parser.add_argument("--no-gtest", action="store_true", help="skip the GoogleTest programs of build/wintest")
    parser.add_argument("--no-e2e", action="store_true", help="skip tests/e2e/test_*.py")
    parser.add_argument("--kinds", default=os.environ.get("QVA_TEST_KINDS", ",".join(KINDS)),
                        help="prefix kinds, the first runs everything (default: win32,win64)")
    parser.add_argument("--keep-session", action="store_true", help="leave the Wine sessions for inspection")
    parser.add_argument("files", nargs="*", type=Path)
    args = parser.parse_args(argv[1:])
    kinds = [k for k in args.kinds.split(",") if k]
    if not kinds or any(k not in KINDS for k in kinds):
        parser.error(f"--kinds: a list of {', '.join(KINDS)}")

    try:
        for kind in kinds:
            wine_session.check_machine(kind)
    except wine_session.WineUnavailable as e:
        print(f"test-wine: {e}", file=sys.stderr)
        print("0 passed, 1 failed, 0 skipped")
        return 1
    suites = [f.resolve() for f in args.files] if args.files else default_suites(args)
    tally = Tally()
    if not args.no_gtest and not args.files:
        # A program that was not built would otherwise leave the run green
        # with all of its tests unseen.
        built = {s.stem for s in suites if s.suffix == ".exe"}
        for name in expected_gtest_programs():
            if name not in built:
                print(f"test-wine: {name}.exe is missing from {shown(wintest_dir())} (cmake --preset wintest && "
                      "cmake --build --preset wintest, or QVA_WINTEST_DIR=<its build dir>)", file=sys.stderr)
                tally.add(f"{shown(wintest_dir() / name)}.exe", 0, 1, note="not built")
    t0 = time.monotonic()

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        for kind in kinds:
            run_kind(kind, kinds[0], suites, args, tally)
    except KeyboardInterrupt:
        tally.add("interrupted", 0, 1)
    print(f"\ntest-wine: {time.monotonic() - t0:.0f} s")
    for line in tally.lines:
        print(line)
    # The count of reruns comes before the last line, which stays
    # "N passed, N failed, N skipped" for the scripts that read it.
    print(tally.rerun_line())
    print(f"{tally.passed} passed, {tally.failed} failed, {tally.skipped} skipped")
    return 0 if tally.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
