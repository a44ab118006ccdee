#!/usr/bin/env bash
# Prints the environment of a Wine test session, for working by hand with the
# prefix the tests use (running wine, winedbg, regedit, the driver):
#
#   eval "$(scripts/wine-env.sh)"            starts a session and exports it
#   eval "$(scripts/wine-env.sh DIR)"        exports the session in DIR
#   wine build/win32/tools/wdriver/wdriver.exe -
#   python3 tests/e2e/harness.py stop "$QVA_WINE_SESSION"   when done
#
# With QVA_WINE_SESSION exported, the Python tests and scripts/test-wine.sh
# reuse this session instead of booting their own.
set -euo pipefail
cd "$(dirname "$0")/.."
session="${1:-}"
if [ -z "$session" ]; then
  session="$(python3 tests/e2e/harness.py start)"
fi
session="$(cd "$session" && pwd)"
python3 - "$session" <<'PY'
import shlex, sys
sys.path.insert(0, "tests/e2e")
from pathlib import Path
import harness
s = harness.WineSession.attach(Path(sys.argv[1]))
env = s.env()
for key in ("WINEPREFIX", "WINEARCH", "WINEDEBUG", "WINEDLLOVERRIDES", "DISPLAY", "LC_ALL"):
    print(f"export {key}={shlex.quote(env[key])}")
print(f"export {harness.SESSION_ENV}={shlex.quote(str(s.root))}")
PY
