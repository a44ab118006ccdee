"""One Wine session: a private X display, a Wine prefix and Wine's server.

Every user of Wine in this repository gets its session here: the test runner,
the end-to-end tests, the demo, the screenshot script and the benchmarks (the
shell scripts through scripts/wine-session.sh, which runs harness.py).

A prefix is booted once per machine into a template (see PrefixTemplate) and
each session starts from a fresh copy of it, so a session start costs a copy,
Wine's server and its desktop, not a boot. Every Wine process started here
has a time limit; a boot whose server goes away is ended and tried again.

Under qemu-user the emulator now and then kills a Wine process. The session
can tell when that has hit its own machinery (the server, the desktop
process, the X display, a process of the test bench) and can be restarted in
place; see emulator_trouble() and restart().
"""

from __future__ import annotations

import atexit
import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Sequence

REPO = Path(__file__).resolve().parents[2]
BUILD = REPO / "build"
DIST = REPO / "dist"

SESSION_ENV = "QVA_WINE_SESSION"
SESSION_FILE = "session.json"

# The kind of Windows a prefix gives: "win32", a 32-bit Windows, or "win64",
# a 64-bit Windows in which our 32-bit programs run under WoW64, as on most
# users' machines. Each kind has a template of its own. QVA_PREFIX_KIND sets
# the kind of a new session.
KINDS = ("win32", "win64")
DEFAULT_KIND = "win32"
KIND_ENV = "QVA_PREFIX_KIND"


def default_kind() -> str:
    kind = os.environ.get(KIND_ENV) or DEFAULT_KIND
    if kind not in KINDS:
        raise ValueError(f"{KIND_ENV}={kind!r}: the prefix kinds are {', '.join(KINDS)}")
    return kind

# The product speaks German; its message boxes and the ANSI code page (1252)
# follow the locale Wine takes from LC_ALL. Wine maps the name itself, so no
# Linux locale needs to be installed. Changing it between two runs on one
# prefix makes Wine rebuild its locale settings, so it is part of the
# template's key.
WINE_LOCALE = os.environ.get("QVA_WINE_LOCALE", "de_DE.UTF-8")
SCREEN = os.environ.get("QVA_XVFB_SCREEN", "1024x768x24")
# No Mono or Gecko: nothing asks to download them, and the boot stays short.
DLL_OVERRIDES = "mscoree,mshtml="

# Time limits (seconds). Through qemu and under load a boot takes half a
# minute to a few minutes, a session start from the template ten to thirty
# seconds.
BOOT_TIMEOUT = float(os.environ.get("QVA_WINEBOOT_TIMEOUT", "420"))
SERVER_GONE_GRACE = 20.0
STEP_TIMEOUT = 120.0
DESKTOP_TIMEOUT = 60.0
BOOT_ATTEMPTS = 3
START_ATTEMPTS = 3

# Wine draws the frames and captions itself (there is no window manager on
# the Xvfb display), so windows look and move as on Windows; a crashing
# program does not start a debugger that waits.
SESSION_REGISTRY = ("REGEDIT4\r\n\r\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"
                    "\"Decorated\"=\"N\"\r\n\"Managed\"=\"N\"\r\n\r\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"
                    "\"ShowCrashDialog\"=dword:00000000\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug]\r\n"
                    "\"Auto\"=\"0\"\r\n\"Debugger\"=\"\"\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\RpcSs]\r\n"
                    "\"Start\"=dword:00000002\r\n\r\n")
# Wine's own Tahoma (package fonts-wine) looks like the real one; without it
# Wine substitutes DejaVu Sans, whose wider letters wrap texts differently.
# Marlett draws the caption buttons.
PREFIX_FONTS = ("tahoma.ttf", "tahomabd.ttf", "marlett.ttf")
WINE_FONTS = Path("/usr/share/wine/fonts")
# Raised when the way a template is made changes, so that old ones go.
TEMPLATE_FORMAT = 2

SETUP_HINT = "Run scripts/setup-machine.sh (as root) to install Wine and register qemu-i386 for 32-bit programs."
WINE32_LOADER = Path("/usr/lib/wine/wine")
# Debian puts the 64-bit loader beside the 32-bit one and not on the PATH.
# It makes and boots a 64-bit prefix; programs in it start with plain
# "wine", which hands a 64-bit program on to it.
WINE64_LOADER = Path("/usr/lib/wine/wine64")


class WineUnavailable(RuntimeError):
    """This machine cannot run the Windows tests, or a session could not be
    started."""


def log(message: str) -> None:
    print(f"wine-session: {message}", file=sys.stderr, flush=True)


# --------------------------------------------------------------- machine ----

def check_machine(kind: str = "win32") -> None:
    """Raises WineUnavailable, with the way to fix it, when 32-bit Wine
    (and for a 64-bit prefix, 64-bit Wine as well) cannot run here."""
    missing = [tool for tool in ("wine", "wineserver", "wineboot", "Xvfb", "import", "xdotool")
               if not shutil.which(tool)]
    if missing:
        raise WineUnavailable(f"missing programs: {', '.join(missing)}. {SETUP_HINT}")
    if kind == "win64" and not WINE64_LOADER.exists():
        raise WineUnavailable(f"64-bit Wine (wine64, {WINE64_LOADER}) is not installed. {SETUP_HINT}")
    loader = WINE32_LOADER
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


def wine_version() -> str:
    return subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=60).stdout.strip()


def tool_dir() -> Path:
    """The build of tests/wdriver to use: QVA_WDRIVER_DIR if set, else the
    win32 preset's, else a standalone build in build/wdriver. The driver,
    its hook DLL and the test program always come from one directory."""
    candidates = []
    if os.environ.get("QVA_WDRIVER_DIR"):
        candidates.append(Path(os.environ["QVA_WDRIVER_DIR"]))
    candidates += [BUILD / "win32" / "tests" / "wdriver", BUILD / "wdriver"]
    for c in candidates:
        if (c / "wdriver.exe").exists() and (c / "wdhook.dll").exists():
            return c
    raise FileNotFoundError(f"wdriver.exe and wdhook.dll not found in {', '.join(map(str, candidates))}; "
                            f"build them: cmake --preset win32 && cmake --build --preset win32 --target wdriver")


def find_tool(name: str) -> Path:
    """A program of the driver's build (wdriver.exe, wdtestapp.exe)."""
    path = tool_dir() / name
    if not path.exists():
        raise FileNotFoundError(f"{path} is missing; rebuild tests/wdriver")
    return path


# ------------------------------------------------------------- processes ----

def prefix_processes(prefix: Path) -> list[tuple[int, str]]:
    """(pid, name) of every Linux process of a prefix (Wine's server, its
    services, the programs), found by the WINEPREFIX in its environment.
    Other prefixes on this machine, other users' included, are never
    touched."""
    mark = f"WINEPREFIX={prefix}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            if mark in Path(f"/proc/{entry}/environ").read_bytes().split(b"\0"):
                found.append((int(entry), Path(f"/proc/{entry}/comm").read_text().strip()))
        except OSError:
            continue
    return found


def is_server(name: str) -> bool:
    return name.startswith("wineserver")


def alive(pid: int | None) -> bool:
    """Whether a process runs (a zombie counts as ended)."""
    if not pid:
        return False
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def end_process(popen: subprocess.Popen) -> None:
    """Kills a program that still runs and waits briefly for it to go."""
    if popen.poll() is None:
        popen.kill()
        try:
            popen.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass


def wine_env(prefix: Path, display: str, kind: str) -> dict:
    e = dict(os.environ)
    for key in ("WINELOADER", "WINESERVER", "WINEDLLPATH"):
        e.pop(key, None)
    e.update({
        "WINEPREFIX": str(prefix),
        "WINEARCH": kind,
        "WINEDEBUG": os.environ.get("QVA_WINEDEBUG", "-all"),
        "WINEDLLOVERRIDES": DLL_OVERRIDES,
        "DISPLAY": display,
        "LC_ALL": WINE_LOCALE,
    })
    return e


def stop_prefix(prefix: Path, env: dict, log_path: Path) -> None:
    """Ends every process of a prefix: politely through its server, then by
    force (a program hanging under qemu can keep the server up, and once the
    prefix is gone nothing could reach it any more)."""
    if prefix_processes(prefix):
        try:
            with open(log_path, "ab") as out:
                subprocess.run(["wineserver", "-k"], env=env, stdout=out, stderr=out, timeout=60)
        except (subprocess.TimeoutExpired, OSError):
            pass
    deadline = time.monotonic() + 20
    while prefix_processes(prefix) and time.monotonic() < deadline:
        time.sleep(0.5)
    for pid, _ in prefix_processes(prefix):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class BootFailed(RuntimeError):
    """One attempt to boot a prefix or start a session failed; the next
    attempt starts over."""


def run_watched(args: Sequence[str], env: dict, log_path: Path, timeout: float, prefix: Path,
                cwd: Path) -> int:
    """Runs one Wine command of a boot to its end and returns its exit code.
    Raises BootFailed when it overruns its time limit, or when the prefix's
    server goes away under it: qemu now and then kills the server, and a
    wineboot left without one waits for ever."""
    with open(log_path, "ab") as out:
        popen = subprocess.Popen(list(args), env=env, stdout=out, stderr=out, stdin=subprocess.DEVNULL,
                                 cwd=str(cwd))
    started = time.monotonic()
    server_last_seen = started
    while popen.poll() is None:
        now = time.monotonic()
        if any(is_server(name) for _, name in prefix_processes(prefix)):
            server_last_seen = now
        problem = None
        if now - started > timeout:
            problem = f"{args[0]} did not finish within {timeout:.0f} s"
        elif now - server_last_seen > SERVER_GONE_GRACE:
            problem = f"Wine's server went away while {args[0]} ran"
        if problem:
            end_process(popen)
            raise BootFailed(f"{problem} (log: {log_path})")
        time.sleep(0.5)
    return popen.returncode


# ----------------------------------------------------------------- Xvfb ----

def start_xvfb(log_path: Path) -> tuple[str, int]:
    """A private X display. Numbers from 90 up, so that the usual :0 and :1
    stay free for others; a number whose socket or lock exists is taken, and
    one that Xvfb refuses is skipped."""
    for number in range(90, 200):
        if Path(f"/tmp/.X11-unix/X{number}").exists() or Path(f"/tmp/.X{number}-lock").exists():
            continue
        read_fd, write_fd = os.pipe()
        with open(log_path, "ab") as out:
            proc = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_fd), "-screen", "0", SCREEN,
                                     "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,), stdout=out,
                                    stderr=out, start_new_session=True)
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


def stop_xvfb(pid: int | None) -> None:
    if pid and alive(pid):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


# -------------------------------------------------------------- template ----

def cache_dir() -> Path:
    """Where the prefix template lives: outside build/, so that a clean
    build keeps it (QVA_WINE_CACHE overrides)."""
    if os.environ.get("QVA_WINE_CACHE"):
        return Path(os.environ["QVA_WINE_CACHE"])
    base = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache")
    return base / "quarvel-wine"


class PrefixTemplate:
    """A prefix booted once per machine, copied for every session.

    Its key covers what shapes a prefix: the Wine version and its setup file,
    the fonts Wine ships, the locale, the DLL overrides and the registry
    settings of the sessions. A template of another key is stale and goes.
    Making one is locked, so that two runs at the same time make it once; it
    is made in a scratch folder and renamed into place when complete, so a
    half-made template is never copied."""

    def __init__(self, kind: str, root: Path | None = None):
        self.kind = kind
        self.root = root or cache_dir()
        self.key = self._key(kind)
        self.path = self.root / f"template-{kind}-{self.key}"
        self.prefix = self.path / "prefix"
        self.created_seconds: float | None = None  # set when this process made it

    @staticmethod
    def _key(kind: str) -> str:
        fonts = sorted(f"{f.name}:{f.stat().st_size}" for f in WINE_FONTS.iterdir()) if WINE_FONTS.is_dir() else []
        inf = Path("/usr/share/wine/wine.inf")
        inputs = {"format": TEMPLATE_FORMAT, "kind": kind, "wine": wine_version(),
                  "wine.inf": inf.stat().st_mtime_ns if inf.exists() else None, "fonts": fonts,
                  "locale": WINE_LOCALE, "overrides": DLL_OVERRIDES, "registry": SESSION_REGISTRY}
        return hashlib.sha256(json.dumps(inputs, sort_keys=True).encode()).hexdigest()[:16]

    def ready(self) -> bool:
        return (self.path / "template.json").exists()

    def ensure(self) -> None:
        """Makes the template unless a complete one of this key exists."""
        if self.ready():
            return
        self.root.mkdir(parents=True, exist_ok=True)
        with open(self.root / "template.lock", "w") as lock:
            deadline = time.monotonic() + BOOT_ATTEMPTS * BOOT_TIMEOUT + 300
            while True:
                try:
                    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    break
                except BlockingIOError:
                    if time.monotonic() > deadline:
                        raise WineUnavailable(f"another run has been making the prefix template in {self.root} "
                                              f"for too long") from None
                    time.sleep(2)
            if not self.ready():  # the other run may have made it meanwhile
                self._remove_stale()
                self._make()

    def discard(self) -> None:
        """Removes this template, for a template that sessions fail to start
        from."""
        self._remove(self.path)

    def copy_to(self, prefix: Path) -> None:
        shutil.rmtree(prefix, ignore_errors=True)
        prefix.parent.mkdir(parents=True, exist_ok=True)
        copied = subprocess.run(["cp", "-a", str(self.prefix), str(prefix)], capture_output=True, text=True,
                                timeout=STEP_TIMEOUT)
        if copied.returncode != 0:
            raise BootFailed(f"copying the prefix template failed: {copied.stderr.strip()[:300]}")

    def _remove_stale(self) -> None:
        # Templates of this kind with another key, and those made before
        # there were kinds; the other kind's template stays.
        others = tuple(f"template-{k}-" for k in KINDS if k != self.kind)
        for old in self.root.glob("template-*"):
            if old != self.path and not old.name.startswith(others):
                self._remove(old)
        for scratch in self.root.glob("making-*"):
            self._remove(scratch)

    @staticmethod
    def _remove(path: Path) -> None:
        # Renamed first, so that no copy starts from a half-removed template.
        if not path.exists():
            return
        gone = path.with_name(f"removing-{path.name}-{os.getpid()}")
        try:
            path.rename(gone)
        except OSError:
            return
        shutil.rmtree(gone, ignore_errors=True)

    def _make(self) -> None:
        t0 = time.monotonic()
        errors = []
        for attempt in range(1, BOOT_ATTEMPTS + 1):
            scratch = Path(tempfile.mkdtemp(prefix="making-", dir=str(self.root)))
            log(f"booting the {self.kind} Wine prefix template (once per machine; a minute or more under qemu), "
                f"attempt {attempt} of {BOOT_ATTEMPTS}")
            try:
                self._boot(scratch)
            except (BootFailed, WineUnavailable, subprocess.TimeoutExpired, OSError) as e:
                errors.append(str(e))
                log(f"attempt {attempt} failed: {e}")
                self._remove(scratch)
                continue
            scratch.rename(self.path)
            self.created_seconds = time.monotonic() - t0
            log(f"prefix template ready in {self.created_seconds:.0f} s: {self.path}")
            return
        raise WineUnavailable(f"could not boot a Wine prefix in {BOOT_ATTEMPTS} attempts: {'; '.join(errors)}")

    def _boot(self, scratch: Path) -> None:
        prefix = scratch / "prefix"
        logs = scratch / "logs"
        logs.mkdir()
        display, xvfb_pid = start_xvfb(logs / "xvfb.log")
        env = wine_env(prefix, display, self.kind)
        # The 32-bit loader refuses to make a 64-bit prefix.
        loaders = [str(WINE64_LOADER), "wine"] if self.kind == "win64" else ["wine"]
        try:
            rc = run_watched([loaders[0], "wineboot", "-i"], env, logs / "wineboot.log", BOOT_TIMEOUT, prefix,
                             scratch)
            if rc != 0:
                raise BootFailed(f"wineboot -i ended with {rc} (log: {logs / 'wineboot.log'})")
            for font in PREFIX_FONTS:
                if (WINE_FONTS / font).exists():
                    shutil.copy(WINE_FONTS / font, prefix / "drive_c" / "windows" / "Fonts" / font)
            reg = scratch / "session.reg"
            reg.write_text(SESSION_REGISTRY, encoding="ascii")
            # In a 64-bit prefix each loader's regedit writes its own view of
            # HKLM\Software: the crash settings must reach both.
            for loader in loaders:
                rc = run_watched([loader, "regedit", "/S", "Z:" + str(reg).replace("/", "\\")], env,
                                 logs / "regedit.log", STEP_TIMEOUT, prefix, scratch)
                if rc != 0:
                    raise BootFailed(f"regedit ended with {rc} (log: {logs / 'regedit.log'})")
            # The server writes the registry to disk when it ends.
            with open(logs / "wineserver.log", "ab") as out:
                subprocess.run(["wineserver", "-w"], env=env, stdout=out, stderr=out, timeout=STEP_TIMEOUT)
        finally:
            stop_prefix(prefix, env, logs / "wineserver.log")
            stop_xvfb(xvfb_pid)
        self._check(prefix, self.kind)
        (scratch / "template.json").write_text(json.dumps({"key": self.key, "kind": self.kind,
                                                           "wine": wine_version(),
                                                           "locale": WINE_LOCALE,
                                                           "made": time.strftime("%Y-%m-%d %H:%M:%S")}))

    @staticmethod
    def _check(prefix: Path, kind: str) -> None:
        needs = ["system.reg", "user.reg", "drive_c/windows/system32/kernel32.dll"]
        if kind == "win64":
            needs.append("drive_c/windows/syswow64/kernel32.dll")
        for needed in needs:
            if not (prefix / needed).exists():
                raise BootFailed(f"the booted prefix lacks {needed}")
        rpcss = re.search(r'^\[System\\\\CurrentControlSet\\\\Services\\\\RpcSs\][^\[]*"Start"=dword:00000002',
                          (prefix / "system.reg").read_text("utf-8", "replace"), re.M)
        if '"Decorated"="N"' not in (prefix / "user.reg").read_text("utf-8", "replace") or not rpcss:
            raise BootFailed("the session's registry settings did not reach the prefix")


# --------------------------------------------------------------- session ----

BENCH = "bench"      # a process of the test bench (the driver, the keeper)
# With wine64 installed, Wine's server runs as wineserver64 for every prefix.
MACHINERY_NAMES = {"wineserver32": "Wine's server", "wineserver64": "Wine's server", "wineserver": "Wine's server",
                   "explorer.exe": "Wine's desktop process", "services.exe": "Wine's service manager",
                   "rpcss.exe": "Wine's COM service", "wdriver.exe": "the session's keeper process"}
PROGRAM = "program"  # a program under test


@dataclass
class Tracked:
    """A process started through the session, and how it ended."""
    popen: subprocess.Popen
    log: Path
    role: str
    name: str
    ended_by_bench: bool = False


class WineProcess:
    """A Windows program started with ``wine``: the Popen object, its log
    (Wine's and the program's stderr and stdout) and its exit code."""

    def __init__(self, tracked: Tracked, exe: Path):
        self._tracked = tracked
        self.popen = tracked.popen
        self.log = tracked.log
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
        if self.running():
            self._tracked.ended_by_bench = True
        end_process(self.popen)

    def log_text(self) -> str:
        try:
            return self.log.read_text("utf-8", "replace")
        except OSError:
            return ""


class WineSession:
    """The prefix, the display and the Wine server of one run."""

    _instance: "WineSession | None" = None

    def __init__(self, root: Path, display: str, xvfb_pid: int | None, owner: bool, kind: str = DEFAULT_KIND):
        self.root = root
        self.kind = kind
        self.prefix = root / "prefix"
        self.logs = root / "logs"
        self.display = display
        self.xvfb_pid = xvfb_pid  # None on a display that is not the session's own
        # The Wine processes that make the session (server, services,
        # desktop, keeper) by pid, as they were when it had started. Wine
        # starts a missing server or desktop again on demand, so one that
        # died shows as a pid that has gone.
        self.machinery: dict[int, str] = {}
        self.owner = owner  # this process created it and tears it down
        self.start_seconds: float | None = None
        self.template_seconds: float | None = None
        self._tracked: list[Tracked] = []
        self._log_counter = 0

    # ---- lifetime

    @classmethod
    def get(cls) -> "WineSession":
        """The session of this process: the one named by QVA_WINE_SESSION,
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
        session = cls(root, "", None, owner=False)
        session.reload()
        return session

    @classmethod
    def create(cls, root: Path | None = None, display: str | None = None,
               kind: str | None = None) -> "WineSession":
        """A new session in `root` (a fresh folder in build/ unless given),
        on its own Xvfb unless `display` names one to use, of the prefix kind
        `kind` (default_kind() unless given)."""
        kind = kind or default_kind()
        check_machine(kind)
        if root is None:
            BUILD.mkdir(exist_ok=True)
            root = Path(tempfile.mkdtemp(prefix="wine-session-", dir=str(BUILD)))
        root.mkdir(parents=True, exist_ok=True)
        (root / "logs").mkdir(exist_ok=True)
        session = cls(root, display or "", None, owner=True, kind=kind)
        try:
            if display is None:
                session.display, session.xvfb_pid = start_xvfb(session.logs / "xvfb.log")
            session._start()
        except BaseException:
            session.teardown()
            raise
        return session

    def reload(self) -> None:
        """Takes over a restart that another process made of this session."""
        info = json.loads((self.root / SESSION_FILE).read_text())
        self.display, self.xvfb_pid = info["display"], info.get("xvfb_pid")
        self.kind = info.get("kind", DEFAULT_KIND)
        self.machinery = {int(pid): name for pid, name in info["machinery"].items()}

    def restart(self) -> None:
        """Starts the session again in place after the emulator damaged it:
        every Wine process of the prefix ends, the prefix is copied afresh
        from the template, the X display is started again if it died. The
        session keeps its folder, so other processes attached to it follow
        (reload)."""
        self.kill_all()
        self._tracked.clear()
        stop_prefix(self.prefix, self.env(), self.new_log("wineserver-kill"))
        if self.xvfb_pid is not None and not alive(self.xvfb_pid):
            self.display, self.xvfb_pid = start_xvfb(self.logs / "xvfb.log")
        self._start()

    def _start(self) -> None:
        """Copies the template and starts Wine on it. Under qemu one start
        in five or so loses a Wine service on the way, so there are several
        attempts; when all fail on a template made earlier, the template is
        made again for one more."""
        t0 = time.monotonic()
        template = PrefixTemplate(self.kind)
        template.ensure()
        self.template_seconds = template.created_seconds
        errors = []
        attempts = START_ATTEMPTS
        attempt = 0
        while True:
            attempt += 1
            try:
                template.copy_to(self.prefix)
                self._start_wine()
                break
            except (BootFailed, subprocess.TimeoutExpired, OSError) as e:
                errors.append(str(e))
                log(f"starting Wine in {self.root} failed (attempt {attempt} of {attempts}): {e}")
                stop_prefix(self.prefix, self.env(), self.new_log("wineserver-kill"))
            if attempt == attempts and template.created_seconds is None:
                template.discard()
                template = PrefixTemplate(self.kind)
                template.ensure()
                self.template_seconds = template.created_seconds
                attempts += 1
            elif attempt == attempts:
                raise WineUnavailable(f"could not start Wine in {attempts} attempts: {'; '.join(errors)}")
        self._save()
        self.start_seconds = time.monotonic() - t0

    def _start_wine(self) -> None:
        # One server for the whole run, started first and kept up: it keeps
        # Wine's services running between two programs (otherwise each
        # program start pays for starting them).
        with open(self.new_log("wineserver"), "wb") as out:
            subprocess.run(["wineserver", "-p"], env=self.env(), stdout=out, stderr=out, timeout=STEP_TIMEOUT,
                           cwd=str(self.root))
        # The first program of a session starts Wine's services, Wine's COM
        # service (rpcss) among them (the template makes it start with the
        # others). It must run before the desktop process starts: one that
        # finds it missing starts it from a new thread, and under qemu that
        # thread dies at its first instruction and takes the desktop with it.
        rc = run_watched(["wine", "cmd", "/c", "exit"], self.env(), self.new_log("first"), STEP_TIMEOUT,
                         self.prefix, self.root)
        self._expect_running("services.exe", f"the first program ended with {rc}")
        self._expect_running("rpcss.exe", f"the first program ended with {rc}")
        self._start_keeper()
        deadline = time.monotonic() + DESKTOP_TIMEOUT
        while not (self.desktop_alive() and self._keeper_answered()) and time.monotonic() < deadline:
            time.sleep(0.5)
        self.machinery = {pid: name for pid, name in self.processes()
                          if name in MACHINERY_NAMES and (name != "wdriver.exe" or pid == self._keeper_pid)}
        trouble = self.machinery_trouble()
        if trouble or not self._keeper_answered() or self._keeper_pid not in self.machinery:
            raise BootFailed(trouble or f"the keeper process did not answer (logs: {self.logs})")
        if not any(is_server(name) for name in self.machinery.values()):
            raise BootFailed("Wine's server has gone")
        # The prefix maps C: and Z:, but Wine publishes drives through its
        # mount manager, a service of its own; now and then a start under
        # the emulator comes up without it, and then the system has no
        # drives at all: no folder dialog lists any, and the session is of
        # no use to a test.
        drives = self._keeper_drives() or ""
        if "C" not in drives:
            raise BootFailed(f"Wine's mount manager published no drive C: (drives: {drives or 'none'})")

    def _running(self, name: str) -> bool:
        return any(n == name for _, n in self.processes())

    def _expect_running(self, name: str, how: str) -> None:
        if not self._running(name):
            running = ", ".join(sorted({n for _, n in self.processes()})) or "nothing"
            raise BootFailed(f"{MACHINERY_NAMES[name]} ({name}) did not start ({how}); running: {running}")

    def _start_keeper(self) -> None:
        """A Windows process that idles for the whole session. Wine closes a
        desktop that no process uses, and its desktop process (explorer) with
        it; restarting that later is not reliable under qemu, and a desktop
        left without it makes Wine's move loop die of an X error. So one user
        of the desktop stays from the start to the end."""
        script = self.root / "keeper.txt"
        script.write_text("list-windows all\ndrives\nsleep 2147483647\n", encoding="utf-8")
        self._keeper_log = self.new_log("keeper")
        with open(self._keeper_log, "wb") as out:
            proc = subprocess.Popen(["wine", str(find_tool("wdriver.exe")), self.windows_path(script)],
                                    env=self.env(), stdout=out, stderr=out, stdin=subprocess.DEVNULL,
                                    cwd=str(self.root), start_new_session=True)
        self._keeper_pid = proc.pid

    def _keeper_answered(self) -> bool:
        """Whether the keeper has used the desktop and reported the drives
        (its first two commands answered), so the desktop is up."""
        return self._keeper_drives() is not None

    def _keeper_drives(self) -> str | None:
        """The drive letters the keeper found, or None before it answered."""
        try:
            lines = self._keeper_log.read_text("utf-8", "replace").splitlines()
        except OSError:
            return None
        for line in lines:
            if '"cmd":"drives"' in line:
                try:
                    return json.loads(line).get("drives") or ""
                except ValueError:
                    return ""
        return None

    def _save(self) -> None:
        (self.root / SESSION_FILE).write_text(json.dumps({"display": self.display, "xvfb_pid": self.xvfb_pid,
                                                          "kind": self.kind, "machinery": self.machinery}))

    def teardown(self, keep_files: bool = False) -> None:
        self.kill_all()
        if self.owner:
            if (self.root / SESSION_FILE).exists():
                self.reload()  # another process may have restarted it
            stop_prefix(self.prefix, self.env(), self.logs / "wineserver-stop.log")
            stop_xvfb(self.xvfb_pid)
            if not keep_files and not os.environ.get("QVA_KEEP_WINE_SESSION"):
                shutil.rmtree(self.root, ignore_errors=True)
        if WineSession._instance is self:
            WineSession._instance = None

    # ---- health

    def processes(self) -> list[tuple[int, str]]:
        return prefix_processes(self.prefix)

    def desktop_alive(self) -> bool:
        """Whether Wine's desktop process of this prefix runs."""
        return any(name == "explorer.exe" for _, name in self.processes())

    def machinery_trouble(self) -> str | None:
        """Which part of the session's machinery has gone, or None."""
        if self.xvfb_pid is not None and not alive(self.xvfb_pid):
            return f"the session's X server (display {self.display}) has gone"
        processes = self.processes()
        running = {pid for pid, _ in processes}
        gone = sorted((not is_server(name), name, pid) for pid, name in self.machinery.items() if pid not in running)
        if gone:
            _, name, pid = gone[0]
            return f"{MACHINERY_NAMES[name]} ({name}, pid {pid}) has gone"
        # The desktop process may die before the session has noted it (a
        # start whose desktop never came up, or one lost right after): a
        # session without it is broken whether or not it was noted.
        if not any(name == "explorer.exe" for _, name in processes):
            return f"{MACHINERY_NAMES['explorer.exe']} (explorer.exe) is not running"
        return None

    def emulator_trouble(self, since: int = 0) -> str | None:
        """What the emulator broke of this session's own machinery, or None.
        The programs under test are not looked at: their ends, however
        strange, are the product's. `since` limits the look at the bench's
        own processes to those started from that mark (mark())."""
        trouble = self.machinery_trouble()
        if trouble:
            return trouble
        for t in self._tracked[since:]:
            rc = t.popen.poll()
            if t.role == BENCH and rc is not None and rc < 0 and not t.ended_by_bench:
                return f"{t.name} of the test bench was killed by signal {-rc} (log: {t.log})"
        return None

    # ---- paths

    def env(self) -> dict:
        return wine_env(self.prefix, self.display, self.kind)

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
        """Where the system directory of a 32-bit program lies: the program
        names it C:\\windows\\system32 in either kind, but in a 64-bit
        prefix the system redirects it to syswow64, and system32 holds the
        64-bit libraries."""
        return self.drive_c() / "windows" / ("syswow64" if self.kind == "win64" else "system32")

    def run_wine(self, args: Sequence[str], timeout: float = STEP_TIMEOUT) -> subprocess.CompletedProcess:
        """Runs one of Wine's own programs (reg, winecfg, cmd) to its end:
        a tool of the test bench, not a program under test. Output as text,
        also kept in a log."""
        cmd = ["wine", *args]
        log_path = self.new_log(args[0])
        done = subprocess.run(cmd, env=self.env(), capture_output=True, timeout=timeout, cwd=str(self.root),
                              stdin=subprocess.DEVNULL)
        log_path.write_bytes(done.stdout + done.stderr)
        return subprocess.CompletedProcess(cmd, done.returncode, done.stdout.decode("utf-8", "replace"),
                                           done.stderr.decode("utf-8", "replace"))

    def reg(self, *args: str, view: int | None = None) -> subprocess.CompletedProcess:
        """Runs Wine's reg.exe (the 32-bit one: it sees the registry as our
        programs do); `view` 32 or 64 picks a view of a 64-bit prefix's
        registry instead (/reg:32, /reg:64)."""
        return self.run_wine(["reg", *args] + ([f"/reg:{view}"] if view else []))

    def reg_value(self, key: str, value: str | None = None, view: int | None = None) -> str | None:
        """A registry value as reg.exe shows it (the default value when
        `value` is None), or None when the key or the value is missing."""
        done = self.reg("query", key, *(["/v", value] if value else ["/ve"]), view=view)
        if done.returncode != 0:
            return None
        for line in done.stdout.replace("\r", "").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                return parts[2]
        return None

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

    def track(self, popen: subprocess.Popen, log_path: Path, role: str, name: str) -> Tracked:
        t = Tracked(popen, log_path, role, name)
        self._tracked.append(t)
        return t

    def mark(self) -> int:
        """A mark for tracked_since() and emulator_trouble()."""
        return len(self._tracked)

    def tracked_since(self, mark: int) -> list[Tracked]:
        return self._tracked[mark:]

    def end_tracked(self, t: Tracked) -> None:
        if t.popen.poll() is None:
            t.ended_by_bench = True
        end_process(t.popen)

    def spawn(self, exe, cwd=None, args: Sequence[str] = ()) -> WineProcess:
        """Starts a Windows program under test in the background (``wine
        exe``). It runs with its own directory as working directory unless
        `cwd` is given; its output and Wine's go to its log."""
        exe = Path(exe)
        log_path = self.new_log(exe.name)
        cwd = Path(cwd) if cwd else exe.parent
        with open(log_path, "wb") as out:
            popen = subprocess.Popen(["wine", self.windows_path(exe), *args], env=self.env(), stdout=out,
                                     stderr=out, stdin=subprocess.DEVNULL, cwd=str(cwd))
        return WineProcess(self.track(popen, log_path, PROGRAM, exe.name), exe)

    def wait_exit(self, proc: WineProcess, timeout: float = 30.0) -> int:
        """The program's exit code; TimeoutError if it still runs."""
        try:
            return proc.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{proc.exe.name} still runs after {timeout} s") from None

    def kill_all(self) -> None:
        """Ends every program started through this session that still runs."""
        for t in self._tracked:
            self.end_tracked(t)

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
