#!/usr/bin/env bash
# Benchmark (not a test): what the installer's checksum check costs at start.
# A setup with the checksum trailer reads the whole setup once (stub and
# archive) and computes its CRC-32 before the window appears; the same setup
# without the trailer (`mksetup pack --no-checksum`) goes straight to the
# window. Both are timed under the same Wine session from start to window,
# in rounds that take turns in which goes first, for setups of 100 MiB and
# 1 GiB of incompressible data; the difference is the check. Beside them the
# same setup with the archive-only trailer of earlier versions of mksetup
# (version 1, written here after its layout), whose check leaves out the
# stub: what covering the stub too costs. Writes bench/checksum-bench.md.
#
#   bench/checksum-bench.sh [OUT]
#     CHECKSUM_SIZES_MB="100 1024"   setup sizes (MiB of payload)
#     CHECKSUM_ROUNDS=5              rounds per size
#     CHECKSUM_INSTALL_MAX_MB=100    setups up to this size are also installed
#                                    in every round (click to the message)
#
# Every run is timed by the test driver inside Wine from its CreateProcess
# of the setup: ours to the setup window being there (the driver looks every
# 50 ms); runs that install then click "Installieren" and time the click to
# "Installation abgeschlossen!", the others close the window. One more run of
# each setup starts with its pages dropped from the Linux page cache
# (posix_fadvise), as for a download that is no longer cached.
#
# For comparison, NSIS's check of its own CRC over a setup of the same size:
# the same data in a section that is not selected, so that a silent run
# checks the CRC and ends without installing; with `CRCCheck off` it only
# starts and ends.
#
# Also: the bytes the check costs in the stub, from a build of the stub
# without the call to the check (link-time optimisation then drops the CRC
# code) against the build in build/win32, and what bench/size-report.sh
# attributes to ArchiveTrailer.cpp.
#
# The generated payloads and setups stay under build/checksum-bench and are
# deleted at the end. Needs: scripts/build.sh tool win32, makensis.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/checksum-bench"
out="${1:-$root/bench/checksum-bench.md}"
sizes="${CHECKSUM_SIZES_MB:-100 1024}"
rounds="${CHECKSUM_ROUNDS:-5}"
install_max="${CHECKSUM_INSTALL_MAX_MB:-100}"
wdriver="$root/build/win32/tests/wdriver/wdriver.exe"
stub_build="$root/build/win32/Installer"
[ -x "$root/dist/mksetup" ] && [ -f "$root/dist/stub.exe" ] && [ -f "$wdriver" ] && [ -f "$stub_build/stub.exe" ] || {
  echo "build first: scripts/build.sh tool win32" >&2; exit 1; }
command -v makensis >/dev/null || { echo "makensis is missing: scripts/setup-machine.sh installs nsis" >&2; exit 1; }
rm -rf "$work"; mkdir -p "$work/runs"
need_mb=0
for s in $sizes; do need_mb=$((need_mb + 7 * s)); done  # payload, five setups, one install
free_mb=$(df -Pm "$root/build" | awk 'NR == 2 {print $4}')
[ "$free_mb" -gt $((need_mb + 2048)) ] || { echo "checksum-bench: needs about $need_mb MiB free, $free_mb MiB there" >&2; exit 1; }
cleanup_data() { rm -rf "$work"/payload-* "$work"/*.exe; }

# ---------------------------------------------------------------- stub bytes
# The stub without the check: the same sources, the call replaced by the
# verdict "no trailer", built with the win32 preset's settings.
echo "checksum-bench: building the stub without the check" >&2
variant="$work/stub-without-check"
mkdir -p "$variant/src"
git -C "$root" ls-files -z | (cd "$root" && xargs -0 tar -cf -) | tar -xf - -C "$variant/src"
python3 - "$variant/src/Installer/win32/archive/SetupArchive.cpp" <<'PY'
import re, sys
p = sys.argv[1]
s = open(p).read()
call = re.compile(r"    ArchiveTrailer trailer;\n    return CheckArchiveTrailer\([^;]*\);\n")
if len(call.findall(s)) != 1:
    sys.exit("checksum-bench: the call of CheckArchiveTrailer in SetupArchive.cpp has changed; adapt the bench")
open(p, "w").write(call.sub("    return err;\n", s))
PY
cmake -S "$variant/src" -B "$variant/build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$variant/src/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DQVA_MINGW_FLAVOR=win32 >/dev/null
# stub_dist strips and pads it, and leaves stub-unpadded.exe in the build.
cmake --build "$variant/build" --target stub_dist -j2 >/dev/null
text_of() { printf '%d' "0x$(i686-w64-mingw32-objdump -h "$1" | awk '$2 == ".text" {print $3}')"; }
export STUB_WITH=$(stat -c %s "$stub_build/stub-unpadded.exe") TEXT_WITH=$(text_of "$stub_build/stub-unpadded.exe")
export STUB_WITHOUT=$(stat -c %s "$variant/build/Installer/stub-unpadded.exe")
export TEXT_WITHOUT=$(text_of "$variant/build/Installer/stub-unpadded.exe")
# What bench/size-report.sh attributes to the trailer's source file and its
# caller, by the symbols of the linked stub.
bash "$root/bench/size-report.sh" "$root/build/win32" "$work/size-report.md" >/dev/null

# ---------------------------------------------------------------- setups
# Incompressible, reproducible data: AES-CTR over zeros with a fixed key, in
# files of at most 10 MiB. The installer holds an entry and its inflated
# bytes in memory at once; under Wine on qemu a 32-bit program that is not
# large-address-aware finds no free block of much more than 20 MiB, so
# larger entries fail there with "Nicht genügend Speicher".
make_payload() {  # MiB, dir
  local mb="$1" dir="$2" parts i each
  parts=$(( (mb + 9) / 10 ))
  each=$(( mb * 1048576 / parts ))
  mkdir -p "$dir"
  for i in $(seq 1 "$parts"); do
    # openssl ends by a broken pipe once head has its bytes: not a failure.
    head -c "$each" < <(openssl enc -aes-128-ctr -nosalt -K "$(printf '%032x' "$i")" -iv "$(printf '%032x' "$mb")" \
      < /dev/zero 2>/dev/null) > "$dir/daten$i.bin"
  done
}
# NSIS over the same data, never installed: a section that is not selected.
pack_nsis() {  # MiB, out, extra line
  {
    echo 'Unicode true'
    echo "Name \"Pruefung $1\""
    echo "OutFile \"$2\""
    echo 'SetCompressor zlib'
    echo 'SetCompress off'
    echo 'InstallDir "C:\Pruefung\NSIS"'
    echo 'RequestExecutionLevel admin'
    [ -z "$3" ] || echo "$3"
    echo 'Section /o "Daten"'
    echo '  SetOutPath "$INSTDIR"'
    for n in $(ls "$work/payload-$1"); do echo "  File \"payload-$1/$n\""; done
    echo 'SectionEnd'
  } > "$work/${2%.exe}.nsi"
  (cd "$work" && makensis -V1 "${2%.exe}.nsi")
}
for s in $sizes; do
  echo "checksum-bench: making the ${s} MiB setups" >&2
  make_payload "$s" "$work/payload-$s"
  names=$(cd "$work/payload-$s" && ls)
  # Level 1: the data does not compress at any level; only the setup's size matters here.
  (cd "$work/payload-$s" && "$root/dist/mksetup" pack --quiet --level 1 --out "$work/with-$s.exe" \
     --title "Prüfung $s" --target-dir "C:\\Pruefung\\$s" $names)
  (cd "$work/payload-$s" && "$root/dist/mksetup" pack --quiet --level 1 --no-checksum --out "$work/without-$s.exe" \
     --title "Prüfung $s" --target-dir "C:\\Pruefung\\$s" $names)
  # The two differ only in the mark (bytes 40 to 47) and the trailer behind
  # the archive.
  cmp -s -n 40 "$work/with-$s.exe" "$work/without-$s.exe" &&
    cmp -s -i 48 -n "$(( $(stat -c %s "$work/without-$s.exe") - 48 ))" "$work/with-$s.exe" "$work/without-$s.exe" &&
    [ $(( $(stat -c %s "$work/with-$s.exe") - $(stat -c %s "$work/without-$s.exe") )) = 20 ] || {
    echo "checksum-bench: the setups of $s MiB differ in more than the mark and the trailer" >&2; exit 1; }
  # The setup as earlier versions of mksetup wrote it: no mark, and behind
  # the archive a version-1 trailer, whose CRC covers the archive alone.
  python3 - "$work/without-$s.exe" "$work/archive-only-$s.exe" "$(stat -c %s "$root/dist/stub.exe")" <<'PY'
import shutil, struct, sys, zlib
source, target, offset = sys.argv[1], sys.argv[2], int(sys.argv[3])
shutil.copyfile(source, target)
crc, length = 0, 0
with open(source, "rb") as f:
    f.seek(offset)
    while block := f.read(1 << 20):
        crc, length = zlib.crc32(block, crc), length + len(block)
with open(target, "ab") as f:
    f.write(b"\xff\xffQVCRC1" + struct.pack("<QI", length, crc))
PY
  pack_nsis "$s" "nsis-with-$s.exe" ""
  pack_nsis "$s" "nsis-without-$s.exe" "CRCCheck off"
done

# ---------------------------------------------------------------- runs
. "$root/scripts/wine-session.sh"
trap 'wine_session_stop; cleanup_data' EXIT
wine_session_start

. "$root/bench/driver-runs.sh"

# Drops the file's pages from the Linux page cache; prints how many of its
# bytes stayed cached (fincore), or "?".
evict() {
  python3 -c 'import os,sys; fd=os.open(sys.argv[1], os.O_RDONLY); os.fsync(fd); os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$1"
  fincore --bytes --noheadings --output RES "$1" 2>/dev/null || echo "?"
}

# One run of a setup (with|without|nsis-with|nsis-without) of size s; leaves
# runs/NAME.json. Fails when the driver's commands did not all work, the
# setup ended with another code than 0 or an install is not complete.
run_setup() {  # kind, MiB, install|window, name
  local kind="$1" s="$2" mode="$3" name="$4" script target status=0
  script="$work/runs/$name.txt"
  target="$WINEPREFIX/drive_c/Pruefung/$s"
  rm -rf "$target" "$WINEPREFIX/drive_c/Pruefung/NSIS"
  case "$kind" in
    nsis*) mode=silent
      echo "start $(dq "$(winpath "$work/$kind-$s.exe")") \"\" /S"
      echo "wait-exit 1200000" ;;
    *)
      echo "start $(dq "$(winpath "$work/$kind-$s.exe")")"
      echo "find-window #32770 $(dq "Prüfung $s Setup") 900000"
      if [ "$mode" = install ]; then
        echo "click Installieren post"
        echo "find-dialog Quarvel 3600000"
        echo "answer ok"
      else
        echo "close"
      fi
      echo "wait-exit 120000" ;;
  esac > "$script"
  wine_limited 4000 wine "$wdriver" "$(winpath "$script")" > "$work/runs/$name.out" 2> "$work/runs/$name.err" || true
  python3 - "$mode" "$work/runs/$name.out" "$work/payload-$s" "$target" "$work/runs/$name.json" <<'PY' || status=$?
import filecmp, json, os, sys
mode, answers, payload, target, result = sys.argv[1:6]
lines = [json.loads(l) for l in open(answers, encoding="utf-8", errors="replace") if l.startswith("{")]
bad = [l for l in lines if not l.get("ok")]
if len(lines) != {"install": 6, "window": 4, "silent": 2}[mode] or bad:
    sys.exit(f"{answers}: the driver's answers are not all ok: {bad or lines}")
# A window the bench closes ends with "ended by the user" (1); every other run installs (0).
if lines[-1].get("exit_code") != (1 if mode == "window" else 0):
    sys.exit(f"{answers}: the setup ended with code {lines[-1].get('exit_code')}")
# ours: start + find-window; NSIS: start + wait-exit
r = {"window": lines[0]["ms"] + lines[1]["ms"]}
if mode == "install":
    names = sorted(os.listdir(payload))
    if sorted(os.listdir(target)) != names or not all(
            filecmp.cmp(os.path.join(payload, n), os.path.join(target, n), shallow=False) for n in names):
        sys.exit(f"{answers}: not every file arrived byte for byte in {target}")
    r["install"] = lines[2]["ms"] + lines[3]["ms"]
json.dump(r, open(result, "w"))
PY
  [ "$status" = 0 ] || end_leftover "$work/runs/$name.out"
  rm -rf "$target"
  return "$status"
}

run_once() { again_if_the_emulator_broke "$4" run_setup "$@"; }  # as run_setup

export LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"
kinds="with archive-only without nsis-with nsis-without"
for s in $sizes; do
  mode=window; [ "$s" -le "$install_max" ] && mode=install
  for n in $(seq 1 "$rounds"); do
    order="$kinds"
    [ $((n % 2)) = 1 ] || order="$(echo $kinds | tr ' ' '\n' | tac | tr '\n' ' ')"
    for kind in $order; do
      echo "checksum-bench: $s MiB, round $n, $kind" >&2
      run_once "$kind" "$s" "$mode" "$kind-$s-$n"
    done
  done
  for kind in $kinds; do
    echo "checksum-bench: $s MiB, $kind, not in the page cache" >&2
    evict "$work/$kind-$s.exe" > "$work/runs/$kind-$s-cold.cached"
    run_once "$kind" "$s" window "$kind-$s-cold"
  done
  for kind in $kinds; do
    stat -c %s "$work/$kind-$s.exe" > "$work/runs/$kind-$s.size"
  done
  rm -rf "$work/payload-$s" "$work"/*-"$s".exe
done
export LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"

export WORK="$work" OUT="$out" ROUNDS="$rounds" INSTALL_MAX="$install_max" RERUNS="$reruns" SIZES="$sizes"
export COMMIT=$(git -C "$root" rev-parse --short HEAD) WINE_VERSION="$(wine --version)" CORES=$(nproc)
export EMULATED=$(grep -q qemu-i386 /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null && echo 1 || echo 0)
export OFFSET=$(stat -c %s "$root/dist/stub.exe") NSIS_VERSION="$(makensis -VERSION)"
python3 - <<'PY'
import datetime, json, os, re, statistics
E = os.environ
work, out, rounds = E["WORK"], E["OUT"], int(E["ROUNDS"])
install_max, sizes = int(E["INSTALL_MAX"]), [int(s) for s in E["SIZES"].split()]
def run(name):
    return json.load(open(f"{work}/runs/{name}.json"))
def col(kind, s, key="window"):
    return [run(f"{kind}-{s}-{n}")[key] for n in range(1, rounds + 1)]
def med(kind, s, key="window"):
    return statistics.median(col(kind, s, key))
def least(kind, s, key="window"):
    return min(col(kind, s, key))
def cost_of(kind, s):
    """The check's cost: the difference of the fastest runs with and without
    it, the runs least disturbed by the other work on the machine."""
    return least(kind + "with", s) - least(kind + "without", s)
def size(kind, s):
    return int(open(f"{work}/runs/{kind}-{s}.size").read())
def f(x):
    return f"{x:,.0f}"
def spread(v):
    return f"{min(v):,}–{max(v):,}"
def speed(nbytes, ms):
    return f"{nbytes / 1048576 / (ms / 1000):,.0f} MiB/s" if ms > 0 else "n/a"

L = []
w = L.append
w("# Checksum check at start: its cost")
w("")
w(f"Generated by `bench/checksum-bench.sh` on {datetime.date.today()} from commit {E['COMMIT']}. "
  f"{E['WINE_VERSION']} on {E['CORES']} cores"
  + (", 32-bit Wine under qemu-i386 (every instruction of the stub is emulated; on Windows the check runs many "
     "times faster)" if E["EMULATED"] == "1" else "")
  + f"; load average {E['LOAD_BEFORE']} before the runs, {E['LOAD_AFTER']} after (a machine shared with other "
  "builds).")
w("")
w("Each setup holds incompressible data (AES-CTR output) in entries of 10 MiB, packed twice by "
  "`mksetup pack --level 1`: with the checksum trailer (the default) and with `--no-checksum`; the two files "
  "differ only in the mark's 8 bytes in the stub and the trailer's 20 bytes. Times in ms, taken by the test "
  "driver inside Wine from its `CreateProcess` of the setup to the setup window being there (it looks every "
  "50 ms): the process start, the structural check of the archive, with the trailer the check (the whole setup, "
  "stub and archive, read in 1 MiB blocks, CRC-32 eight bytes at a time, slice-by-8), and the window. The "
  "setups were just written, so Linux has them in its page cache, as right after a download. "
  f"{rounds} rounds, taking turns in which goes first.")
w("")
w("## Start to window")
w("")
w("The check's cost is the difference of the fastest runs with and without it (the runs least disturbed by "
  "the other work on the shared machine); the difference of the medians is given beside it.")
w("")
w("| setup | archive bytes | with trailer: median (min–max) | without: median (min–max) | **check's cost** (difference of minima) | difference of medians | check's speed |")
w("|---|---:|---:|---:|---:|---:|---:|")
for s in sizes:
    archive = size("without", s) - int(E["OFFSET"])
    cost = cost_of("", s)
    w(f"| {s:,} MiB | {archive:,} | {f(med('with', s))} ({spread(col('with', s))}) | "
      f"{f(med('without', s))} ({spread(col('without', s))}) | **{f(cost)}** | "
      f"{f(med('with', s) - med('without', s))} | {speed(archive, cost)} |")
w("")
w("Covering the stub as well: the same setup with the trailer that earlier versions of `mksetup` wrote "
  "(version 1, no mark), whose check reads the archive alone, timed in the same rounds. The whole-setup check "
  f"reads the {int(E['OFFSET']):,} bytes of the stub more, in its first 1 MiB read; against the run-to-run "
  "spread of starting a program under Wine that is expected to be lost in the noise.")
w("")
w("| setup | whole setup (version 2): median (min–max) | archive only (version 1): median (min–max) | difference of minima | difference of medians |")
w("|---|---:|---:|---:|---:|")
for s in sizes:
    w(f"| {s:,} MiB | {f(med('with', s))} ({spread(col('with', s))}) | "
      f"{f(med('archive-only', s))} ({spread(col('archive-only', s))}) | "
      f"{f(least('with', s) - least('archive-only', s))} | {f(med('with', s) - med('archive-only', s))} |")
w("")
w(f"NSIS ({E['NSIS_VERSION']}), for comparison: a setup of the same data (stored, in a section that is not "
  "selected), run silently from start to end, with its CRC check (the default) and with `CRCCheck off`; "
  "NSIS's check covers the whole file.")
w("")
w("| setup | setup bytes | CRC check on: median (min–max) | off: median (min–max) | **check's cost** (difference of minima) | difference of medians | check's speed |")
w("|---|---:|---:|---:|---:|---:|---:|")
for s in sizes:
    cost = cost_of("nsis-", s)
    w(f"| {s:,} MiB | {size('nsis-with', s):,} | {f(med('nsis-with', s))} ({spread(col('nsis-with', s))}) | "
      f"{f(med('nsis-without', s))} ({spread(col('nsis-without', s))}) | **{f(cost)}** | "
      f"{f(med('nsis-with', s) - med('nsis-without', s))} | {speed(size('nsis-with', s), cost)} |")
w("")
w("Not in the page cache (one run each, so only large differences count; the setup's pages dropped with "
  "`posix_fadvise` just before, so the check reads from the virtual disk, which the host may still cache):")
w("")
w("| setup | ours with trailer | without | difference | NSIS check on | off | difference | bytes still cached (ours with / without / NSIS on / off) |")
w("|---|---:|---:|---:|---:|---:|---:|---|")
for s in sizes:
    c = {k: run(f"{k}-{s}-cold")["window"] for k in ("with", "without", "nsis-with", "nsis-without")}
    cached = " / ".join(open(f"{work}/runs/{k}-{s}-cold.cached").read().strip()
                        for k in ("with", "without", "nsis-with", "nsis-without"))
    w(f"| {s:,} MiB | {c['with']:,} | {c['without']:,} | {f(c['with'] - c['without'])} | {c['nsis-with']:,} | "
      f"{c['nsis-without']:,} | {f(c['nsis-with'] - c['nsis-without'])} | {cached} |")
installed = [s for s in sizes if s <= install_max]
if installed:
    w("")
    w("## Next to the installation")
    w("")
    w("The same runs of our setups went on: the driver clicked \"Installieren\" and the time runs to the message "
      "\"Installation abgeschlossen!\" (every file was then compared byte for byte with the payload).")
    w("")
    w("| setup | install, with trailer: median (min–max) | without: median (min–max) | check's cost at start | check against install |")
    w("|---|---:|---:|---:|---:|")
    for s in installed:
        cost = cost_of("", s)
        w(f"| {s:,} MiB | {f(med('with', s, 'install'))} ({spread(col('with', s, 'install'))}) | "
          f"{f(med('without', s, 'install'))} ({spread(col('without', s, 'install'))}) | {f(cost)} | "
          f"{cost / med('with', s, 'install') * 100:.1f} % |")
w("")
w("## The CRC loop before and after")
w("")
w("The loop computes eight bytes at a time with eight tables (slice-by-8) and reads in 1 MiB blocks. Compiled "
  "for size, it had called a function for each 32-bit load of the data; with the load inlined (commit "
  "d74673f, `ArchiveTrailer.cpp`) the check runs several times faster and the stub is smaller. Before: measured "
  "by this bench at commit 7831223 (3 rounds, difference of medians). NSIS's check in the same run is given as "
  "a yardstick, since the load of the shared machine differed between the runs.")
w("")
w("| | stub bytes | `.text` | 1 GiB check | its speed | NSIS's 1 GiB check, same run | ours / NSIS's |")
w("|---|---:|---:|---:|---:|---:|---:|")
w("| word loads called (7831223) | 43,008 | 25,208 | 4,872 ms | 210 MiB/s | 8,434 ms | 0.58 |")
if 1024 in sizes:
    ours, theirs = cost_of("", 1024), cost_of("nsis-", 1024)
    archive = size("without", 1024) - int(E["OFFSET"])
    w(f"| word loads inlined (this run, {E['COMMIT']}) | {int(E['STUB_WITH']):,} | {int(E['TEXT_WITH']):,} | "
      f"{f(ours)} ms | {speed(archive, ours)} | {f(theirs)} ms | {ours / theirs:.2f} |")
w("")
w("## Bytes in the stub")
w("")
sw, sn, tw, tn = (int(E[k]) for k in ("STUB_WITH", "STUB_WITHOUT", "TEXT_WITH", "TEXT_WITHOUT"))
w("| stub (stripped, unpadded) | file bytes | `.text` bytes |")
w("|---|---:|---:|")
w(f"| with the check (build/win32) | {sw:,} | {tw:,} |")
w(f"| without the call to the check (same sources otherwise) | {sn:,} | {tn:,} |")
w(f"| **the check costs** | **{sw - sn:,}** | **{tw - tn:,}** |")
w("")
w("The file grows in 512-byte steps of its sections; `.text` holds the code and the read-only data. The CRC "
  "tables (8 KiB) are built at run time, in one allocation with the 1 MiB read block, and cost the file "
  "nothing. What `bench/size-report.sh` attributes to the trailer's source file and to its caller, by the "
  "symbols of the linked stub (link-time optimisation inlines functions into their callers, so the build "
  "without the call is the figure to go by):")
w("")
report = open(f"{work}/size-report.md").read().splitlines()
pieces = [l for l in report if re.match(r"^\| [0-9,]+ \| (code|data) \| .* \| (ArchiveTrailer|SetupArchive)\.cpp \|$", l)]
files = [l for l in report if re.match(r"^\| (ArchiveTrailer|SetupArchive)\.cpp \|", l)]
if files:
    w("| from | code | data | total |")
    w("|---|---:|---:|---:|")
    L.extend(files)
    w("")
if pieces:
    w("| bytes | kind | symbol | from |")
    w("|---:|---|---|---|")
    L.extend(pieces)
if E["RERUNS"] != "0":
    w("")
    w(f"Runs made again after the emulator broke the Wine session: {E['RERUNS']}.")
open(out, "w", encoding="utf-8").write("\n".join(L) + "\n")
PY
cat "$out"
