#!/usr/bin/env bash
# Builds everything without running tests: the host tools (dist/mksetup),
# the Windows programs (dist/stub.exe padded to ArchiveOffset, dist/zlib2.dll,
# the test driver and fixtures) and the Windows-side test programs.
# Usage: scripts/build.sh [host|win32|wintest]...   (default: all three)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(host win32 wintest)
for preset in "${presets[@]}"; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
ls -l dist/
