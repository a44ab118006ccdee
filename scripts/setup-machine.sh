#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh
# Debian 12 machine. Idempotent: safe to run again; does nothing that is done.
# Needs root (apt-get, binfmt_misc).
set -euo pipefail

log() { echo "setup-machine: $*" >&2; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { log "must run as root (or have sudo)"; exit 1; }
  SUDO="sudo"
fi

PKGS=(
  cmake make ninja-build g++ clang libclang-rt-14-dev
  g++-mingw-w64-i686-win32 g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
  libz-mingw-w64-dev zlib1g-dev libdeflate-dev
  libgtest-dev googletest
  wine wine32:i386 wine32-preloader:i386 wine64 wine64-preloader fonts-wine qemu-user-static binfmt-support
  xvfb x11-utils imagemagick xdotool libjpeg-turbo-progs
  python3 file locales
  osslsigncode openssl
  git dpkg-dev  # the commit's date for reproducible builds; dpkg-shlibdeps for the package's dependencies
  lintian  # Debian's package checker, which scripts/test-package.sh runs on the package
  nsis  # makensis: the widely used installer bench/peer-bench.sh compares against
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  log "adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  log "all packages present"
fi

# Wine maps Linux file names through the locale: without a UTF-8 locale,
# names outside ASCII (a folder "Zielömega") arrive mangled. Wine runs under
# de_DE.UTF-8, the product's own locale, and for the tests of an English
# Windows under en_US.UTF-8.
LOCALES=(de_DE.UTF-8 en_US.UTF-8)
locale_missing() {  # locale -a spells them de_DE.utf8
  ! locale -a 2>/dev/null | grep -qix "${1%%.*}\.utf-\?8"
}
generate=0
for l in "${LOCALES[@]}"; do
  if locale_missing "$l"; then
    grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    generate=1
  fi
done
if [ "$generate" = 1 ]; then
  log "generating the locales ${LOCALES[*]}"
  $SUDO locale-gen >/dev/null
fi

# 32-bit Wine needs to run i386 Linux programs. Where the kernel refuses
# them ("Exec format error"), qemu-i386 becomes their interpreter.
i386_runs() { /usr/lib/wine/wine --version >/dev/null 2>&1 || /usr/lib/wine/wine32 --version >/dev/null 2>&1 || /usr/bin/wine --version >/dev/null 2>&1; }
probe="$(dpkg -L libc6:i386 2>/dev/null | grep -m1 -E '/ld-linux\.so\.2$' || true)"
kernel_runs_i386() {
  [ -n "$probe" ] && "$probe" --help >/dev/null 2>&1
}
if kernel_runs_i386; then
  log "i386 programs run (natively or through a registered interpreter)"
else
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    log "mounting binfmt_misc"
    $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    log "kernel refuses i386 programs: registering qemu-i386 as their interpreter in binfmt_misc"
    # The F flag opens the interpreter now, so it works in any mount namespace.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::${magic}:${mask}:/usr/bin/qemu-i386-static:F" | $SUDO tee /proc/sys/fs/binfmt_misc/register >/dev/null
  fi
  if kernel_runs_i386; then log "i386 programs run through qemu-i386"; else log "WARNING: i386 programs still do not run"; fi
fi
log "done"
