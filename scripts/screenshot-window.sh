#!/usr/bin/env bash
# Shows the setup window of a demo setup under Wine on a virtual screen and
# saves a picture of the window (frame included) for the README.
#
#   scripts/screenshot-window.sh [--dpi N] [--running] [OUTPUT.png]
#
# OUTPUT defaults to docs/window.png, with --dpi to docs/window-<N>dpi.png,
# with --running to docs/window-running[-<N>dpi].png.
# --dpi shows the window at N dots per inch (96 is the default): the session
# is a fresh one, so the script sets Wine's LogPixels (HKCU\Control
# Panel\Desktop) in it before the setup starts, which reads it at its start.
# --running shows it in the middle of a run: the demo setup then holds four
# files of 128 MiB (packed by dist/mksetup), Enter starts the run into the
# default path, and the picture is taken three seconds later, the progress
# bar on its way.
#
# Needs dist/stub.exe (scripts/build.sh win32), wine32, Xvfb, xdotool and
# imagemagick (scripts/setup-machine.sh installs them). Runs in a Wine session
# of its own (scripts/wine-session.sh), which it removes again.
set -euo pipefail

log() { echo "screenshot-window: $*" >&2; }

root="$(cd "$(dirname "$0")/.." && pwd)"
dpi=""
running=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi)
      dpi="${2:?--dpi needs a number}"
      [[ "$dpi" =~ ^[0-9]+$ ]] || { log "--dpi needs a number, not $dpi"; exit 2; }
      shift 2 ;;
    --running) running=1; shift ;;
    *) break ;;
  esac
done
out="${1:-$root/docs/window${running:+-running}${dpi:+-${dpi}dpi}.png}"
stub="$root/dist/stub.exe"
offset_header="$root/Installer/core/archive/ArchiveOffset.h"
title="Quarvel Demo 1.0"
target='C:\Programme\Quarvel Demo\'

[ -f "$stub" ] || { log "$stub is missing: build the win32 preset first"; exit 1; }
for tool in Xvfb xdotool import python3; do
  command -v "$tool" >/dev/null || { log "$tool is missing: run scripts/setup-machine.sh"; exit 1; }
done
. "$root/scripts/wine-session.sh"

work="$(mktemp -d /tmp/quarvel-shot.XXXXXX)"
setup_pid=""
cleanup() {
  [ -n "$setup_pid" ] && kill "$setup_pid" 2>/dev/null || true
  wine_session_stop
  rm -rf "$work"
}
trap cleanup EXIT

log "starting Wine"
wine_session_start
if [ -n "$dpi" ]; then
  log "setting $dpi dpi"
  wine_limited 180 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >"$work/reg.log" 2>&1 || { log "wine reg failed"; cat "$work/reg.log" >&2; exit 1; }
fi

# The demo setup: the stub, then an archive header with no files. The stub
# is padded to ArchiveOffset, so the header goes right behind it. For a run,
# a setup of large files instead, long enough to be caught half-way.
if [ -n "$running" ]; then
  [ -x "$root/dist/mksetup" ] || { log "dist/mksetup is missing: build the tool preset first"; exit 1; }
  for i in 1 2 3 4; do head -c $((128 * 1048576)) /dev/urandom > "$work/daten$i.bin"; done
  "$root/dist/mksetup" pack --quiet --level 1 --out "$work/setup.exe" --title "$title" --target-dir "$target" \
    "$work"/daten*.bin
  rm -f "$work"/daten*.bin
else
python3 - "$stub" "$offset_header" "$title" "$target" "$work/setup.exe" <<'PY'
import re, struct, sys
stub_path, header_path, title, target, out = sys.argv[1:]
offset = int(re.search(r"#define QVA_ARCHIVE_OFFSET (\d+)", open(header_path).read()).group(1))
stub = open(stub_path, "rb").read()
if len(stub) != offset:
    sys.exit(f"{stub_path} is {len(stub)} bytes, expected ArchiveOffset {offset}")
def text(s):
    b = s.encode("cp1252")
    return struct.pack("<H", len(b)) + b
open(out, "wb").write(stub + b"QVA" + text(title) + text(target) + struct.pack("<i", 0))
PY
fi

log "starting the setup"
(cd "$work" && exec timeout --kill-after=15 600 wine setup.exe >"$work/setup.log" 2>&1) &
setup_pid=$!

window=""
for _ in $(seq 120); do
  window="$(timeout 20 xdotool search --onlyvisible --name "^$title Setup\$" 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || { log "the setup window did not appear"; cat "$work/setup.log" >&2; exit 1; }
sleep 2  # let it paint
if [ -n "$running" ]; then
  # Enter clicks "Installieren", the default button, through the keyboard.
  timeout 20 xdotool windowfocus --sync "$window" || true
  timeout 20 xdotool key Return
  sleep 3
fi

mkdir -p "$(dirname "$out")"
timeout 60 import -window "$window" "$out"
log "saved $out ($(identify -format '%wx%h' "$out" 2>/dev/null || echo '?'))"
