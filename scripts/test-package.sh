#!/usr/bin/env bash
# Checks the installation and the Debian package of mksetup: installs the
# tool build into a DESTDIR under an unusual prefix, packs, verifies and
# extracts a setup with the installed mksetup and no --stub (it must find
# ../share/quarvel/stub.exe relative to itself), then builds the package and
# checks its contents and its dependencies. Needs the stub in dist/
# (scripts/build.sh tool win32). Ends with "package: OK" or names what failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
work=$(mktemp -d /tmp/quarvel-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: FAILED: $*"; exit 1; }

cmake --preset tool >/dev/null
cmake --build --preset tool >/dev/null
DESTDIR="$work/dest" cmake --install build/tool --prefix /opt/quarvel-test >/dev/null
inst="$work/dest/opt/quarvel-test"
for f in bin/mksetup bin/quarvel-sign-setup share/quarvel/stub.exe share/quarvel/zlib2.dll \
         share/man/man1/mksetup.1 share/doc/quarvel/README.md share/doc/quarvel/mksetup.md \
         share/doc/quarvel/LICENSE share/doc/quarvel/THIRD-PARTY-NOTICES.md \
         share/doc/quarvel/licenses/libdeflate-COPYING share/doc/quarvel/licenses/zlib-LICENSE; do
  [ -f "$inst/$f" ] || fail "the installation lacks $f"
done
cmp -s "$inst/share/quarvel/stub.exe" dist/stub.exe || fail "the installed stub is not dist/stub.exe"
# No stub beside the installed tool: it must take the one under share/.
printf 'hello\n' >"$work/hello.txt"
"$inst/bin/mksetup" pack -q -o "$work/s.exe" --title Test --target-dir 'C:\Test' "$work/hello.txt" ||
  fail "the installed mksetup could not pack without --stub"
# The stub as the setup carries it: the mark that announces its checksum
# trailer in bytes 0x28 to 0x2F (40 to 47), every other byte as installed.
mark=$(head -c 48 "$work/s.exe" | tail -c 8 | od -An -tx1 | tr -d ' \n')
[ "$mark" = 515643524332ffff ] || fail "the setup's stub does not carry the checksum mark (bytes 40 to 47: $mark)"
cmp -s -n 40 "$work/s.exe" dist/stub.exe && cmp -s -i 48 -n $((44032 - 48)) "$work/s.exe" dist/stub.exe ||
  fail "the setup does not start with the installed stub"
"$inst/bin/mksetup" verify "$work/s.exe" >/dev/null || fail "verify of the installed tool's setup"
"$inst/bin/mksetup" extract -q "$work/s.exe" -C "$work/x" && cmp -s "$work/x/target/hello.txt" "$work/hello.txt" ||
  fail "extract of the installed tool's setup"
man -l "$inst/share/man/man1/mksetup.1" >/dev/null 2>&1 || command -v man >/dev/null || true

deb=$(bash scripts/make-package.sh 2>/dev/null | tail -1)
[ -f "$deb" ] || fail "no package built"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/mksetup ./usr/bin/quarvel-sign-setup ./usr/share/quarvel/stub.exe ./usr/share/quarvel/zlib2.dll \
         ./usr/share/man/man1/mksetup.1 ./usr/share/doc/quarvel/LICENSE ./usr/share/doc/quarvel/THIRD-PARTY-NOTICES.md; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
# Exactly what mksetup loads: the C and C++ runtimes, zlib and libdeflate.
names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([^ (]+).*/\1/' | sort | tr '\n' ' ')
[ "$names" = "libc6 libdeflate0 libgcc-s1 libstdc++6 zlib1g " ] || fail "unexpected dependencies: $depends"
# Nothing in the package names the build's directories.
dpkg-deb -x "$deb" "$work/deb"
! grep -rq "$root" "$work/deb" || fail "the package names the build directory $root"
echo "package: $deb"
echo "package: Depends: $depends"
echo "package: OK"
