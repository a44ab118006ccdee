"""Ending the program during a run: "Beenden", Esc and the close box end it
at any moment, and whatever that moment was, no file is left cut off, no
temporary file stays behind, the log names every file that took its place,
and a library's registration that has begun is not cut off.

Run with the other end-to-end tests (scripts/test-wine.sh) or alone:
    python3 tests/e2e/test_ending.py
"""

from __future__ import annotations

import random
import shutil
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import make_setup  # noqa: E402
from test_install import FIXTURES, InstallCase  # noqa: E402

ENDED_BY_USER = 1
REGISTRATION_STILL_RUNNING = 7  # completed, but a registration outlived the wait at the program's end
UNFINISHED = "Registrierung beim Ende nicht abgeschlossen"
WRITTEN = "Geschrieben: "
TEMPORARY = "~qvat+"


class EndingCase(InstallCase):
    def launch_logged(self, exe: Path, title: str, log: Path) -> None:
        """Starts the setup with a log and waits for its window."""
        self.proc = self.session.spawn(exe, args=[f"/LOG={self.session.windows_path(log)}"])
        self.addCleanup(self.proc.kill)
        self.main = self.d.must("find-window", "#32770", title + " Setup", 60000)

    def log_lines(self, log: Path) -> list[str]:
        return log.read_bytes().decode("utf-8-sig").split("\r\n")


class EndingAtAnyMomentTest(EndingCase):
    """A few hundred small files and some larger ones, about half of them
    replacing older files of the same name, which are written beside them
    under a temporary name and then renamed; the program is ended after a
    different number of files each time, by each of its three ways."""

    MOMENTS = [(0, "Beenden"), (10, "close"), (30, "Esc"), (50, "Beenden"), (70, "close"), (90, "Esc"),
               (120, "Beenden"), (150, "close"), (180, "Esc"), (210, "Beenden")]

    def setUp(self) -> None:
        super().setUp()
        rng = random.Random(20240611)
        self.new: dict[str, bytes] = {}
        self.old: dict[str, bytes] = {}
        for i in range(280):
            name = f"{['', 'Bin', 'Daten'][i % 3]}\\datei{i:03}.dat".lstrip("\\")
            # Every 100th file is written in more than one block.
            self.new[name] = rng.randbytes(2_500_000 if i % 100 == 7 else rng.randrange(1, 200))
            if i % 5:
                self.old[name] = b"alt " * rng.randrange(1, 60)

    def path(self, name: str) -> Path:
        return self.target / name.replace("\\", "/")

    def prepare_target(self) -> None:
        """The older copy, and nothing else."""
        shutil.rmtree(self.target, ignore_errors=True)
        for name, content in self.old.items():
            self.path(name).parent.mkdir(parents=True, exist_ok=True)
            self.path(name).write_bytes(content)

    def written_so_far(self, log: Path) -> int:
        return log.read_bytes().count(WRITTEN.encode()) if log.exists() else 0

    def end(self, how: str) -> None:
        self.d.must("select", "window")
        if how == "Beenden":
            self.d.must("click", "Beenden", "post")
        elif how == "Esc":
            self.d.must("key", "esc", "post")
        else:
            self.d.must("close")

    def test_ending_at_any_moment_leaves_each_file_old_or_whole_and_logged(self):
        self.restore_library()
        exe = make_setup("Ende", "C:\\Vorgabe", [(name, content, 0) for name, content in self.new.items()]).write(
            self.workdir / "setup.exe")
        for after, how in self.MOMENTS:
            with self.subTest(after=after, how=how):
                self.prepare_target()
                log = self.workdir / f"setup-{after}.log"
                self.launch_logged(exe, "Ende", log)
                self.click_install()
                self.wait_until(lambda: self.written_so_far(log) >= after, f"{after} files written")
                self.end(how)
                self.assertEnds()
                self.assertEqual(self.proc.returncode, ENDED_BY_USER)
                lines = self.log_lines(log)
                self.assertEqual(lines[-2:], ["Exitcode: 1", ""])
                left = sorted(p.relative_to(self.target).as_posix() for p in self.target.rglob("*")
                              if p.is_file() and p.name.startswith(TEMPORARY))
                self.assertEqual(left, [], "temporary files left behind")
                whole = []
                for name, content in self.new.items():
                    p = self.path(name)
                    if not p.exists():
                        self.assertNotIn(name, self.old, f"{name}: the older file is gone")
                        continue
                    now = p.read_bytes()
                    if now == content:
                        whole.append(name)
                    else:
                        self.assertEqual(now, self.old.get(name), f"{name}: neither the older file nor the new one "
                                                                  f"({len(now)} bytes)")
                unlogged = [name for name in whole if f"{WRITTEN}{self.target_win}\\{name}" not in lines]
                self.assertEqual(unlogged, [], "files in place that the log does not name")
                files = {p.relative_to(self.target).as_posix() for p in self.target.rglob("*") if p.is_file()}
                self.assertLessEqual(files, {name.replace("\\", "/") for name in self.new})


class RegistrationAtTheEndTest(EndingCase):
    """qva_reg_slow.dll takes eight seconds over its registration, more than
    the five the run waits for one before it goes on; gated by its event, as
    long as the test wants. A registration cut off halfway leaves whatever
    it was writing (registry keys, files) half done, so the program lets it
    finish before it ends, for a bounded time."""

    def slow_library(self) -> bytes:
        return (FIXTURES / "qva_reg_slow.dll").read_bytes()

    def marker(self, suffix: str) -> Path:
        return self.target / f"langsam.dll.{suffix}"

    def test_beenden_during_a_registration_lets_it_complete(self):
        self.restore_library()
        self.start([("langsam.dll", self.slow_library(), 0), ("danach.txt", b"danach", 0)])
        self.click_install()
        self.wait_until(self.marker("started").exists, "the slow library's registration started")
        self.d.must("click", "Beenden", "post")
        self.assertEnds()
        self.assertEqual(self.proc.returncode, ENDED_BY_USER)
        self.assertTrue(self.marker("registered").exists(), "the registration was cut off")

    def test_a_silent_run_ends_once_its_last_registration_completed(self):
        self.restore_library()
        exe = make_setup("Langsam", "C:\\Vorgabe", [("erst.txt", b"erst", 0), ("langsam.dll", self.slow_library(), 0)]
                         ).write(self.workdir / "setup.exe")
        log = self.workdir / "setup.log"
        proc = self.session.spawn(exe, args=["/S", f"/LOG={self.session.windows_path(log)}", f"/D={self.target_win}"])
        self.addCleanup(proc.kill)
        self.assertEqual(self.session.wait_exit(proc, 120), 0)
        self.assertTrue(self.marker("registered").exists(), "the registration was cut off")
        self.assertEqual(self.log_lines(log)[-2:], ["Exitcode: 0", ""])

    def test_a_registration_that_outlives_the_wait_at_the_end_gives_its_own_exit_code(self):
        # The gate stays shut: the run goes on after five seconds and
        # completes, and the program's end waits a bounded time more.
        self.restore_library()
        exe = make_setup("Langsam", "C:\\Vorgabe", [("langsam.dll", self.slow_library(), 0)]).write(
            self.workdir / "setup.exe")
        log = self.workdir / "setup.log"
        self.launch_logged(exe, "Langsam", log)
        self.d.must("make-event", f"qva_fixture_slow_gate_{self.main['pid']}")
        self.click_install()
        self.wait_until(self.marker("started").exists, "the slow library's registration started")
        self.expect_done()
        self.assertEqual(self.proc.returncode, REGISTRATION_STILL_RUNNING)
        self.assertFalse(self.marker("registered").exists(), "the gate did not hold the registration")
        lines = self.log_lines(log)
        self.assertEqual(lines[-2:], [f"Exitcode: {REGISTRATION_STILL_RUNNING}", ""])
        # Said before the exit code, which ends the log.
        self.assertTrue(any(UNFINISHED in line for line in lines[:-2]), lines)


if __name__ == "__main__":
    unittest.main()
