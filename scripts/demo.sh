#!/usr/bin/env bash
# The demo: sets up the machine, builds everything, packs the demo product
# (demo/files and the self-registering demo library, which goes to the
# system directory) into build/demo/QuarvelDemo.exe, and runs that setup
# under Wine: on your display when DISPLAY is set, otherwise on a private
# Xvfb. It clicks through the installation, saves screenshots of the window
# and of "Installation abgeschlossen!" to build/demo/, and lists what was
# installed where.
#   QVA_DEMO_INTERACTIVE=1  leaves the clicking to you (needs a display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
work="$root/build/demo"

[ "${QVA_SKIP_SETUP:-0}" = 1 ] || bash scripts/setup-machine.sh
bash scripts/build.sh host win32 >/dev/null
echo "built: $(ls dist | tr '\n' ' ')"

rm -rf "$work"; mkdir -p "$work"
dist/mksetup pack --out "$work/QuarvelDemo.exe" --title "Quarvel Demo" --target-dir 'C:\Programme\Quarvel Demo' \
  demo/files/LIESMICH.txt demo/files/Lizenz.txt demo/files/logo.jpg \
  --system build/win32/demo/quarvel_demo.dll
dist/mksetup list "$work/QuarvelDemo.exe"

export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=""
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=":$((40 + RANDOM % 20))"
  Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 & xvfb=$!
  echo "no display: using Xvfb on $DISPLAY"
fi
cleanup() { wineserver -k 2>/dev/null || true; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
echo "booting a Wine prefix in $WINEPREFIX (first time takes a minute)"
wineboot -i >/dev/null 2>&1 || true
wineserver -w || true

wait_window() {  # name regex, seconds -> window id
  local w=""
  for _ in $(seq 1 $(($2 * 10))); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
shot() { import -window "$1" "$2" 2>/dev/null || import -window root "$2"; echo "screenshot: $2"; }

(cd "$work" && wine QuarvelDemo.exe >"$work/wine.log" 2>&1) & setup=$!
win=$(wait_window '^Quarvel Demo Setup$' 60) || { echo "the setup window did not appear; see $work/wine.log"; exit 1; }
sleep 1
shot "$win" "$work/window.png"
if [ "${QVA_DEMO_INTERACTIVE:-0}" = 1 ]; then
  echo "the setup is yours: click Installieren (or Beenden)"
else
  xdotool key --window "$win" Return 2>/dev/null  # Enter clicks "Installieren"
fi
done_win=$(wait_window '^Quarvel$' 300) || { echo "no completion message; see $work/wine.log"; exit 1; }
sleep 0.5
shot "$done_win" "$work/done.png"
[ "${QVA_DEMO_INTERACTIVE:-0}" = 1 ] || xdotool key --window "$done_win" Return 2>/dev/null
wait "$setup" || true

echo
echo "installed into the target directory (C:\\Programme\\Quarvel Demo):"
ls -l "$WINEPREFIX/drive_c/Programme/Quarvel Demo"
echo "installed into the system directory (C:\\windows\\system32):"
ls -l "$WINEPREFIX/drive_c/windows/system32/zlib2.dll" "$WINEPREFIX/drive_c/windows/system32/quarvel_demo.dll"
echo "registered by quarvel_demo.dll (HKCU\\Software\\Quarvel Demo):"
wine reg query 'HKCU\Software\Quarvel Demo' 2>/dev/null | tr -d '\r' | grep -v '^$' || echo "  (not registered)"
