"""The Windows test bench from the command line: the one way for scripts to
get a Wine session (scripts/wine-session.sh wraps it for shell scripts).

The bench itself lives in three modules, read from the bottom up:
    wine_session.py   the Wine session: X display, prefix (copied from a
                      template booted once per machine), Wine's server,
                      the processes started in it, emulator trouble
    driver.py         the test driver wdriver.exe: scripts and sessions
    testcase.py       WineTestCase, the base of the tests, and the one
                      rerun of a test under which the emulator failed
runner.py runs the suites (scripts/test-wine.sh).

Command line:
    python3 harness.py start [--display D] [--kind win32|win64] [DIR]
                               start a session (in DIR, else a fresh folder
                               in build/; on display D, else a private Xvfb;
                               a 32-bit or 64-bit Windows, else the kind
                               QVA_PREFIX_KIND names, else win32) and print
                               its folder
    python3 harness.py env [DIR]
                               print the session's environment as shell
                               exports (DIR or QVA_WINE_SESSION), with
                               QVA_SYSTEM_DIR: the Linux folder that a 32-bit
                               program's system directory is in this kind
    python3 harness.py stop [--keep-files] [DIR]
                               end the session's processes and remove it
    python3 harness.py trouble [DIR]
                               when the emulator broke the session's own
                               machinery: say what, and exit 0; exit 1 when
                               the session is sound
    python3 harness.py restart [DIR]
                               start the session again in place (a fresh
                               prefix copy; a new Xvfb if it died)
    python3 harness.py template [--kind win32|win64] [--discard]
                               make the prefix template unless it exists,
                               print its folder (--discard: remove it, so
                               that the next session makes it afresh)
    python3 harness.py check   only check that this machine can run Wine
"""

from __future__ import annotations

import argparse
import os
import shlex
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from wine_session import (KIND_ENV, KINDS, SESSION_ENV, SESSION_FILE, PrefixTemplate, WineSession,  # noqa: E402
                          WineUnavailable, check_machine, default_kind)


def session_root(arg: str | None) -> Path:
    root = Path(arg or os.environ.get(SESSION_ENV, ""))
    if not (root / SESSION_FILE).exists():
        raise SystemExit(f"harness: no session in {root or '(none given)'}")
    return root.resolve()


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="harness.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    start = commands.add_parser("start")
    start.add_argument("--display", help="use this X display instead of a private Xvfb")
    start.add_argument("--kind", choices=KINDS, help="the prefix kind (default: $QVA_PREFIX_KIND, else win32)")
    start.add_argument("dir", nargs="?", type=Path)
    env = commands.add_parser("env")
    env.add_argument("dir", nargs="?")
    stop = commands.add_parser("stop")
    stop.add_argument("--keep-files", action="store_true", help="keep the prefix and the logs")
    stop.add_argument("dir", nargs="?")
    trouble = commands.add_parser("trouble")
    trouble.add_argument("dir", nargs="?")
    restart = commands.add_parser("restart")
    restart.add_argument("dir", nargs="?")
    template = commands.add_parser("template")
    template.add_argument("--discard", action="store_true", help="remove the template instead")
    template.add_argument("--kind", choices=KINDS, help="the prefix kind (default: $QVA_PREFIX_KIND, else win32)")
    commands.add_parser("check")
    args = parser.parse_args(argv[1:])
    # Ended from outside (a script's trap), a half-started session is still
    # torn down on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    try:
        if args.command == "check":
            check_machine()
            print("harness: 32-bit Wine runs on this machine")
        elif args.command == "template" and args.discard:
            PrefixTemplate(args.kind or default_kind()).discard()
        elif args.command == "template":
            kind = args.kind or default_kind()
            check_machine(kind)
            t0 = time.monotonic()
            template = PrefixTemplate(kind)
            template.ensure()
            print(f"harness: template ready in {time.monotonic() - t0:.0f} s", file=sys.stderr)
            print(template.path)
        elif args.command == "start":
            session = WineSession.create(args.dir.resolve() if args.dir else None, args.display, args.kind)
            made = f", prefix template made in {session.template_seconds:.0f} s" if session.template_seconds else ""
            print(f"harness: {session.kind} session ready in {session.start_seconds:.1f} s{made}, "
                  f"display {session.display}",
                  file=sys.stderr)
            print(session.root)
        elif args.command == "env":
            session = WineSession.attach(session_root(args.dir))
            e = session.env()
            for key in ("WINEPREFIX", "WINEARCH", "WINEDEBUG", "WINEDLLOVERRIDES", "DISPLAY", "LC_ALL"):
                print(f"export {key}={shlex.quote(e[key])}")
            print(f"export {SESSION_ENV}={shlex.quote(str(session.root))}")
            print(f"export {KIND_ENV}={shlex.quote(session.kind)}")
            print(f"export QVA_SYSTEM_DIR={shlex.quote(str(session.system_dir_linux()))}")
        elif args.command == "trouble":
            trouble = WineSession.attach(session_root(args.dir)).emulator_trouble()
            if trouble is None:
                return 1
            print(trouble)
        elif args.command == "restart":
            session = WineSession.attach(session_root(args.dir))
            session.restart()
            print(f"harness: session restarted in {session.start_seconds:.1f} s, display {session.display}",
                  file=sys.stderr)
        elif args.command == "stop":
            session = WineSession.attach(session_root(args.dir))
            session.owner = True
            session.teardown(keep_files=args.keep_files)
    except WineUnavailable as e:
        print(f"harness: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
