#!/usr/bin/env bash
# Prints the environment of a Wine test session, for working by hand with the
# prefix the tests use (running wine, winedbg, regedit, the driver):
#
#   eval "$(scripts/wine-env.sh)"            starts a session and exports it
#   eval "$(scripts/wine-env.sh DIR)"        exports the session in DIR
#   wine build/win32/tests/wdriver/wdriver.exe -
#   python3 tests/e2e/harness.py stop "$QVA_WINE_SESSION"   when done
#
# With QVA_WINE_SESSION exported, the Python tests and scripts/test-wine.sh
# reuse this session instead of starting their own.
set -euo pipefail
cd "$(dirname "$0")/.."
session="${1:-}"
if [ -z "$session" ]; then
  session="$(python3 tests/e2e/harness.py start)"
fi
python3 tests/e2e/harness.py env "$session"
