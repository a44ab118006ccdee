#!/usr/bin/env bash
# The demo: sets up the machine, builds everything, packs the demo product
# (demo/files and the self-registering demo library, which goes to the
# system directory) into build/demo/QuarvelDemo.exe, and runs that setup
# under Wine: on your display when DISPLAY is set, otherwise on a private
# Xvfb. It clicks through the installation, saves screenshots of the window
# and of "Installation abgeschlossen!" to build/demo/, and checks the result:
# every demo file installed byte for byte where it belongs, zlib2.dll
# provided, and the demo library's registry entry written. Ends 0 only then;
# otherwise it says what is missing.
#
#   scripts/demo.sh           on a 64-bit Windows (the setup runs under WoW64)
#   scripts/demo.sh --win32   on a 32-bit Windows
#   QVA_DEMO_INTERACTIVE=1    leaves the clicking to you (needs a display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
work="$root/build/demo"

kind=win64
case "${1:-}" in
  "") ;;
  --win32) kind=win32 ;;
  --win64) kind=win64 ;;
  *) echo "usage: scripts/demo.sh [--win32|--win64]" >&2; exit 2 ;;
esac

if [ "${QVA_SKIP_SETUP:-0}" != 1 ]; then
  bash scripts/setup-machine.sh
  # Once more in a new shell: this one started before the locales that the
  # machine setup may just have made, and the C library would not see them.
  exec env QVA_SKIP_SETUP=1 bash "$0" "$@"
fi
. scripts/wine-session.sh
bash scripts/build.sh tool win32 >/dev/null
echo "built: $(ls dist | tr '\n' ' ')"

# The whole tree of demo/files, folder "Dokumente" included, goes into the
# target directory as it is.
demo_tree=demo/files
demo_library=build/win32/demo/quarvel_demo.dll
target_dir='C:\Programme\Quarvel Demo'
rm -rf "$work"; mkdir -p "$work"
dist/mksetup pack --out "$work/QuarvelDemo.exe" --title "Quarvel Demo" --target-dir "$target_dir" \
  --uninstall --publisher "Dornwick" --product-version 1.0 --strip "$demo_tree" --system "$demo_library"
dist/mksetup list "$work/QuarvelDemo.exe"

interactive="${QVA_DEMO_INTERACTIVE:-0}"
trap 'wine_session_stop --keep-files' EXIT
echo "starting Wine as a ${kind/win/}-bit Windows (on a new machine a Wine prefix is booted once first: a minute or two)"
if [ -n "${DISPLAY:-}" ]; then
  wine_session_start --kind "$kind" --display "$DISPLAY" "$work/wine"
else
  wine_session_start --kind "$kind" "$work/wine"
  echo "no display: using a private Xvfb on $DISPLAY"
fi

wait_window() {  # name regex, seconds -> window id
  local w="" deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    w=$(timeout 20 xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}
wait_exit() {  # pid, seconds: ends the process if it overruns
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
shot() {
  timeout 60 import -window "$1" "$2" 2>/dev/null || timeout 60 import -window root "$2" 2>/dev/null || true
  [ -f "$2" ] && echo "screenshot: $2"
}

# One run of the setup, clicked through; says why when it fails.
run_setup() {
  (cd "$work" && exec timeout --kill-after=15 1800 wine QuarvelDemo.exe >"$work/setup.log" 2>&1) &
  local setup=$! win done_win
  if ! win=$(wait_window '^Quarvel Demo Setup$' 120); then
    shot root "$work/screen.png"; wait_exit "$setup" 0
    echo "the setup window did not appear; see $work/setup.log"; return 1
  fi
  sleep 1
  shot "$win" "$work/window.png"
  if [ "$interactive" = 1 ]; then
    echo "the setup is yours: click Installieren (or Beenden)"
  else
    timeout 20 xdotool key --window "$win" Return 2>/dev/null || true  # Enter clicks "Installieren"
  fi
  if ! done_win=$(wait_window '^Quarvel$' "$([ "$interactive" = 1 ] && echo 1800 || echo 300)"); then
    shot root "$work/screen.png"; wait_exit "$setup" 0
    echo "no completion message; see $work/setup.log"; return 1
  fi
  sleep 0.5
  shot "$done_win" "$work/done.png"
  [ "$interactive" = 1 ] || timeout 20 xdotool key --window "$done_win" Return 2>/dev/null || true
  wait_exit "$setup" 120
}

if ! run_setup; then
  # Only when the emulator broke Wine's own machinery (not the setup) is the
  # run tried once more, in a restarted session.
  trouble=$(wine_session_trouble) || exit 1
  echo "RERUN the demo: the emulator failed under it ($trouble); the Wine session restarts"
  wine_session_restart
  run_setup || exit 1
fi

target="$WINEPREFIX/drive_c/Programme/Quarvel Demo"
# The setup, a 32-bit program, names its system directory C:\windows\system32
# on either Windows; on a 64-bit one the system keeps it in syswow64.
sysdir="$QVA_SYSTEM_DIR"
echo
echo "installed into the target directory ($target_dir):"
(cd "$target" 2>/dev/null && LC_ALL=C find . -type f -printf '  %10s  %P\n' | sort -k2) || echo "  (nothing)"
echo "installed into the system directory (C:\\windows\\system32 as the setup sees it; here ${sysdir#"$WINEPREFIX/"}):"
LC_ALL=C ls -l "$sysdir/zlib2.dll" "$sysdir/quarvel_demo.dll" 2>/dev/null || true
echo "registered by quarvel_demo.dll (HKCU\\Software\\Quarvel Demo):"
registry=$(wine_limited 120 wine reg query 'HKCU\Software\Quarvel Demo' /v RegisteredLibrary 2>/dev/null \
  | tr -d '\r' | grep -v '^$' || true)
echo "${registry:-  (not registered)}"
echo "in Apps & Features (Wine's uninstaller --list):"
listed=$(wine_limited 120 wine uninstaller --list 2>/dev/null | tr -d '\r' || true)
echo "${listed:-  (nothing)}" | sed 's/^/  /'

problems=()
expect_copy() {  # the file packed, where the setup must have put it
  if [ ! -f "$2" ]; then problems+=("missing: $2 (packed from $1)")
  elif ! cmp -s "$1" "$2"; then problems+=("not byte for byte what was packed: $2 (from $1)")
  fi
}
while IFS= read -r -d '' f; do
  expect_copy "$demo_tree/$f" "$target/$f"
done < <(cd "$demo_tree" && find . -type f -printf '%P\0')
expect_copy "$demo_library" "$sysdir/quarvel_demo.dll"
expect_copy dist/zlib2.dll "$sysdir/zlib2.dll"
grep -q 'Quarvel Demo' <<<"$listed" || problems+=("missing: the product's entry in Apps & Features")
if ! grep -qiE 'RegisteredLibrary[[:space:]]+REG_SZ[[:space:]]+C:\\windows\\system32\\quarvel_demo\.dll$' \
     <<<"$registry"; then
  problems+=("missing: the registry value HKCU\\Software\\Quarvel Demo\\RegisteredLibrary naming C:\\windows\\system32\\quarvel_demo.dll")
fi

echo
echo "screenshots: $work/window.png $work/done.png"
echo "the Wine prefix stays for a look: $WINEPREFIX"
if [ ${#problems[@]} -gt 0 ]; then
  printf '%s\n' "${problems[@]}"
  echo "demo: FAILED"
  exit 1
fi
echo "demo ($kind): every file installed byte for byte, zlib2.dll provided, the demo library registered, the product in Apps & Features"
