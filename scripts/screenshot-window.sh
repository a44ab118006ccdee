#!/usr/bin/env bash
# Shows the setup window of a demo setup under Wine on a virtual screen and
# saves a picture of the window (frame included) for the README.
#
#   scripts/screenshot-window.sh [OUTPUT.png]     default: docs/window.png
#
# Needs dist/stub.exe (cmake --preset win32 && cmake --build --preset win32),
# wine32, Xvfb, xdotool and imagemagick (scripts/setup-machine.sh installs
# them). Works in a fresh Wine prefix of its own, which it removes again.
set -euo pipefail

log() { echo "screenshot-window: $*" >&2; }

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/window.png}"
stub="$root/dist/stub.exe"
offset_header="$root/Installer/archive/ArchiveOffset.h"
title="Quarvel Demo 1.0"
target='C:\Programme\Quarvel Demo\'

[ -f "$stub" ] || { log "$stub is missing: build the win32 preset first"; exit 1; }
for tool in wine wineboot wineserver Xvfb xdotool import python3; do
  command -v "$tool" >/dev/null || { log "$tool is missing: run scripts/setup-machine.sh"; exit 1; }
done

work="$(mktemp -d /tmp/quarvel-shot.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all
xvfb_pid=""
setup_pid=""
cleanup() {
  [ -n "$setup_pid" ] && kill "$setup_pid" 2>/dev/null || true
  # Only the processes of this script's own prefix.
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number for our own virtual screen.
display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { log "no free X display number"; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.2; done

# Wine under qemu now and then loses its server while it creates a prefix;
# then the prefix is made again.
boot_prefix() {
  local attempt
  for attempt in 1 2 3; do
    log "creating a Wine prefix (about half a minute), attempt $attempt"
    rm -rf "$WINEPREFIX"
    if timeout 240 wineboot -i >"$work/wineboot.log" 2>&1 && timeout 120 wineserver -w \
       && [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c/windows/Fonts" ]; then
      return 0
    fi
    wineserver -k 2>/dev/null || true
    sleep 1
  done
  return 1
}
boot_prefix || { log "could not create a Wine prefix"; tail -n 20 "$work/wineboot.log" >&2; exit 1; }
# Without a window manager Wine draws the window frame itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
# Wine's own Tahoma (package fonts-wine) looks like the real one; without it
# Wine substitutes DejaVu Sans. Marlett draws the caption buttons.
for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
  [ -f "/usr/share/wine/fonts/$font" ] && cp "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/"
done

# The demo setup: the stub, then an archive header with no files. The stub
# is padded to ArchiveOffset, so the header goes right behind it.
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

log "starting the setup"
(cd "$work" && exec wine setup.exe >"$work/setup.log" 2>&1) &
setup_pid=$!

window=""
for _ in $(seq 120); do
  window="$(xdotool search --onlyvisible --name "^$title Setup\$" 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || { log "the setup window did not appear"; cat "$work/setup.log" >&2; exit 1; }
sleep 2  # let it paint

mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
log "saved $out ($(identify -format '%wx%h' "$out" 2>/dev/null || echo '?'))"
