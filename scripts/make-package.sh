#!/usr/bin/env bash
# Builds the Debian package of mksetup (quarvel-mksetup_<version>_<arch>.deb):
# the tool as shipped (preset tool: Release, stripped), the stub and
# zlib2.dll from the win32 preset (built here when dist/ lacks them), the
# signing script, the manual page, README and licences. Prints the
# package's path on the last line.
# Usage: scripts/make-package.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ ! -f dist/stub.exe ] || [ ! -f dist/zlib2.dll ]; then
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 --target stub_dist
fi
cmake --preset tool >/dev/null
cmake --build --preset tool
rm -rf build/tool/package
cpack --preset tool >&2
deb=$(ls build/tool/package/*.deb)
echo "$deb"
