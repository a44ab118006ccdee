"""The Windows test bench: one private Wine prefix and X display per test run.

Tests get the session with ``WineSession.get()``. The first call creates a
32-bit Wine prefix and an Xvfb display, boots Wine and keeps its server
running; every later call, and every test in the run, reuses them; they are
torn down when the Python process ends. scripts/test-wine.sh creates the
session once for the whole run (``python3 harness.py start``) and hands it to
each test file through QVA_WINE_SESSION, so that only one boot is paid.

Programs run through ``session.spawn`` (``wine program.exe``) or through the
test driver wdriver.exe (tools/wdriver), which finds, inspects and operates
windows and answers with JSON. A test judges the program by what it can
observe: the windows the driver sees, the files written, the exit of the
process. What Wine prints on stderr (qemu's "uncaught target signal 11",
"starting debugger", fixme lines) is kept in the logs and never judged.

Command line:
    python3 harness.py start   boot a session, print its directory
    python3 harness.py stop    tear down the session in QVA_WINE_SESSION
    python3 harness.py check   only check that this machine can run Wine
"""

from __future__ import annotations

import atexit
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path
from typing import Iterable, Sequence

REPO = Path(__file__).resolve().parents[2]
BUILD = REPO / "build"
ARTIFACTS = BUILD / "e2e-artifacts"
DIST = REPO / "dist"

SESSION_ENV = "QVA_WINE_SESSION"
SESSION_FILE = "session.json"

# The product speaks German; its message boxes and the ANSI code page (1252)
# follow the locale Wine takes from LC_ALL. Wine maps the name itself, so no
# Linux locale needs to be installed. Changing it between two runs on one
# prefix makes Wine rebuild its locale settings, so it is fixed per session.
WINE_LOCALE = os.environ.get("QVA_WINE_LOCALE", "de_DE.UTF-8")
SCREEN = os.environ.get("QVA_XVFB_SCREEN", "1024x768x24")

SETUP_HINT = "Run scripts/setup-machine.sh (as root) to install Wine and register qemu-i386 for 32-bit programs."


class WineUnavailable(RuntimeError):
    """This machine cannot run the Windows tests."""


class DriverTimeout(RuntimeError):
    """The driver did not answer in time (it is killed)."""


# --------------------------------------------------------------- machine ----

def check_machine() -> None:
    """Raises WineUnavailable, with the way to fix it, when 32-bit Wine
    cannot run here."""
    missing = [tool for tool in ("wine", "wineserver", "wineboot", "Xvfb", "import", "xdotool")
               if not shutil.which(tool)]
    if missing:
        raise WineUnavailable(f"missing programs: {', '.join(missing)}. {SETUP_HINT}")
    loader = Path("/usr/lib/wine/wine")
    if not loader.exists():
        raise WineUnavailable(f"32-bit Wine (wine32:i386, {loader}) is not installed. {SETUP_HINT}")
    try:
        probe = subprocess.run([str(loader), "--version"], capture_output=True, text=True, timeout=60)
    except OSError as e:
        raise WineUnavailable(f"cannot start the 32-bit Wine loader ({e}); the kernel runs no i386 programs "
                              f"and qemu-i386 is not registered in binfmt_misc. {SETUP_HINT}") from e
    except subprocess.TimeoutExpired as e:
        raise WineUnavailable(f"the 32-bit Wine loader does not answer. {SETUP_HINT}") from e
    if probe.returncode != 0 or "wine" not in probe.stdout:
        raise WineUnavailable(f"the 32-bit Wine loader fails ({probe.returncode}: {probe.stderr.strip()[:200]}). "
                              f"{SETUP_HINT}")


# --------------------------------------------------------------- driver ----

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


def tool_dir() -> Path:
    """The build of tools/wdriver to use: QVA_WDRIVER_DIR if set, else the
    win32 preset's, else a standalone build in build/wdriver. The driver,
    its hook DLL and the test program always come from one directory."""
    candidates = []
    if os.environ.get("QVA_WDRIVER_DIR"):
        candidates.append(Path(os.environ["QVA_WDRIVER_DIR"]))
    candidates += [BUILD / "win32" / "tools" / "wdriver", BUILD / "wdriver"]
    for c in candidates:
        if (c / "wdriver.exe").exists() and (c / "wdhook.dll").exists():
            return c
    raise FileNotFoundError(f"wdriver.exe and wdhook.dll not found in {', '.join(map(str, candidates))}; "
                            f"build them: cmake --preset win32 && cmake --build --preset win32 --target wdriver")


def find_tool(name: str) -> Path:
    """A program of the driver's build (wdriver.exe, wdtestapp.exe)."""
    path = tool_dir() / name
    if not path.exists():
        raise FileNotFoundError(f"{path} is missing; rebuild tools/wdriver")
    return path


def end_process(popen: subprocess.Popen) -> None:
    """Kills a program that still runs and waits briefly for it to go."""
    if popen.poll() is None:
        popen.kill()
        try:
            popen.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass


class Result(dict):
    """One answer of the driver: the JSON object, plus .ok and a readable
    form for assertion messages."""

    @property
    def ok(self) -> bool:
        return bool(self.get("ok"))

    def __str__(self) -> str:
        return json.dumps(self, ensure_ascii=False)[:4000]


def _parse_lines(text: str) -> list[Result]:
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


class DriverSession:
    """A driver that stays up and answers one command at a time, so that a
    test can look at files or take a screenshot between two commands, and
    hold a file open across them. Use as a context manager."""

    def __init__(self, session: "WineSession", log_name: str = "driver"):
        self.session = session
        exe = find_tool("wdriver.exe")
        self.log = session.new_log(log_name)
        self._stderr = open(self.log, "wb")
        self.proc = subprocess.Popen(["wine", str(exe), "-"], env=session.env(), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self._stderr, cwd=str(session.root))
        session._track(self.proc, self.log)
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
            parsed = _parse_lines(raw)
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
        time.sleep(0.5)
        after = self.run("rect")
        result = {"before": point["rect"], "grab": point["grab"], "caption": point["caption"],
                  "survived": after.ok}
        if after.ok:
            result["after"] = after["rect"]
            result["moved"] = (after["rect"]["left"], after["rect"]["top"]) != (point["rect"]["left"],
                                                                               point["rect"]["top"])
        return result

    def close(self, kill: bool = False) -> None:
        if self.proc.poll() is None and not kill:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
                self.proc.stdin.close()
                self.proc.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                kill = True
        if kill and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=30)
        self._stderr.close()

    def __enter__(self) -> "DriverSession":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


# -------------------------------------------------------------- session ----

class WineProcess:
    """A Windows program started with ``wine``: the Popen object, its log
    (Wine's and the program's stderr and stdout) and its exit code."""

    def __init__(self, popen: subprocess.Popen, log: Path, exe: Path):
        self.popen = popen
        self.log = log
        self.exe = exe

    @property
    def pid(self) -> int:
        return self.popen.pid

    @property
    def returncode(self):
        return self.popen.poll()

    def running(self) -> bool:
        return self.popen.poll() is None

    def kill(self) -> None:
        end_process(self.popen)

    def log_text(self) -> str:
        try:
            return self.log.read_text("utf-8", "replace")
        except OSError:
            return ""


class WineSession:
    """The prefix, the display and the Wine server of one test run."""

    _instance: "WineSession | None" = None

    def __init__(self, root: Path, display: str, xvfb_pid: int | None, owner: bool):
        self.root = root
        self.prefix = root / "prefix"
        self.logs = root / "logs"
        self.display = display
        self.xvfb_pid = xvfb_pid
        self.owner = owner  # this process created it and tears it down
        self._tracked: list[tuple[subprocess.Popen, Path]] = []
        self._log_counter = 0

    # ---- lifetime

    @classmethod
    def get(cls) -> "WineSession":
        """The session of this test run: the one named by QVA_WINE_SESSION,
        else a new one that ends with this Python process."""
        if cls._instance is None:
            attached = os.environ.get(SESSION_ENV)
            if attached:
                cls._instance = cls.attach(Path(attached))
            else:
                cls._instance = cls.create()
                atexit.register(cls._instance.teardown)
        return cls._instance

    @classmethod
    def attach(cls, root: Path) -> "WineSession":
        info = json.loads((root / SESSION_FILE).read_text())
        return cls(root, info["display"], info.get("xvfb_pid"), owner=False)

    @classmethod
    def create(cls, root: Path | None = None) -> "WineSession":
        check_machine()
        if root is None:
            BUILD.mkdir(exist_ok=True)
            root = Path(tempfile.mkdtemp(prefix="wine-session-", dir=str(BUILD)))
        root.mkdir(parents=True, exist_ok=True)
        (root / "logs").mkdir(exist_ok=True)
        for attempt in (1, 2):
            display, xvfb_pid = cls._start_xvfb(root)
            session = cls(root, display, xvfb_pid, owner=True)
            try:
                session._boot()
                break
            except WineUnavailable:
                # Under qemu a boot now and then loses Wine's desktop process;
                # a second boot in a fresh prefix is the cure.
                session._stop_processes()
                shutil.rmtree(session.prefix, ignore_errors=True)
                if attempt == 2:
                    shutil.rmtree(root, ignore_errors=True)
                    raise
            except BaseException:
                session.teardown()
                raise
        (root / SESSION_FILE).write_text(json.dumps({"display": display, "xvfb_pid": xvfb_pid}))
        return session

    @staticmethod
    def _start_xvfb(root: Path) -> tuple[str, int]:
        """A private X display. Numbers from 90 up, so that the usual :0 and
        :1 stay free for others; a number whose socket or lock exists is
        taken, and one that Xvfb refuses is skipped."""
        log_path = root / "logs" / "xvfb.log"
        for number in range(90, 200):
            if Path(f"/tmp/.X11-unix/X{number}").exists() or Path(f"/tmp/.X{number}-lock").exists():
                continue
            read_fd, write_fd = os.pipe()
            with open(log_path, "ab") as log:
                proc = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_fd), "-screen", "0", SCREEN,
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,), stdout=log,
                                        stderr=log, start_new_session=True)
            os.close(write_fd)
            answer = b""
            with os.fdopen(read_fd, "rb") as r:
                while not answer.endswith(b"\n"):
                    chunk = r.read(1)  # ends at EOF when Xvfb gives up
                    if not chunk:
                        break
                    answer += chunk
            if answer.strip() == str(number).encode():
                return f":{number}", proc.pid
            proc.kill()
            proc.wait()
        raise WineUnavailable(f"Xvfb did not start on any display from :90 to :199 (see {log_path}). {SETUP_HINT}")

    def env(self) -> dict:
        e = dict(os.environ)
        for key in ("WINELOADER", "WINESERVER", "WINEDLLPATH"):
            e.pop(key, None)
        e.update({
            "WINEPREFIX": str(self.prefix),
            "WINEARCH": "win32",
            "WINEDEBUG": os.environ.get("QVA_WINEDEBUG", "-all"),
            # No Mono or Gecko: nothing asks to download them, and the boot
            # stays short.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "DISPLAY": self.display,
            "LC_ALL": WINE_LOCALE,
        })
        return e

    def _wine(self, *args, timeout: float = 300, log_name: str = "wine") -> int:
        log = self.new_log(log_name)
        with open(log, "wb") as out:
            return subprocess.run(list(args), env=self.env(), stdout=out, stderr=out, timeout=timeout,
                                  cwd=str(self.root)).returncode

    def _boot(self) -> None:
        t0 = time.monotonic()
        self.prefix.mkdir(parents=True, exist_ok=True)
        # One server for the whole run, started first and kept up: it keeps
        # Wine's services running between two programs (otherwise each
        # program start pays for starting them), and wineboot uses it too.
        self._wine("wineserver", "-p", log_name="wineserver")
        self._wine("wineboot", "-i", log_name="wineboot")
        self._start_keeper()
        deadline = time.monotonic() + 30
        while not self.desktop_alive() and time.monotonic() < deadline:
            time.sleep(0.5)
        if not self.desktop_alive():
            raise WineUnavailable(f"Wine's desktop process (explorer.exe) did not stay up (logs: {self.logs})")
        # Wine draws the frames and captions itself (there is no window
        # manager on the Xvfb display), so windows look and move as on
        # Windows; a crashing helper does not start a debugger that waits.
        reg = self.root / "session.reg"
        reg.write_text("REGEDIT4\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"
                       "\"Decorated\"=\"N\"\r\n\"Managed\"=\"N\"\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"
                       "\"ShowCrashDialog\"=dword:00000000\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug]\r\n"
                       "\"Auto\"=\"0\"\r\n\"Debugger\"=\"\"\r\n\r\n", encoding="ascii")
        self._wine("wine", "regedit", "/S", self.windows_path(reg), log_name="regedit")
        self._wine("wine", "cmd", "/c", "exit", log_name="warmup")
        self.boot_seconds = time.monotonic() - t0
        if not (self.prefix / "drive_c" / "windows" / "system32").is_dir():
            raise WineUnavailable(f"wineboot did not create the prefix (see {self.logs}). {SETUP_HINT}")

    def desktop_alive(self) -> bool:
        """Whether Wine's desktop process of this prefix runs."""
        for pid in self._prefix_pids():
            try:
                if b"explorer.exe" in Path(f"/proc/{pid}/cmdline").read_bytes():
                    return True
            except OSError:
                continue
        return False

    def _start_keeper(self) -> None:
        """A Windows process that idles for the whole session. Wine closes a
        desktop that no process uses, and its desktop process (explorer) with
        it; restarting that later is not reliable under qemu, and a desktop
        left without it makes Wine's move loop die of an X error. So one user
        of the desktop stays from the boot to the end."""
        script = self.root / "keeper.txt"
        script.write_text("list-windows all\nsleep 2147483647\n", encoding="utf-8")
        log = self.logs / "keeper.log"
        with open(log, "wb") as out:
            proc = subprocess.Popen(["wine", str(find_tool("wdriver.exe")), self.windows_path(script)],
                                    env=self.env(), stdout=out, stderr=out, stdin=subprocess.DEVNULL,
                                    cwd=str(self.root), start_new_session=True)
        self.keeper_pid = proc.pid

    def _prefix_pids(self) -> list[int]:
        """Every Linux process of this prefix (Wine's server, its services,
        the programs), found by the WINEPREFIX in its environment."""
        mark = f"WINEPREFIX={self.prefix}".encode()
        pids = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or int(pid) == os.getpid():
                continue
            try:
                if mark in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0"):
                    pids.append(int(pid))
            except OSError:
                continue
        return pids

    def _stop_processes(self) -> None:
        try:
            self._wine("wineserver", "-k", timeout=60, log_name="wineserver-kill")
        except (subprocess.TimeoutExpired, OSError):
            pass
        # A server that does not go (a program hanging under qemu can keep
        # it) is ended by force: once the prefix is deleted nothing could
        # reach it any more.
        deadline = time.monotonic() + 20
        while self._prefix_pids() and time.monotonic() < deadline:
            time.sleep(0.5)
        for pid in self._prefix_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.xvfb_pid:
            try:
                os.kill(self.xvfb_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    def teardown(self) -> None:
        for popen, _ in self._tracked:
            if popen.poll() is None:
                popen.kill()
        if self.owner:
            self._stop_processes()
            if not os.environ.get("QVA_KEEP_WINE_SESSION"):
                shutil.rmtree(self.root, ignore_errors=True)
        if WineSession._instance is self:
            WineSession._instance = None

    # ---- paths

    def drive_c(self) -> Path:
        return self.prefix / "drive_c"

    def windows_path(self, linux_path) -> str:
        """The path under which Windows programs in the prefix see a file:
        C:\\... inside drive_c, Z:\\... (the whole Linux tree) elsewhere."""
        p = Path(os.path.abspath(linux_path))
        try:
            rel = p.relative_to(self.drive_c())
        except ValueError:
            return "Z:" + str(p).replace("/", "\\")
        return "C:\\" + "\\".join(rel.parts)

    def linux_path(self, windows_path: str) -> Path:
        """The Linux file behind a Windows path of drive C: or Z:. Windows
        names ignore case, so each part is matched without it when the exact
        spelling does not exist."""
        w = windows_path.replace("/", "\\")
        if len(w) < 2 or w[1] != ":":
            raise ValueError(f"not an absolute Windows path: {windows_path!r}")
        drive = w[0].lower()
        base = {"c": self.drive_c(), "z": Path("/")}.get(drive)
        if base is None:
            raise ValueError(f"drive {w[0]}: is not mapped in the test prefix")
        path = base
        for part in [p for p in w[2:].split("\\") if p]:
            exact = path / part
            if not exact.exists() and path.is_dir():
                match = next((c for c in path.iterdir() if c.name.lower() == part.lower()), None)
                exact = match or exact
            path = exact
        return path

    def system_dir_linux(self) -> Path:
        """C:\\windows\\system32 of the (32-bit) prefix."""
        return self.drive_c() / "windows" / "system32"

    def workdir(self, name: str) -> Path:
        """A fresh, empty directory on drive C: for one test."""
        safe = "".join(c if c.isalnum() or c in "-_." else "_" for c in name)[-120:]
        d = self.drive_c() / "qva-e2e" / safe
        shutil.rmtree(d, ignore_errors=True)
        d.mkdir(parents=True)
        return d

    # ---- programs

    def new_log(self, name: str) -> Path:
        self._log_counter += 1
        self.logs.mkdir(parents=True, exist_ok=True)
        safe = "".join(c if c.isalnum() or c in "-_." else "_" for c in name)[:60]
        return self.logs / f"{os.getpid()}-{self._log_counter:04d}-{safe}.log"

    def _track(self, popen: subprocess.Popen, log: Path) -> None:
        self._tracked.append((popen, log))

    def spawn(self, exe, cwd=None, args: Sequence[str] = ()) -> WineProcess:
        """Starts a Windows program in the background (``wine exe``). It runs
        with its own directory as working directory unless `cwd` is given;
        its output and Wine's go to its log."""
        exe = Path(exe)
        log = self.new_log(exe.name)
        cwd = Path(cwd) if cwd else exe.parent
        out = open(log, "wb")
        popen = subprocess.Popen(["wine", self.windows_path(exe), *args], env=self.env(), stdout=out,
                                 stderr=out, stdin=subprocess.DEVNULL, cwd=str(cwd))
        out.close()
        self._track(popen, log)
        return WineProcess(popen, log, exe)

    def wait_exit(self, proc: WineProcess, timeout: float = 30.0) -> int:
        """The program's exit code; TimeoutError if it still runs."""
        try:
            return proc.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{proc.exe.name} still runs after {timeout} s") from None

    def kill_all(self) -> None:
        """Ends every program started through this session that still runs."""
        for popen, _ in self._tracked:
            end_process(popen)

    def driver(self, commands: Iterable, timeout: float = 120.0) -> list[Result]:
        """Runs a script of driver commands and returns one result per
        command. Each command is a string or a list (name, *arguments). The
        output goes to a file, not a pipe: a program that the script starts
        may hold on to inherited handles after the driver has ended."""
        exe = find_tool("wdriver.exe")
        lines = [command_line(c) for c in commands]
        script = self.new_log("driver-script").with_suffix(".txt")
        script.write_text("\n".join(lines) + "\n", encoding="utf-8")
        out_path = script.with_suffix(".out")
        log = self.new_log("driver")
        with open(out_path, "wb") as out, open(log, "wb") as err:
            popen = subprocess.Popen(["wine", str(exe), self.windows_path(script)], env=self.env(), stdout=out,
                                     stderr=err, stdin=subprocess.DEVNULL, cwd=str(self.root))
            self._track(popen, log)
            try:
                popen.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                popen.kill()
                popen.wait(timeout=30)
                raise DriverTimeout(f"driver script did not finish within {timeout} s: {script}") from None
        return _parse_lines(out_path.read_text("utf-8", "replace"))

    def driver_session(self, log_name: str = "driver") -> DriverSession:
        """A driver that answers command by command (see DriverSession)."""
        return DriverSession(self, log_name)

    def screenshot(self, png_path, crop: tuple[int, int, int, int] | None = None) -> Path:
        """The whole screen (or the crop x, y, width, height) as PNG."""
        png_path = Path(png_path)
        png_path.parent.mkdir(parents=True, exist_ok=True)
        cmd = ["import", "-display", self.display, "-window", "root"]
        if crop:
            x, y, w, h = crop
            cmd += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        subprocess.run(cmd + [str(png_path)], check=True, timeout=60, capture_output=True)
        return png_path

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        """The colour of one screen pixel."""
        out = subprocess.run(["import", "-display", self.display, "-window", "root", "-crop", f"1x1+{x}+{y}",
                              "-depth", "8", "rgb:-"], check=True, timeout=60, capture_output=True).stdout
        return out[0], out[1], out[2]

    def logs_since(self, mark: int) -> list[Path]:
        return [log for _, log in self._tracked[mark:]]


# ------------------------------------------------------------- unittest ----

class WineTestCase(unittest.TestCase):
    """Base class for the Windows tests. Each test gets the session, a fresh
    work directory on C:, and on failure keeps the logs of the programs it
    started and a screenshot under build/e2e-artifacts/<test>/. Programs a
    test leaves running are ended after it, so no window of one test is seen
    by the next."""

    session: WineSession

    @classmethod
    def setUpClass(cls) -> None:
        try:
            cls.session = WineSession.get()
        except WineUnavailable as e:
            raise unittest.SkipTest(str(e)) if os.environ.get("QVA_SKIP_WITHOUT_WINE") else e

    def setUp(self) -> None:
        self._track_mark = len(self.session._tracked)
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
        for popen, _ in self.session._tracked[self._track_mark:]:
            end_process(popen)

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
        for log in self.session.logs_since(self._track_mark):
            if log.exists():
                shutil.copy(log, d / log.name)

    # ---- helpers for tests

    def driver(self, commands: Iterable, timeout: float = 120.0) -> list[Result]:
        return self.session.driver(commands, timeout)

    def assertOk(self, result: Result, msg: str = "") -> Result:
        if not result.ok:
            self.fail(f"{msg + ': ' if msg else ''}driver answered {result}")
        return result

    def assertNoWindows(self, pid: int | None = None) -> None:
        """No visible top-level window at all (or none of one process)."""
        r = self.session.driver([["list-windows"] + ([pid] if pid else [])])[0]
        self.assertOk(r)
        self.assertEqual(r["windows"], [], f"unexpected windows: {r}")


# ----------------------------------------------------------------- main ----

def main(argv: list[str]) -> int:
    cmd = argv[1] if len(argv) > 1 else ""
    if cmd == "check":
        try:
            check_machine()
        except WineUnavailable as e:
            print(f"harness: {e}", file=sys.stderr)
            return 1
        print("harness: 32-bit Wine runs on this machine")
        return 0
    if cmd == "start":
        root = Path(argv[2]) if len(argv) > 2 else None
        try:
            session = WineSession.create(root)
        except WineUnavailable as e:
            print(f"harness: {e}", file=sys.stderr)
            return 1
        print(f"harness: session ready in {session.boot_seconds:.0f} s, display {session.display}",
              file=sys.stderr)
        print(session.root)
        return 0
    if cmd == "stop":
        root = Path(argv[2]) if len(argv) > 2 else Path(os.environ.get(SESSION_ENV, ""))
        if not (root / SESSION_FILE).exists():
            print(f"harness: no session in {root}", file=sys.stderr)
            return 1
        session = WineSession.attach(root)
        session.owner = True
        session.teardown()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
