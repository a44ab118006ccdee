#!/usr/bin/env bash
# Builds everything without running tests: the shipped tool (dist/mksetup,
# preset tool: Release, stripped), the tool with its native tests (host), the
# Windows programs (dist/stub.exe padded to ArchiveOffset, dist/zlib2.dll,
# the test driver and fixtures) and the Windows-side test programs.
# Usage: scripts/build.sh [tool|host|win32|wintest]...   (default: all four)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(tool host win32 wintest)
for preset in "${presets[@]}"; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
ls -l dist/
