#!/usr/bin/env bash
# Builds the checked-out commit twice, from two clones in different
# directories (different path lengths, different build directories, a few
# seconds apart), and compares byte for byte what we ship: stub.exe,
# zlib2.dll, the uninstall components qvuninst.dll and qvuninst.exe, mksetup
# (the tool preset's, stripped) and a setup each build's mksetup packs from
# the same files with its own stub and components (--uninstall). SOURCE_DATE_EPOCH is
# the commit's date unless the environment sets it. Takes a few minutes on
# two cores. Ends with "reproducible: OK" or names the files that differ.
# Usage: scripts/check-reproducible.sh [COMMIT]   (default: HEAD; commit first)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
commit=$(git -C "$root" rev-parse "${1:-HEAD}")
work=$(mktemp -d /tmp/quarvel-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT

build() {  # $1: where to clone
  git clone --quiet --no-checkout "$root" "$1"
  git -C "$1" checkout --quiet "$commit"
  (cd "$1" &&
   cmake --preset tool >/dev/null && cmake --build --preset tool >/dev/null &&
   cmake --preset win32 >/dev/null && cmake --build --preset win32 --target stub_dist qvuninst_dll_dist qvuninst_exe_dist >/dev/null) ||
    { echo "reproducible: the build in $1 failed"; exit 1; }
  # A setup from the same inputs, by this build's tool and stub; one entry
  # for the system directory, and zlib2.dll as a larger binary file (in the
  # target directory: in the system directory it is the installer's own
  # library, which pack refuses to replace).
  (cd "$1" && dist/mksetup pack -q -o "$1/setup.exe" --title "Reproducible" --target-dir 'C:\Repro' \
     --uninstall README.md dist/zlib2.dll --system LICENSE)
}

echo "reproducible: building $commit twice under $work"
build "$work/a"
sleep 2
build "$work/b/in/a/much/longer/directory"
b="$work/b/in/a/much/longer/directory"
status=0
for f in dist/stub.exe dist/zlib2.dll dist/qvuninst.dll dist/qvuninst.exe dist/mksetup setup.exe; do
  if cmp -s "$work/a/$f" "$b/$f"; then
    echo "reproducible: same   $(sha256sum <"$work/a/$f" | cut -c1-64)  $f"
  else
    echo "reproducible: DIFFER $f"; cmp "$work/a/$f" "$b/$f" | head -3 || true; status=1
  fi
done
[ "$status" -eq 0 ] && echo "reproducible: OK" || echo "reproducible: FAILED"
exit "$status"
