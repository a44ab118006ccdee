#!/usr/bin/env bash
# Benchmark (not a test): a large product against a one-file setup. For each
# setup, from the driver's CreateProcess to the setup window being there
# (the driver looks every 50 ms); for the large one then the whole run, from
# the click on "Installieren" to "Installation abgeschlossen!", during which
# the driver asks the window again and again what Windows asks a window
# before it calls it "not responding" (WM_NULL), and the progress bar its
# position: the slowest answer, how many were asked, how often the bar moved.
# Writes bench/large-bench.md.
#
#   bench/large-bench.sh [OUT]
#     LARGE_SIZE_MB=1024     the large setup's payload (MiB, incompressible)
#     LARGE_ENTRY_MB=128     in entries of at most this size
#     LARGE_ROUNDS=3         rounds, taking turns in which setup goes first
#     LARGE_BEFORE=<commit>  also the stub of that commit (built from its
#                            sources), on the same setups: the window before
#                            the change (none when unset)
#
# The payload and the setups stay under build/large-bench and are deleted at
# the end. Needs: scripts/build.sh tool win32.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/large-bench"
out="${1:-$root/bench/large-bench.md}"
size_mb="${LARGE_SIZE_MB:-1024}"
entry_mb="${LARGE_ENTRY_MB:-128}"
rounds="${LARGE_ROUNDS:-3}"
before="${LARGE_BEFORE:-}"
wdriver="$root/build/win32/tests/wdriver/wdriver.exe"
[ -x "$root/dist/mksetup" ] && [ -f "$root/dist/stub.exe" ] && [ -f "$wdriver" ] || {
  echo "build first: scripts/build.sh tool win32" >&2; exit 1; }
need_mb=$((size_mb * 3 + 1024))  # payload, setup, installed copy
[ -n "$before" ] && need_mb=$((need_mb + size_mb))
free_mb=$(df -Pm "$root/build" | awk 'NR == 2 {print $4}')
[ "$free_mb" -gt "$need_mb" ] || { echo "large-bench: needs about $need_mb MiB free, $free_mb MiB there" >&2; exit 1; }
rm -rf "$work"; mkdir -p "$work/runs" "$work/payload"

# ---------------------------------------------------------------- stubs
stubs="now"
cp "$root/dist/stub.exe" "$work/stub-now.exe"
if [ -n "$before" ]; then
  echo "large-bench: building the stub of $before" >&2
  mkdir -p "$work/before/src"
  git -C "$root" archive "$before" | tar -xf - -C "$work/before/src"
  cmake -S "$work/before/src" -B "$work/before/build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$work/before/src/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DQVA_MINGW_FLAVOR=win32 >/dev/null
  cmake --build "$work/before/build" --target stub_dist -j2 >/dev/null
  cp "$work/before/src/dist/stub.exe" "$work/stub-before.exe"
  stubs="now before"
fi

# ---------------------------------------------------------------- setups
# Incompressible, reproducible data: AES-CTR over zeros with a fixed key.
parts=$(( (size_mb + entry_mb - 1) / entry_mb ))
each=$(( size_mb * 1048576 / parts ))
for i in $(seq 1 "$parts"); do
  # openssl ends by a broken pipe once head has its bytes: not a failure.
  head -c "$each" < <(openssl enc -aes-128-ctr -nosalt -K "$(printf '%032x' "$i")" -iv "$(printf '%032x' 7)" \
    < /dev/zero 2>/dev/null) > "$work/payload/daten$i.bin"
done
printf 'Hallo Welt\r\n' > "$work/klein.txt"
names=$(cd "$work/payload" && ls)
for stub in $stubs; do
  echo "large-bench: packing with the stub $stub" >&2
  (cd "$work/payload" && "$root/dist/mksetup" pack --quiet --level 1 --stub "$work/stub-$stub.exe" \
     --out "$work/large-$stub.exe" --title "Gross" --target-dir 'C:\Gross' $names)
  "$root/dist/mksetup" pack --quiet --stub "$work/stub-$stub.exe" --out "$work/small-$stub.exe" \
    --title "Klein" --target-dir 'C:\Klein' "$work/klein.txt"
done

# ---------------------------------------------------------------- runs
. "$root/scripts/wine-session.sh"
cleanup() { wine_session_stop; rm -rf "$work/payload" "$work"/*.exe "$work/before"; }
trap cleanup EXIT
wine_session_start

. "$root/bench/driver-runs.sh"

# One run; leaves runs/NAME.json. small: start to window, then closed.
# large: start to window, then installed while watched; the stub before the
# change has no progress bar, so the watch reads a button's (nothing) and
# only the answers count.
run_setup() {  # small|large, stub, name
  local kind="$1" stub="$2" name="$3" script target status=0 bar="msctls_progress32:0"
  script="$work/runs/$name.txt"
  target="$WINEPREFIX/drive_c/Gross"
  rm -rf "$target"
  [ "$stub" = before ] && bar="Beenden"
  {
    echo "start $(dq "$(winpath "$work/$kind-$stub.exe")")"
    if [ "$kind" = small ]; then
      echo "find-window #32770 \"Klein Setup\" 600000"
      echo "close"
    else
      echo "find-window #32770 \"Gross Setup\" 600000"
      echo "click Installieren post"
      echo "watch $bar 3600000"
      echo "find-dialog Quarvel 600000"
      echo "answer ok"
    fi
    echo "wait-exit 120000"
  } > "$script"
  wine_limited 4000 wine "$wdriver" "$(winpath "$script")" > "$work/runs/$name.out" 2> "$work/runs/$name.err" || true
  python3 - "$kind" "$work/runs/$name.out" "$work/payload" "$target" "$work/runs/$name.json" <<'PY' || status=$?
import filecmp, json, os, sys
kind, answers, payload, target, result = sys.argv[1:6]
lines = [json.loads(l) for l in open(answers, encoding="utf-8", errors="replace") if l.startswith("{")]
bad = [l for l in lines if not l.get("ok")]
if len(lines) != {"small": 4, "large": 7}[kind] or bad:
    sys.exit(f"{answers}: the driver's answers are not all ok: {bad or lines}")
if lines[-1].get("exit_code") != (1 if kind == "small" else 0):
    sys.exit(f"{answers}: the setup ended with code {lines[-1].get('exit_code')}")
r = {"window": lines[0]["ms"] + lines[1]["ms"]}
if kind == "large":
    watch = lines[3]
    if watch["ended_by"] not in ("hidden", "dialog"):  # the window hides before the message
        sys.exit(f"{answers}: the watch ended by {watch['ended_by']}")
    names = sorted(os.listdir(payload))
    if sorted(os.listdir(target)) != names or not all(
            filecmp.cmp(os.path.join(payload, n), os.path.join(target, n), shallow=False) for n in names):
        sys.exit(f"{answers}: not every file arrived byte for byte in {target}")
    r.update(run=lines[2]["ms"] + watch["elapsed_ms"] + lines[4]["ms"], slowest=watch["slowest_ms"],
             slowest_at=watch["slowest_at_ms"], samples=watch["samples"], unanswered=watch["unanswered"],
             moves=watch["moves"], last=watch["last"])
json.dump(r, open(result, "w"))
PY
  [ "$status" = 0 ] || end_leftover "$work/runs/$name.out"
  rm -rf "$target"
  return "$status"
}

run_once() { again_if_the_emulator_broke "$3" run_setup "$@"; }  # as run_setup

export LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"
for n in $(seq 1 "$rounds"); do
  order="small large"
  [ $((n % 2)) = 1 ] || order="large small"
  for stub in $stubs; do
    for kind in $order; do
      echo "large-bench: round $n, $kind, stub $stub" >&2
      run_once "$kind" "$stub" "$kind-$stub-$n"
    done
  done
done
export LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"
large_bytes=$(stat -c %s "$work/large-now.exe")

export WORK="$work" OUT="$out" ROUNDS="$rounds" RERUNS="$reruns" STUBS="$stubs" BEFORE="$before"
export SIZE_MB="$size_mb" ENTRY_MB="$entry_mb" PARTS="$parts" LARGE_BYTES="$large_bytes"
export COMMIT=$(git -C "$root" rev-parse --short HEAD) WINE_VERSION="$(wine --version)" CORES=$(nproc)
export EMULATED=$(grep -q qemu-i386 /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null && echo 1 || echo 0)
python3 - <<'PY'
import datetime, json, os, statistics
E = os.environ
work, rounds, stubs = E["WORK"], int(E["ROUNDS"]), E["STUBS"].split()
def runs(kind, stub):
    return [json.load(open(f"{work}/runs/{kind}-{stub}-{n}.json")) for n in range(1, rounds + 1)]
def col(kind, stub, key):
    return [r[key] for r in runs(kind, stub)]
def cell(values):
    return f"{statistics.median(values):,.0f} ({min(values):,}–{max(values):,})"
label = {"now": f"this commit ({E['COMMIT']})", "before": f"before the change ({E['BEFORE']})"}

L = []
w = L.append
w("# A large product: the window at once, alive all through the run")
w("")
w(f"Generated by `bench/large-bench.sh` on {datetime.date.today()} from commit {E['COMMIT']}. "
  f"{E['WINE_VERSION']} on {E['CORES']} cores"
  + (", 32-bit Wine under qemu-i386 (every instruction of the stub is emulated)" if E["EMULATED"] == "1" else "")
  + f"; load average {E['LOAD_BEFORE']} before the runs, {E['LOAD_AFTER']} after; {rounds} rounds, taking "
  f"turns in which setup goes first; {E['RERUNS']} runs again after the emulator failed.")
w("")
w(f"The large setup: {int(E['SIZE_MB']):,} MiB of incompressible data in {E['PARTS']} files of "
  f"{int(E['SIZE_MB']) * 1048576 // int(E['PARTS']):,} bytes, packed by `mksetup pack --level 1` with its "
  f"checksum trailer: {int(E['LARGE_BYTES']):,} bytes. The one-file setup: one line of text. Times in ms, "
  "median (min–max), taken by the test driver inside Wine: from its `CreateProcess` of the setup to the "
  "setup window being there (it looks every 50 ms), and from the click on \"Installieren\" to "
  "\"Installation abgeschlossen!\". During the run the driver asks the window `WM_NULL` (what Windows asks "
  "a window before it calls it not responding) and the progress bar `PBM_GETPOS`, both answered by the "
  "window's thread, one after the other with 5 ms between: the slowest answer is the longer the window "
  "stayed silent.")
w("")
w("| stub | one-file setup: start to window | large setup: start to window | large / one-file (medians) |")
w("|---|---:|---:|---:|")
for stub in stubs:
    small, large = col("small", stub, "window"), col("large", stub, "window")
    w(f"| {label[stub]} | {cell(small)} | {cell(large)} | "
      f"{statistics.median(large) / statistics.median(small):.2f} |")
w("")
w("| stub | large setup: click to done | slowest answer during the run | when (ms after the click) | "
  "answers asked | unanswered (10 s) | progress bar moves | bar at the end |")
w("|---|---:|---:|---:|---:|---:|---:|---:|")
for stub in stubs:
    rs = runs("large", stub)
    moves = "none (no bar)" if stub == "before" else ", ".join(str(r["moves"]) for r in rs)
    last = "" if stub == "before" else ", ".join(str(r["last"]) for r in rs)
    when = ", ".join(f"{r['slowest_at']:,}" for r in rs)
    asked = ", ".join(f"{r['samples']:,}" for r in rs)
    unanswered = ", ".join(str(r["unanswered"]) for r in rs)
    w(f"| {label[stub]} | {cell(col('large', stub, 'run'))} | {cell(col('large', stub, 'slowest'))} | "
      f"{when} | {asked} | {unanswered} | {moves} | {last} |")
w("")
if E["BEFORE"]:
    w("The click-to-done times are not comparable between the two stubs: with the stub before the change the "
      "window's thread was busy with the run and answered a handful of the driver's questions, while the current "
      "window answers some 150 a second, each a round trip through Wine's server that competes with the run for "
      "the machine's two cores; and the current stub's run first waits for the rest of the checksum, which the "
      "stub before the change had read before its window appeared. Start to done is the sum of the two tables' "
      "times.")
    w("")
open(E["OUT"], "w").write("\n".join(L))
print("\n".join(L))
PY
