"""Talking to the test driver wdriver.exe (tests/wdriver) inside a Wine session.

The driver finds, inspects and operates windows and answers every command
with one line of JSON. Two ways to use it: a script of commands run to its
end (run_script), or a DriverSession that answers one command at a time, so
that a test can look at files or take a screenshot between two commands.
"""

from __future__ import annotations

import json
import queue
import subprocess
import threading
import time
from typing import Iterable

from wine_session import BENCH, WineSession, find_tool


class DriverTimeout(RuntimeError):
    """The driver did not answer in time (it is killed)."""


def quote(arg) -> str:
    """One word of a driver command line, quoted so that blanks, quotes and
    backslashes arrive unchanged."""
    s = str(arg)
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t") + '"'


def command_line(command) -> str:
    """A command as the driver reads it: a string is taken as it is, a list
    or tuple is the command name followed by its quoted arguments."""
    if isinstance(command, str):
        return command
    name, *args = command
    return " ".join([str(name)] + [quote(a) for a in args])


class Result(dict):
    """One answer of the driver: the JSON object, plus .ok and a readable
    form for assertion messages."""

    @property
    def ok(self) -> bool:
        return bool(self.get("ok"))

    def __str__(self) -> str:
        return json.dumps(self, ensure_ascii=False)[:4000]


def parse_answers(text: str) -> list[Result]:
    results = []
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith("{"):
            continue
        try:
            results.append(Result(json.loads(line)))
        except json.JSONDecodeError:
            results.append(Result({"ok": False, "error": "unparsable", "detail": line[:500]}))
    return results


def run_script(session: WineSession, commands: Iterable, timeout: float = 120.0) -> list[Result]:
    """Runs a script of driver commands and returns one result per command.
    Each command is a string or a list (name, *arguments). The output goes
    to a file, not a pipe: a program that the script starts may hold on to
    inherited handles after the driver has ended."""
    exe = find_tool("wdriver.exe")
    lines = [command_line(c) for c in commands]
    script = session.new_log("driver-script").with_suffix(".txt")
    script.write_text("\n".join(lines) + "\n", encoding="utf-8")
    out_path = script.with_suffix(".out")
    log = session.new_log("driver")
    with open(out_path, "wb") as out, open(log, "wb") as err:
        popen = subprocess.Popen(["wine", str(exe), session.windows_path(script)], env=session.env(), stdout=out,
                                 stderr=err, stdin=subprocess.DEVNULL, cwd=str(session.root))
        tracked = session.track(popen, log, BENCH, "the driver")
        try:
            popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            session.end_tracked(tracked)
            raise DriverTimeout(f"driver script did not finish within {timeout} s: {script}") from None
    return parse_answers(out_path.read_text("utf-8", "replace"))


class DriverSession:
    """A driver that stays up and answers one command at a time, so that a
    test can look at files or take a screenshot between two commands, and
    hold a file open across them. Use as a context manager."""

    def __init__(self, session: WineSession, log_name: str = "driver"):
        self.session = session
        exe = find_tool("wdriver.exe")
        self.log = session.new_log(log_name)
        self._stderr = open(self.log, "wb")
        self.proc = subprocess.Popen(["wine", str(exe), "-"], env=session.env(), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self._stderr, cwd=str(session.root))
        self._tracked = session.track(self.proc, self.log, BENCH, "the driver")
        self._lines: queue.Queue = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.history: list[tuple[str, Result]] = []

    def _read(self) -> None:
        for raw in self.proc.stdout:
            self._lines.put(raw.decode("utf-8", "replace"))
        self._lines.put(None)

    def run(self, *command, timeout: float = 60.0) -> Result:
        """Runs one command: ``run("find-window", "*", "Title", 5000)`` or
        ``run("find-window * Title 5000")``. Returns its result; raises
        DriverTimeout when the driver does not answer within `timeout`
        seconds (the driver's own time limits should end it earlier)."""
        line = command_line(command[0] if len(command) == 1 else command)
        if self.proc.poll() is not None:
            raise RuntimeError(f"the driver has ended (exit {self.proc.returncode}); log: {self.log}")
        self.proc.stdin.write((line + "\n").encode("utf-8"))
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                self.close(kill=True)
                raise DriverTimeout(f"no answer to {line!r} within {timeout} s")
            try:
                raw = self._lines.get(timeout=remaining)
            except queue.Empty:
                continue
            if raw is None:
                raise RuntimeError(f"the driver ended while running {line!r}; log: {self.log}")
            parsed = parse_answers(raw)
            if parsed:
                self.history.append((line, parsed[0]))
                return parsed[0]

    def must(self, *command, timeout: float = 60.0) -> Result:
        """run(), failing with the driver's answer unless it is ok."""
        r = self.run(*command, timeout=timeout)
        if not r.ok:
            raise AssertionError(f"driver command {command_line(command[0] if len(command) == 1 else command)!r} "
                                 f"failed: {r}")
        return r

    def drag_caption(self, dx: int, dy: int) -> dict:
        """Drags the current window by its title bar with the real X pointer,
        as a user would, and tells where it ended up:
        {"moved", "before", "after", "grab", "caption", "survived"}.
        Under Wine only real pointer events drive the window's move loop; the
        driver's own drag-caption (SendInput) is for Windows."""
        point = self.must("caption-point")
        x, y = point["grab"]["x"], point["grab"]["y"]
        env = self.session.env()

        def xdotool(*args) -> None:
            subprocess.run(["xdotool", *map(str, args)], env=env, check=True, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        xdotool("mousemove", x, y)
        time.sleep(0.1)
        xdotool("mousedown", 1)
        time.sleep(0.2)
        steps = 8
        for i in range(1, steps + 1):
            xdotool("mousemove", x + dx * i // steps, y + dy * i // steps)
            time.sleep(0.05)
        xdotool("mouseup", 1)
        after = self._settled_rect()
        result = {"before": point["rect"], "grab": point["grab"], "caption": point["caption"],
                  "survived": after.ok}
        if not after.ok:
            # For the message: a window that died with Wine's desktop process
            # is the emulator's failure, not the program's.
            result["session_trouble"] = self.session.machinery_trouble()
        if after.ok:
            result["after"] = after["rect"]
            result["moved"] = (after["rect"]["left"], after["rect"]["top"]) != (point["rect"]["left"],
                                                                               point["rect"]["top"])
        return result

    def _settled_rect(self, timeout: float = 10.0) -> Result:
        """The current window's rect once it has stopped moving: under load
        Wine's move loop may still be catching up with the pointer."""
        time.sleep(0.5)
        last = self.run("rect")
        deadline = time.monotonic() + timeout
        while last.ok and time.monotonic() < deadline:
            time.sleep(0.3)
            now = self.run("rect")
            if not now.ok or now["rect"] == last["rect"]:
                return now
            last = now
        return last

    def close(self, kill: bool = False) -> None:
        if self.proc.poll() is None and not kill:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
                self.proc.stdin.close()
                self.proc.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                kill = True
        if kill:
            self.session.end_tracked(self._tracked)
        self._stderr.close()

    def __enter__(self) -> "DriverSession":
        return self

    def __exit__(self, *exc) -> None:
        self.close()
