#!/usr/bin/env bash
# Builds the Debian package of mksetup (quarvel-mksetup_<version>_<arch>.deb):
# the tool as shipped (preset tool: Release, stripped), the stub and
# zlib2.dll from the win32 preset (built here when dist/ lacks them), the
# signing script, the manual pages, README, licences, the package's
# copyright and changelog. The same commit gives the same package, byte for
# byte, whatever the builder's umask. Prints the package's path on the last
# line.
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
# The package's files carry the date of the commit built, not of the build,
# and the modes the install rules give them. CPack also copies the modes of
# its own temporary files into the package's outer archive headers, which
# dpkg does not read: umask 022 keeps those the same for every builder.
(umask 022 && SOURCE_DATE_EPOCH=$(cat build/tool/source-date-epoch.txt) cpack --preset tool >&2)
deb=$(ls build/tool/package/*.deb)
echo "$deb"
