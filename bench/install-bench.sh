#!/usr/bin/env bash
# Benchmark (not a test): the installer's time from the click on
# "Installieren" to "Installation abgeschlossen!" against a plain
# inflate-and-write loop (bench/inflate_loop.cpp) over the same entries with
# the same zlib2.dll, both in one Wine session, several rounds alternating
# which goes first; medians and spread. The same loop writing through the
# installer's own OutputFile runs beside them and shows what that way of
# writing costs. Also the peak working set of an install of the payload's
# largest entry alone. Writes bench/install-bench.md.
#
#   bench/install-bench.sh [--steps [--against REV]] [OUT.md]
#
# --steps also builds the stub's timing build (QVA_STEP_TIMING, from a copy
# of the source tree as it is, so dist/ keeps the real stub) and reports
# where the installer's time goes, step class by step class. --against REV
# builds the timing build of the commit REV as well (it must have the timing
# build) and measures both, alternating, in the same session.
# QVA_BENCH_ROUNDS sets the number of rounds (default 5).
# Needs: scripts/build.sh tool win32 (dist/, build/win32).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/install-bench"
steps=0
against=""
if [ "${1:-}" = "--steps" ]; then steps=1; shift; fi
if [ "$steps" = 1 ] && [ "${1:-}" = "--against" ]; then against="$2"; shift 2; fi
out="${1:-$root/bench/install-bench.md}"
rounds="${QVA_BENCH_ROUNDS:-5}"
bench_bin="$root/build/win32/bench"
for f in "$root/dist/mksetup" "$root/dist/stub.exe" "$root/dist/zlib2.dll" \
         "$bench_bin/inflate_loop.exe" "$bench_bin/install_timer.exe"; do
  [ -f "$f" ] || { echo "missing $f; build first: scripts/build.sh tool win32" >&2; exit 1; }
done
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
against_commit=""
rm -rf "$work"; mkdir -p "$work/payload" "$work/largest"

# Payload: many small text-like files and a few large mixed ones, fixed seed.
python3 "$root/bench/make-payload.py" "$work/payload"
files=$(ls "$work/payload" | wc -l)
bytes=$(du -sb "$work/payload" | cut -f1)
pack() {  # pack OUT TITLE TARGETDIR STUB FILE...
  local out="$1" title="$2" dir="$3" stub="$4"; shift 4
  "$root/dist/mksetup" pack --quiet --stub "$stub" --out "$out" --title "$title" --target-dir "$dir" "$@"
}
(cd "$work/payload" && pack "$work/setup.exe" Benchmark 'C:\Bench\Setup' "$root/dist/stub.exe" $(ls))
setup_size=$(stat -c %s "$work/setup.exe")

# The largest entry alone (the first of the largest, by original size).
largest=$("$root/dist/mksetup" list "$work/setup.exe" | awk '$2 ~ /^(target|system)$/ {
  gsub(",", "", $3); gsub(",", "", $4); if ($3 + 0 > best) { best = $3 + 0; c = $4; name = $5 } }
  END { print name, best, c }')
read -r largest_name largest_size largest_compressed <<<"$largest"
cp "$work/payload/$largest_name" "$work/largest/"
(cd "$work/largest" && pack "$work/largest.exe" Largest 'C:\Bench\Largest' "$root/dist/stub.exe" "$largest_name")

timing_build() {  # timing_build DIR: the timing build of the tree in DIR; its stub is DIR/dist/stub.exe
  (cd "$1" && cmake --preset win32 -DCMAKE_CXX_FLAGS=-DQVA_STEP_TIMING >/dev/null &&
   cmake --build --preset win32 --target stub >"$1.log" 2>&1) || {
    echo "timing build failed, see $1.log" >&2; exit 1; }
}
step_labels=()
if [ "$steps" = 1 ]; then
  # The tree as it is (uncommitted changes included), copied so that its
  # dist/ is its own.
  mkdir -p "$work/steps-now"
  git -C "$root" ls-files -z --cached --others --exclude-standard | (cd "$root" && tar --null -T - -cf -) |
    tar -xf - -C "$work/steps-now"
  timing_build "$work/steps-now"
  (cd "$work/payload" && pack "$work/steps-now.exe" Benchmark 'C:\Bench\Setup' "$work/steps-now/dist/stub.exe" $(ls))
  step_labels=(now)
  if [ -n "$against" ]; then
    against_commit=$(git -C "$root" rev-parse --short "$against")
    mkdir -p "$work/steps-against"
    git -C "$root" archive "$against" | tar -xf - -C "$work/steps-against"
    timing_build "$work/steps-against"
    (cd "$work/payload" && pack "$work/steps-against.exe" Benchmark 'C:\Bench\Setup' "$work/steps-against/dist/stub.exe" $(ls))
    step_labels=(against now)
  fi
fi

# A Wine session of its own on a private Xvfb, the way the tests get theirs.
. "$root/scripts/wine-session.sh"
trap wine_session_stop EXIT
wine_session_start
cp "$root/dist/zlib2.dll" "$bench_bin/inflate_loop.exe" "$bench_bin/install_timer.exe" "$work/"
winpath() { echo 'Z:'"${1//\//\\}"; }
drive_c="$WINEPREFIX/drive_c"

run_loop() {  # run_loop [--output-file]: prints the loop's line
  rm -rf "$drive_c/Bench/Loop"
  wine_limited 600 wine "$work/inflate_loop.exe" "$(winpath "$work/setup.exe")" "$(winpath "$work/zlib2.dll")" \
    'C:\Bench\Loop' "$@" 2>/dev/null | tr -d '\r' | grep "ms="
}
run_setup() {  # run_setup SETUP TITLE TARGET: a fresh machine each time (no zlib2.dll, no target)
  rm -rf "$drive_c/Bench/$3" "$QVA_SYSTEM_DIR/zlib2.dll" "$drive_c/qva-steps.txt"
  wine_limited 900 wine "$work/install_timer.exe" "$(winpath "$1")" "$2 Setup" 2>/dev/null | tr -d '\r' | grep "ms="
  local n; n=$(ls "$drive_c/Bench/$3" | wc -l)
  [ "$n" = "$4" ] || { echo "$1 installed $n of $4 files" >&2; return 1; }
}

: >"$work/rounds.txt"
run_one() {  # run_one installer|loop|output-file
  case "$1" in
    installer) run_setup "$work/setup.exe" Benchmark Setup "$files" ;;
    loop) run_loop ;;
    output-file) run_loop --output-file ;;
  esac
}
kinds=(loop installer output-file)
for r in $(seq 1 "$rounds"); do
  for k in 0 1 2; do  # each round starts with the next kind
    kind=${kinds[$(( (r + k) % 3 ))]}
    echo "round $r $kind $(run_one "$kind")" | tee -a "$work/rounds.txt"
  done
done

: >"$work/largest.txt"
for r in 1 2 3; do
  echo "installer $(run_setup "$work/largest.exe" Largest Largest 1)" | tee -a "$work/largest.txt"
done

: >"$work/steps.txt"
for r in $(seq 1 $(( ${#step_labels[@]} ? rounds : 0 ))); do
  order=("${step_labels[@]}")
  [ $((r % 2)) = 0 ] && [ ${#order[@]} = 2 ] && order=("${order[1]}" "${order[0]}")
  for label in "${order[@]}"; do
    line=$(run_setup "$work/steps-$label.exe" Benchmark Setup "$files")
    echo "round $r $label $line steps: $(tr -d '\r' <"$drive_c/qva-steps.txt" | tr '\n' ' ')" | tee -a "$work/steps.txt"
  done
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

commit="$(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- Installer bench || echo ' with uncommitted changes')"
emulated=$(grep -q qemu-i386 /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null && echo ", 32-bit Wine under qemu-i386 (absolute times are far slower than on Windows; compare the ratio)" || true)
export work out files bytes setup_size against_commit largest_name largest_size largest_compressed load_start load_end commit emulated
export wine_version="$(wine --version)" cores="$(nproc)" today="$(date -u +%Y-%m-%d)"
python3 - <<'PY'
import os, re, statistics
E = os.environ
work = E["work"]
def fields(line): return {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", line)}
inst = [fields(l) for l in open(work + "/rounds.txt") if " installer " in l]
loop = [fields(l) for l in open(work + "/rounds.txt") if " loop " in l]
viaof = [fields(l) for l in open(work + "/rounds.txt") if " output-file " in l]
med = statistics.median
def spread(xs): return "%.0f–%.0f" % (min(xs), max(xs))
def mb(b): return "%.1f MiB" % (b / 1048576)
ims = [x["ms"] for x in inst]
lms = [x["ms"] for x in loop]
pairs = [i / l for i, l in zip(ims, lms)]
md = ["""# Installation benchmark

Generated by `bench/install-bench.sh` on {today} from commit {commit}.
Wine {wine_version} on {cores} cores{emulated}.
Load average (1, 5, 15 min) at the start: {load_start}; at the end: {load_end} (the machine is shared).

Payload: {files} files, {bytes} bytes in all: 600 text-like files of 200 B to 16 KB and 3 files of 10 MiB (half text, half random bytes).
Setup: {setup_size} bytes. Every round installs into an empty target directory on a system without zlib2.dll.
""".format(**E)]
md.append("""
## Time

{n} rounds in one Wine session; each round runs the three below, each
round starting with the next of them.

| | median | spread (min–max) |
|---|---:|---:|
| installer (`install_timer.exe`): click on "Installieren" to "Installation abgeschlossen!" on screen | {im:.0f} ms | {isp} ms |
| plain inflate-and-write loop (`inflate_loop.exe`): zlib2.dll loaded to last file closed | {lm:.0f} ms | {lsp} ms |
| of the loop: reading the records | {lr:.0f} ms | |
| of the loop: inflating | {li:.0f} ms | |
| of the loop: creating, writing, closing the files | {lw:.0f} ms | |
| **ratio installer / loop** (of the medians) | **{ratio:.2f}** | per round: {pmin:.2f}–{pmax:.2f} |
| ratio of the fastest rounds (the least disturbed by other work on the machine) | {fratio:.2f} | |
| the loop writing through the installer's `OutputFile` instead (`--output-file`) | {om:.0f} ms | {osp} ms |
| of it: creating, writing, putting the files in place | {ow:.0f} ms | |
| ratio of that loop to the plain one (of the medians) | {oratio:.2f} | |

The loop is what one would write with the C library and plain Win32 calls,
and nothing of the installer's code: each record read field by field
through a 64 KB buffer (as the installer reads ahead), inflated into a
buffer of its stored size, the file created with CREATE_ALWAYS, written in
one call and closed. The installer's time also holds what the loop does not
do: zlib2.dll provisioning, each file marked for deletion until it is
complete (a file that replaces an older one is written beside it and put in
place by a rename; here every destination is new), the registration check,
letting window events run, hiding the window and showing the completion
message. `install_timer.exe` clicks by posting the button's
command to the window and looks for the message every 10 ms. The third
line is the plain loop once more, but writing each file the way the
installer does (its own `OutputFile`): what that way of writing costs by
itself.
""".format(n=len(ims), im=med(ims), isp=spread(ims), lm=med(lms), lsp=spread(lms),
           lr=med([x["read_ms"] for x in loop]), li=med([x["inflate_ms"] for x in loop]),
           lw=med([x["write_ms"] for x in loop]), ratio=med(ims) / med(lms), pmin=min(pairs), pmax=max(pairs),
           fratio=min(ims) / min(lms),
           om=med([x["ms"] for x in viaof]), osp=spread([x["ms"] for x in viaof]),
           ow=med([x["write_ms"] for x in viaof]), oratio=med([x["ms"] for x in viaof]) / med(lms)))

steps = [l for l in open(work + "/steps.txt")]
if steps:
    # The timing build writes each step by its name. Builds from before that
    # wrote its number: the steps as they were numbered then.
    numbered = ("FixTargetDir FixSystemDir TestEmptyPath ShowInvalidPath LeaveRun TestLibraryMissing "
                "ReadLibraryResource OpenLibraryFile WriteLibraryFile CloseLibraryFile TrialLoadLibrary "
                "TestLibraryLoaded DeleteLibraryFile ShowLibraryFailure EndAfterLibraryFailure ReleaseLibrary "
                "CreateTargetDir SetUpLoop ReadEntry TestEntryDir ChooseTargetDir ChooseSystemDir InflateEntry "
                "OpenEntryFile WriteEntryFile CloseEntryFile RegisterEntryFile LetEventsRun AdvanceLoop "
                "CloseArchive HideWindow ShowCompleted EndAfterCompletion").split()
    classes = [("zlib2.dll provisioning, target directory", numbered[:18]),
               ("reading the records", ["ReadEntry"]),
               ("choosing the directory", ["TestEntryDir", "ChooseTargetDir", "ChooseSystemDir"]),
               ("inflating", ["InflateEntry"]), ("opening the output file", ["OpenEntryFile"]),
               ("writing", ["WriteEntryFile"]), ("closing: putting the file in place", ["CloseEntryFile"]),
               ("registration check", ["RegisterEntryFile"]), ("letting window events run", ["LetEventsRun"]),
               ("loop advance", ["AdvanceLoop"]), ("closing the archive, hiding the window", ["CloseArchive", "HideWindow"])]
    # What the classes leave: the completion message and the end.
    unclassed = {"ShowCompleted", "EndAfterCompletion"}
    names = [c[0] for c in classes] + ["the completion message until on screen, and the click's way in", "**in all**"]
    rows = {}
    for line in steps:
        head, tail = line.split("steps:")
        label = head.split()[2]
        total = fields(head)["ms"]
        words = tail.split()
        us = {}
        for i in range(0, len(words) - 2, 3):
            step = numbered[int(words[i]) - 1] if words[i].isdigit() else words[i]
            us[step] = int(words[i + 2])
        vals = [sum(us.get(s, 0) for s in steps_of) / 1000 for _, steps_of in classes]
        vals.append(total - sum(t for s, t in us.items() if s not in unclassed) / 1000)
        vals.append(total)
        rows.setdefault(label, []).append(vals)
    labels = [l for l in ("against", "now") if l in rows]
    heads = {"against": "commit " + E["against_commit"] + " (before)", "now": "this commit"}
    md.append("""
## Where the installer's time goes

The stub's timing build (`--steps`: `QVA_STEP_TIMING`, never shipped) adds up
the time spent in each step of the run. {n} rounds{alt}, medians per class
and their spread (the medians of the classes need not add up to the median
in all). The loop's classes, from the rounds above, for comparison: reading
{lr:.0f} ms, inflating {li:.0f} ms, creating, writing and closing {lw:.0f} ms.

| step class |{cols}
|---|{bars}
""".format(n=len(rows[labels[-1]]), alt=", the two builds alternating" if len(labels) == 2 else "",
           lr=med([x["read_ms"] for x in loop]), li=med([x["inflate_ms"] for x in loop]),
           lw=med([x["write_ms"] for x in loop]),
           cols="".join(" %s |" % heads[l] for l in labels), bars="---:|" * len(labels)))
    for i, name in enumerate(names):
        cells = []
        for l in labels:
            col = [v[i] for v in rows[l]]
            cells.append(" %.0f ms (%.0f–%.0f) |" % (med(col), min(col), max(col)))
        md.append("| %s |%s\n" % (name, "".join(cells)))

    if "now" in rows:
        def now(i): return med([v[i] for v in rows["now"]])
        base = med(lms)
        parts = [("writing each file through `OutputFile` (marked for deletion until it is complete): the "
                  "`--output-file` loop less the plain one", med([x["ms"] for x in viaof]) - base),
                 ("the completion message until on screen, and the click's way in", now(11)),
                 ("zlib2.dll provisioning, target directory", now(0)),
                 ("closing the archive, hiding the window", now(10)),
                 ("letting window events run, the registration check, choosing the directory, the loop advance",
                  now(8) + now(7) + now(2) + now(9))]
        md.append("""
## What the difference is made of

The installer takes {gap:.0f} ms more than the loop (medians of the first
table); a ratio of 1.2 leaves room for {room:.0f} ms. What the installer does
beyond the loop, measured: the first row from the rounds of the first table,
the others from the timing build's rounds (this commit), which ran after
them, under the load of their own moment.

| | ms | of the loop's time |
|---|---:|---:|
""".format(gap=med(ims) - base, room=0.2 * base))
        for name, ms in parts:
            md.append("| %s | %.0f | %.0f %% |\n" % (name, ms, 100 * ms / base))
        message = now(11)
        md.append("""
Not accounted for by these rows: {rest:.0f} ms (the rows come from rounds of
their own). The completion message is something the loop has no
counterpart for, and the user waits for it: without it the installer takes
{without:.2f} × the loop. What each file costs beyond the loop is its
deletion mark, set when it is created and taken off when it is complete
(two calls of the system per file), the price of leaving nothing unfinished
behind however the program ends.
""".format(rest=med(ims) - base - sum(ms for _, ms in parts), without=(med(ims) - message) / base))

largest = [fields(l) for l in open(work + "/largest.txt")]
before = med([x["working_set_before"] for x in largest])
peak = med([x["peak_working_set"] for x in largest])
C, O = int(E["largest_compressed"]), int(E["largest_size"])
md.append("""
## Memory: the largest entry alone

A setup with only `{name}` ({O:,} bytes, {C:,} compressed), {n} installs. The
counters are Windows' own (`GetProcessMemoryInfo` on the setup's process,
read from outside by `install_timer.exe`); under Wine they are the Linux
process's (VmRSS, VmHWM), which also hold Wine's and the emulator's own
memory. So the working set with the window on screen, before the click, is
the base that the installation adds to.

| | bytes |
|---|---:|
| working set before the click (median) | {b:,} ({bm}) |
| peak working set at the completion message (median) | {p:,} ({pm}) |
| **added by the installation** | **{d:,} ({dm})** |
| compressed + original size of the entry | {co:,} ({com}) |
| added minus (compressed + original) | {x:,} ({xm}) |
""".format(name=E["largest_name"], O=O, C=C, n=len(largest), b=int(before), bm=mb(before), p=int(peak), pm=mb(peak),
           d=int(peak - before), dm=mb(peak - before), co=C + O, com=mb(C + O), x=int(peak - before - C - O),
           xm=mb(peak - before - C - O)))
open(E["out"], "w").write("".join(md))
PY
cat "$out"
