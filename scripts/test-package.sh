#!/usr/bin/env bash
# Checks the installation and the Debian package of mksetup: installs the
# tool build into a DESTDIR under an unusual prefix, packs, verifies and
# extracts a setup with the installed mksetup and no --stub (it must find
# ../share/quarvel/stub.exe relative to itself), then builds the package
# under the umasks 002 and 022 and checks each: its contents and their
# modes, its dependencies, and that lintian (Debian's package checker)
# reports no error and no warning; the two packages must be the same bytes.
# Needs the stub in dist/ (scripts/build.sh tool win32). Ends with
# "package: OK" or names what failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
work=$(mktemp -d /tmp/quarvel-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: FAILED: $*"; exit 1; }
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup-machine.sh installs it)"

# Modes as `ls -l` and `tar tv` show them: what every directory and file of
# the installation and the package must have, whatever the builder's umask.
check_modes() {  # $1: what; stdin: lines "MODE PATH"
  awk -v what="$1" '
    $1 ~ /^d/ && $1 != "drwxr-xr-x" { print what ": directory " $2 " is " $1; bad = 1 }
    $1 ~ /^-/ && $2 ~ /\/bin\// && $1 != "-rwxr-xr-x" { print what ": program " $2 " is " $1; bad = 1 }
    $1 ~ /^-/ && $2 !~ /\/bin\// && $1 != "-rw-r--r--" { print what ": file " $2 " is " $1; bad = 1 }
    END { exit bad }'
}

cmake --preset tool >/dev/null
cmake --build --preset tool >/dev/null
(umask 002 && DESTDIR="$work/dest" cmake --install build/tool --prefix /opt/quarvel-test >/dev/null)
inst="$work/dest/opt/quarvel-test"
doc=share/doc/quarvel-mksetup
for f in bin/mksetup bin/quarvel-sign-setup share/quarvel/stub.exe share/quarvel/zlib2.dll \
         share/quarvel/qvuninst.dll share/quarvel/qvuninst.exe share/man/man1/mksetup.1.gz share/man/man1/quarvel-sign-setup.1.gz \
         $doc/README.md $doc/mksetup.md $doc/LICENSE $doc/THIRD-PARTY-NOTICES.md $doc/copyright $doc/changelog.gz \
         $doc/licenses/libdeflate-COPYING $doc/licenses/zlib-LICENSE; do
  [ -f "$inst/$f" ] || fail "the installation lacks $f"
done
(cd "$work/dest" && find opt/quarvel-test -mindepth 1 -printf '%M %p\n') | check_modes "installed under umask 002" ||
  fail "modes of the installation (above) follow the umask"
for page in mksetup quarvel-sign-setup; do
  gzip -t "$inst/share/man/man1/$page.1.gz" || fail "the manual page $page.1.gz is no gzip file"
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
# The uninstall components come from beside the installed stub as well.
"$inst/bin/mksetup" pack -q -o "$work/u.exe" --title Test --target-dir 'C:\Test' --uninstall "$work/hello.txt" ||
  fail "the installed mksetup could not pack with --uninstall"
"$inst/bin/mksetup" list "$work/u.exe" | grep -q qvuninst.dll || fail "the installed tool's --uninstall setup lacks its component"

for mask in 002 022; do
  deb=$( (umask "$mask" && bash scripts/make-package.sh 2>/dev/null) | tail -1)
  [ -f "$deb" ] || fail "no package built under umask $mask"
  cp "$deb" "$work/package-$mask.deb"
  contents=$(dpkg-deb -c "$deb")
  for f in ./usr/bin/mksetup ./usr/bin/quarvel-sign-setup ./usr/share/quarvel/stub.exe ./usr/share/quarvel/zlib2.dll \
           ./usr/share/quarvel/qvuninst.dll ./usr/share/quarvel/qvuninst.exe ./usr/share/man/man1/mksetup.1.gz ./usr/share/man/man1/quarvel-sign-setup.1.gz ./usr/$doc/copyright \
           ./usr/$doc/changelog.gz ./usr/$doc/LICENSE ./usr/$doc/THIRD-PARTY-NOTICES.md; do
    grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
  done
  awk '{ print $1, $6 }' <<<"$contents" | check_modes "package built under umask $mask" ||
    fail "modes in the package (above) follow the umask"
  # Every error and warning fails; lintian's informational tags do not.
  tags=$(lintian --fail-on error,warning "$deb" 2>/dev/null) ||
    fail "lintian on the package built under umask $mask: $tags"
  echo "package: lintian clean under umask $mask"
done
cmp -s "$work/package-002.deb" "$work/package-022.deb" ||
  fail "the packages built under umask 002 and 022 differ"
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
