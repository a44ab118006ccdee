#!/usr/bin/env bash
# Benchmark (not a test): our setup side by side with a widely used
# installer. The payload of bench/install-bench.sh (same generator, same
# seed) is packed twice: by Debian's makensis (NSIS, zlib, not solid, a plain
# script that installs every file into one folder) and by mksetup. Both
# setups are installed under the same Wine session, one after the other, in
# rounds that take turns in which goes first. Writes bench/peer-bench.md.
#
#   bench/peer-bench.sh [OUT]        (PEER_ROUNDS=N for another number of rounds)
#
# Each run is timed by the test driver (wdriver.exe) inside Wine, from its
# CreateProcess of the setup to the end of the process:
#  - NSIS runs silently (/S /D=...): it checks its CRC over the whole setup,
#    then installs; no window, no question. And, as ours is run, through its
#    window (a directory page and the page that installs): the driver clicks
#    "Install", waits for "Completed" and clicks "Close".
#  - ours silently (/S /D=...): the same as NSIS silent, for deployment.
#  - ours: the driver waits for the setup window, clicks "Installieren",
#    waits for the message "Installation abgeschlossen!", answers it and
#    waits for the end. The driver looks for windows every 50 ms, so the
#    time includes up to two such waits of the bench itself.
# Before every run its target folder is removed, and before ours zlib2.dll
# in the system directory too, so that every round is a first installation.
# After every install each payload file is compared byte for byte with the
# installed one, and nothing else may be in the folder.
#
# To show where the time goes, every round also runs each installer on a
# setup of one small file (its fixed cost: start, window, end) and without
# its checksum (NSIS: `CRCCheck off`; ours: `--no-checksum`, timed to the
# window only).
# Needs: scripts/build.sh tool win32 (dist/, the driver), makensis.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/peer-bench"
out="${1:-$root/bench/peer-bench.md}"
rounds="${PEER_ROUNDS:-3}"
wdriver="$root/build/win32/tests/wdriver/wdriver.exe"
[ -x "$root/dist/mksetup" ] && [ -f "$root/dist/stub.exe" ] && [ -f "$wdriver" ] || {
  echo "build first: scripts/build.sh tool win32" >&2; exit 1; }
command -v makensis >/dev/null || { echo "makensis is missing: scripts/setup-machine.sh installs nsis" >&2; exit 1; }
rm -rf "$work"; mkdir -p "$work/payload" "$work/payload-one" "$work/runs"

# The payload of bench/install-bench.sh: many small text-like files and a
# few large ones, half text, half random bytes; fixed seed.
python3 "$root/bench/make-payload.py" "$work/payload"
cp "$work/payload/klein0000.txt" "$work/payload-one/"
now() { date +%s.%N; }
elapsed_ms() { python3 -c "print(round(($2 - $1) * 1000))"; }
title="Peer"

# Ours: mksetup pack with its defaults (libdeflate level 12, the checksum
# trailer); the same without the trailer; the same with zlib level 9, the
# compressor NSIS uses (size only); and one small file.
pack_ours() {  # payload dir, out, options...
  local dir="$1" setup="$2"; shift 2
  (cd "$dir" && "$root/dist/mksetup" pack --quiet "$@" --out "$setup" --title "$title" \
     --target-dir 'C:\Peer\Quarvel' $(ls))
}
t0=$(now)
pack_ours "$work/payload" "$work/quarvel.exe"
export PACK_OURS_MS=$(elapsed_ms "$t0" "$(now)")
pack_ours "$work/payload" "$work/quarvel-nocrc.exe" --no-checksum
pack_ours "$work/payload" "$work/quarvel-zlib9.exe" --zlib --level 9
pack_ours "$work/payload-one" "$work/quarvel-one.exe"

# NSIS: zlib, not solid (no /SOLID), every file into one folder, in the same
# order as ours. Its CRC check of the whole setup is on by default.
pack_nsis() {  # payload dir, out file name, extra line
  {
    echo 'Unicode true'
    echo "Name \"$title\""
    echo "OutFile \"$2\""
    echo 'SetCompressor zlib'
    echo 'InstallDir "C:\Peer\NSIS"'
    echo 'RequestExecutionLevel admin'
    [ -z "$3" ] || echo "$3"
    echo 'Section'
    echo '  SetOutPath "$INSTDIR"'
    for n in $(ls "$1"); do echo "  File \"$1/$n\""; done
    echo 'SectionEnd'
  } > "$work/${2%.exe}.nsi"
  (cd "$work" && makensis -V1 "${2%.exe}.nsi")
}
t0=$(now)
pack_nsis "$work/payload" nsis.exe ""
export PACK_NSIS_MS=$(elapsed_ms "$t0" "$(now)")
pack_nsis "$work/payload" nsis-nocrc.exe "CRCCheck off"
pack_nsis "$work/payload-one" nsis-one.exe ""
pages=$'Page directory\nPage instfiles'
pack_nsis "$work/payload" nsis-ui.exe "$pages"
pack_nsis "$work/payload-one" nsis-ui-one.exe "$pages"

. "$root/scripts/wine-session.sh"
trap wine_session_stop EXIT
wine_session_start

. "$root/bench/driver-runs.sh"

# What each run is: the setup, how it is driven, the payload it installs.
payload_of() { case "$1" in *-one) echo "$work/payload-one" ;; *) echo "$work/payload" ;; esac; }
mode_of() {
  case "$1" in
    nsis-ui*) echo nsis-window ;; nsis* | quarvel-silent) echo silent ;; quarvel-nocrc) echo window ;; *) echo install ;;
  esac
}

# Writes the driver script of one run.
driver_script() {  # variant, script file
  case "$(mode_of "$1")" in
    silent)
      local exe="$1" dir=NSIS
      [ "$1" != quarvel-silent ] || { exe=quarvel; dir=Quarvel; }
      echo "start $(dq "$(winpath "$work/$exe.exe")") \"\" /S /D=C:\\Peer\\$dir"
      echo "wait-exit 1200000" ;;
    nsis-window)
      echo "start $(dq "$(winpath "$work/$1.exe")")"
      echo "find-window #32770 $(dq "$title Setup: Installation Folder") 300000"
      echo "click Install post"
      echo "find-window #32770 $(dq "$title Setup: Completed") 1200000"
      echo "click Close post"
      echo "wait-exit 120000" ;;
    *)
      echo "start $(dq "$(winpath "$work/$1.exe")")"
      echo "find-window #32770 $(dq "$title Setup") 300000"
      if [ "$(mode_of "$1")" = install ]; then
        echo "click Installieren post"
        echo "find-dialog Quarvel 1200000"
        echo "answer ok"
      else
        echo "close"
      fi
      echo "wait-exit 120000" ;;
  esac > "$2"
}

# Runs one variant and leaves its timings in runs/VARIANT-ROUND.json. Fails
# when a command of the driver failed, the setup ended with another code
# than 0, or a file is missing, differs or is too much.
run_variant() {  # variant, round
  local v="$1" n="$2" dir script answers status=0
  case "$v" in nsis*) dir="$WINEPREFIX/drive_c/Peer/NSIS" ;; *) dir="$WINEPREFIX/drive_c/Peer/Quarvel" ;; esac
  rm -rf "$dir"
  case "$v" in quarvel*) rm -f "$QVA_SYSTEM_DIR/zlib2.dll" ;; esac
  script="$work/runs/$v-$n.txt"; answers="$work/runs/$v-$n.out"
  driver_script "$v" "$script"
  wine_limited 1500 wine "$wdriver" "$(winpath "$script")" > "$answers" 2> "$work/runs/$v-$n.err" || true
  python3 - "$(mode_of "$v")" "$answers" "$(payload_of "$v")" "$dir" "$work/runs/$v-$n.json" <<'PY' || status=$?
import filecmp, json, os, sys
mode, answers, payload, target, result = sys.argv[1:6]
lines = [json.loads(l) for l in open(answers, encoding="utf-8", errors="replace") if l.startswith("{")]
expected = {"silent": 2, "install": 6, "nsis-window": 6, "window": 4}[mode]
bad = [l for l in lines if not l.get("ok")]
if len(lines) != expected or bad:
    sys.exit(f"{answers}: the driver's answers are not all ok: {bad or lines}")
# A window the bench closes ends with "ended by the user" (1); every other run installs (0).
if lines[-1].get("exit_code") != (1 if mode == "window" else 0):
    sys.exit(f"{answers}: the setup ended with code {lines[-1].get('exit_code')}")
ms = [l["ms"] for l in lines]
r = {"total": sum(ms)}
if mode != "silent":
    r["window"] = ms[0] + ms[1]  # start + find-window
if mode in ("install", "nsis-window"):
    # click + wait for the message (ours) or the page "Completed" (NSIS);
    # answer or "Close" + wait-exit
    r.update(install=ms[2] + ms[3], end=ms[4] + ms[5])
if mode != "window":
    names = sorted(os.listdir(payload))
    installed = sorted(os.listdir(target)) if os.path.isdir(target) else []
    if installed != names:
        sys.exit(f"{answers}: installed {len(installed)} files, expected {len(names)}; missing "
                 f"{sorted(set(names) - set(installed))[:5]}, too much {sorted(set(installed) - set(names))[:5]}")
    differ = [n for n in names if not filecmp.cmp(os.path.join(payload, n), os.path.join(target, n), shallow=False)]
    if differ:
        sys.exit(f"{answers}: {len(differ)} files differ from the payload, e.g. {differ[:5]}")
    r["files"] = len(names)
json.dump(r, open(result, "w"))
PY
  [ "$status" = 0 ] || end_leftover "$answers"
  return "$status"
}

# One run, made once more in a restarted session when the emulator broke it.
run_once() { again_if_the_emulator_broke "$1 round $2" run_variant "$1" "$2"; }  # variant, round

export LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"
variants="nsis quarvel nsis-ui nsis-nocrc quarvel-nocrc nsis-one quarvel-one nsis-ui-one quarvel-silent"
for n in $(seq 1 "$rounds"); do
  order="$variants"
  [ $((n % 2)) = 1 ] || order="$(echo $variants | tr ' ' '\n' | tac | tr '\n' ' ')"
  echo "$order" > "$work/runs/order-$n"
  for v in $order; do
    echo "peer-bench: round $n: $v" >&2
    run_once "$v" "$n"
  done
done
export LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"

export WORK="$work" ROUNDS="$rounds" RERUNS="$reruns" OUT="$out" FILES=$(ls "$work/payload" | wc -l)
export BYTES=$(du -sb "$work/payload" | cut -f1) COMMIT=$(git -C "$root" rev-parse --short HEAD)
export WINE_VERSION="$(wine --version)" CORES=$(nproc) NSIS_VERSION="$(makensis -VERSION)"
export EMULATED=$(grep -q qemu-i386 /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null && echo 1 || echo 0)
export OFFSET=$(stat -c %s "$root/dist/stub.exe")
# The compressed sizes of our entries, as mksetup lists them.
"$root/dist/mksetup" list "$work/quarvel.exe" > "$work/quarvel.list"
"$root/dist/mksetup" list "$work/quarvel-zlib9.exe" > "$work/quarvel-zlib9.list"
python3 - <<'PY'
import datetime, json, os, statistics, struct
E = os.environ
work, rounds, out = E["WORK"], int(E["ROUNDS"]), E["OUT"]
def load(v, n):
    return json.load(open(f"{work}/runs/{v}-{n}.json"))
runs = {(v, n): load(v, n) for v in ("nsis", "quarvel", "nsis-ui", "nsis-nocrc", "quarvel-nocrc", "nsis-one",
                                    "quarvel-one", "nsis-ui-one", "quarvel-silent")
        for n in range(1, rounds + 1)}
order = {n: open(f"{work}/runs/order-{n}").read().split() for n in range(1, rounds + 1)}
def col(v, key="total"):
    return [runs[(v, n)][key] for n in range(1, rounds + 1)]
def med(v, key="total"):
    return statistics.median(col(v, key))
def least(v, key="total"):
    return min(col(v, key))
def spread(v):
    return f"{min(v):,}–{max(v):,}"
def f(x):
    return f"{x:,.0f}"
size = {v: os.path.getsize(f"{work}/{v}.exe") for v in ("nsis", "quarvel", "quarvel-zlib9")}

# Where the bytes are. NSIS: its program, then a first header ("NullsoftInst",
# the length of everything behind the program), its compressed script and
# strings, one block per file (a length word, then the deflate data), a CRC.
d = open(f"{work}/nsis.exe", "rb").read()
first = d.find(b"NullsoftInst") - 8
total_len = struct.unpack_from("<i", d, first + 24)[0]
pos, blocks = first + 28, []
while pos < first + total_len - 4:
    n = struct.unpack_from("<I", d, pos)[0] & 0x7FFFFFFF
    blocks.append(n)
    pos += 4 + n
assert pos == first + total_len - 4 == len(d) - 4, "NSIS layout not understood"
nsis_parts = {"program": first, "data": sum(blocks[1:]), "framing": 28 + 4 + blocks[0] + 4 * len(blocks[1:]) + 4}
def ours_parts(v):
    data = 0
    for line in open(f"{work}/{v}.list"):
        p = line.split()
        if len(p) >= 5 and p[0].isdigit() and p[1] in ("target", "system"):
            data += int(p[3].replace(",", ""))
    program = int(E["OFFSET"])
    return {"program": program, "data": data, "framing": size[v] - program - data}
ours_p, zlib_p = ours_parts("quarvel"), ours_parts("quarvel-zlib9")

L = []
w = L.append
w("# Side by side with NSIS")
w("")
w(f"Generated by `bench/peer-bench.sh` on {datetime.date.today()} from commit {E['COMMIT']}. "
  f"{E['WINE_VERSION']} on {E['CORES']} cores"
  + (", 32-bit Wine under qemu-i386 (absolute times are far slower than on Windows; compare the ratios)" if E["EMULATED"] == "1" else "")
  + f"; load average {E['LOAD_BEFORE']} before the runs, {E['LOAD_AFTER']} after (a machine shared with other builds).")
w("")
w(f"Payload: the one of `bench/install-bench.sh` (same generator, same seed): {E['FILES']} files, "
  f"{int(E['BYTES']):,} bytes in all; 600 text-like files of 200 B to 16 KB and 3 files of 10 MiB "
  "(half text, half random bytes).")
w("")
w(f"- NSIS: Debian's `makensis` {E['NSIS_VERSION']}, `Unicode true`, `SetCompressor zlib` (not solid: every file "
  "its own deflate stream), one `File` line per file into `$INSTDIR`, its CRC check on (the default); "
  "installed silently with `/S /D=C:\\Peer\\NSIS`.")
w("- Ours: `mksetup pack` with its defaults (libdeflate level 12, the checksum trailer), installed through "
  "its window.")
w("")
w("## Setup size")
w("")
w("| setup | bytes | against NSIS | program in front | compressed file data | everything else (records, header, checksum) | packing time |")
w("|---|---:|---:|---:|---:|---:|---:|")
w(f"| NSIS (zlib, not solid) | {size['nsis']:,} | 1.000 | {nsis_parts['program']:,} | {nsis_parts['data']:,} | "
  f"{nsis_parts['framing']:,} | {int(E['PACK_NSIS_MS']):,} ms |")
w(f"| **ours** (`mksetup pack`, libdeflate 12) | **{size['quarvel']:,}** | **{size['quarvel'] / size['nsis']:.3f}** | "
  f"{ours_p['program']:,} | {ours_p['data']:,} | {ours_p['framing']:,} | {int(E['PACK_OURS_MS']):,} ms (all cores) |")
w(f"| ours with zlib level 9 (`--zlib --level 9`, NSIS's compressor; size only) | {size['quarvel-zlib9']:,} | "
  f"{size['quarvel-zlib9'] / size['nsis']:.3f} | {zlib_p['program']:,} | {zlib_p['data']:,} | {zlib_p['framing']:,} | |")
w("")
gain = size["nsis"] - size["quarvel"]
w(f"Ours is {abs(gain):,} bytes {'smaller' if gain > 0 else 'LARGER'} ({gain / size['nsis'] * 100:.1f} %): "
  f"{nsis_parts['program'] - ours_p['program']:,} from the smaller program in front, "
  f"{nsis_parts['data'] - ours_p['data']:,} from libdeflate's denser streams, "
  f"{nsis_parts['framing'] - ours_p['framing']:,} in the rest (NSIS compresses its file names with its script; "
  "our records are plain, and each zlib stream carries a 2-byte header and an Adler-32 where NSIS writes raw "
  "deflate behind a 4-byte length).")
w("")
w("## Install time")
w("")
w("Timed by the test driver inside Wine, from the setup's `CreateProcess` to the end of its process, in ms "
  "(Wine's `CreateProcess` alone takes about a quarter of a second here, in every run alike).")
w("")
w("- NSIS silent: start, its CRC check, the installation, the end; no window.")
w("- NSIS through its window (`Page directory`, `Page instfiles`; same script otherwise): start, its CRC "
  "check, the window; the driver's click on \"Install\"; the installation, to the page \"Completed\"; the "
  "driver's click on \"Close\" and the end.")
w("- Ours: start, the structural check and the CRC check, the window; the driver's click on \"Installieren\"; "
  "the installation (with `zlib2.dll` provided into the system directory: every round is a first "
  "installation); the message \"Installation abgeschlossen!\", the driver's answer and the end.")
w("")
w("The driver looks for a window every 50 ms, so runs through a window carry up to about 100 ms of the "
  f"bench's own waiting. {rounds} rounds; each runs every setup of this report once, odd rounds in one order, "
  "even rounds in the reverse order.")
w("")
w("| round | NSIS silent | NSIS window | ours | ours / NSIS silent | ours / NSIS window |")
w("|---:|---:|---:|---:|---:|---:|")
for n in range(1, rounds + 1):
    o, u, q = runs[("nsis", n)], runs[("nsis-ui", n)], runs[("quarvel", n)]
    first_of_two = "NSIS first" if order[n].index("nsis") < order[n].index("quarvel") else "ours first"
    w(f"| {n} ({first_of_two}) | {o['total']:,} | {u['total']:,} | {q['total']:,} | {q['total'] / o['total']:.2f} | "
      f"{q['total'] / u['total']:.2f} |")
w(f"| **median** | **{f(med('nsis'))}** | **{f(med('nsis-ui'))}** | **{f(med('quarvel'))}** | "
  f"**{med('quarvel') / med('nsis'):.2f}** | **{med('quarvel') / med('nsis-ui'):.2f}** |")
w(f"| spread (min–max) | {spread(col('nsis'))} | {spread(col('nsis-ui'))} | {spread(col('quarvel'))} | | |")
w("")
w("Silent, as a deployment tool starts them (`/S /D=...`: no window, no question, the same payload and the same "
  "checks of the installed files; ours provides `zlib2.dll` in every round here too):")
w("")
w("| round | NSIS silent | ours silent | ours / NSIS |")
w("|---:|---:|---:|---:|")
for n in range(1, rounds + 1):
    o, q = runs[("nsis", n)], runs[("quarvel-silent", n)]
    w(f"| {n} | {o['total']:,} | {q['total']:,} | {q['total'] / o['total']:.2f} |")
w(f"| **median** | **{f(med('nsis'))}** | **{f(med('quarvel-silent'))}** | "
  f"**{med('quarvel-silent') / med('nsis'):.2f}** |")
w(f"| spread (min–max) | {spread(col('nsis'))} | {spread(col('quarvel-silent'))} | |")
w("")
w("The two runs through a window, by phase (median, min–max):")
w("")
w("| phase | NSIS window | ours |")
w("|---|---:|---:|")
for key, label in (("window", "start to window (with the checksum check)"),
                   ("install", "click to the end of the installation (\"Completed\" / the message)"),
                   ("end", "last click to the end of the process")):
    w(f"| {label} | {f(med('nsis-ui', key))} ({spread(col('nsis-ui', key))}) | "
      f"{f(med('quarvel', key))} ({spread(col('quarvel', key))}) |")
w("")
files = runs[("nsis", 1)]["files"]
w(f"Every install of the three, in every round, was checked: all {files} files in the target folder, no other "
  "file there, each byte for byte equal to the payload file."
  + (f" Runs made again after the emulator broke the Wine session: {E['RERUNS']}." if E["RERUNS"] != "0" else ""))
w("")
w("## Where the time goes")
w("")
w("The fastest run of each over the same rounds (every round ran each of these once, in turns): the runs "
  "least disturbed by the other work on the machine, so that differences between them mean something; "
  "differences below about 100 ms are still within the noise. The fixed cost is a setup of one small file "
  "run the same way. Without the checksum: NSIS `CRCCheck off` (run silently), ours `--no-checksum` timed "
  "to the window. At this setup's size both checks cost less than the noise of these runs; "
  "`bench/checksum-bench.md` measures them on setups of 100 MiB and 1 GiB.")
w("")
one_n, one_u, one_q = least("nsis-one"), least("nsis-ui-one"), least("quarvel-one")
crc_n = least("nsis") - least("nsis-nocrc")
crc_q = least("quarvel", "window") - least("quarvel-nocrc", "window")
walk_q = least("quarvel-nocrc", "window") - least("quarvel-one", "window")
files_n = least("nsis-nocrc") - one_n
files_u = least("nsis-ui", "install") - least("nsis-ui-one", "install")
files_q = least("quarvel", "install") - least("quarvel-one", "install")
w("| | NSIS silent | NSIS window | ours |")
w("|---|---:|---:|---:|")
w(f"| fixed cost: a setup of one small file, start to end | {f(one_n)} | {f(one_u)} | {f(one_q)} |")
w(f"| &nbsp;&nbsp;of it start to window / click to done / last click to end | | "
  f"{f(least('nsis-ui-one', 'window'))} / {f(least('nsis-ui-one', 'install'))} / {f(least('nsis-ui-one', 'end'))} | "
  f"{f(least('quarvel-one', 'window'))} / {f(least('quarvel-one', 'install'))} / {f(least('quarvel-one', 'end'))} |")
w(f"| checksum check over the whole setup (with − without) | {f(crc_n)} | (as silent) | {f(crc_q)} |")
w(f"| structural check of the {files} records before the window (without checksum − one file, to the window) | | | {f(walk_q)} |")
w(f"| installing the {files} files (silent: without CRC − one file; window: click to done − the same of one file) | "
  f"{f(files_n)} | {f(files_u)} | {f(files_q)} |")
w(f"| **whole install** (fastest run) | **{f(least('nsis'))}** | **{f(least('nsis-ui'))}** | **{f(least('quarvel'))}** |")
w("")
w("| run (ms) | " + " | ".join(f"round {n}" for n in range(1, rounds + 1)) + " |")
w("|---|" + "---:|" * rounds)
for v, key, label in (("nsis-nocrc", "total", "NSIS silent without CRC check"),
                      ("nsis-one", "total", "NSIS silent, one file"),
                      ("nsis-ui-one", "window", "NSIS window, one file, start to window"),
                      ("nsis-ui-one", "install", "NSIS window, one file, click to \"Completed\""),
                      ("nsis-ui-one", "total", "NSIS window, one file, start to end"),
                      ("quarvel-nocrc", "window", "ours without checksum, start to window"),
                      ("quarvel-one", "window", "ours, one file, start to window"),
                      ("quarvel-one", "install", "ours, one file, click to message"),
                      ("quarvel-one", "total", "ours, one file, start to end")):
    w(f"| {label} | " + " | ".join(f"{x:,}" for x in col(v, key)) + " |")
open(out, "w", encoding="utf-8").write("\n".join(L) + "\n")
PY
cat "$out"
