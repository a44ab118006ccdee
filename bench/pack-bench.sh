#!/usr/bin/env bash
# Packing benchmark of mksetup: setup size and packing time for zlib level 9
# and libdeflate level 12, on one thread and on all cores, for one
# deterministic payload (text-like and binary files, tens of MB). Writes
# bench/pack-bench.md. A report, not a test: nothing here fails on slowness.
#
# Usage: bench/pack-bench.sh [--repeat N] [--keep]
#   MKSETUP=path  the tool (default: dist/mksetup)
#   STUB=path     the stub (default: dist/stub.exe, else a stand-in of the
#                 right size, which packs and verifies just the same)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
repeat=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "pack-bench: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

mksetup="${MKSETUP:-$root/dist/mksetup}"
[ -x "$mksetup" ] || { echo "pack-bench: no $mksetup (build the host preset first)" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/pack-bench.XXXXXX")"
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
report="$root/bench/pack-bench.md"

offset="$(sed -n 's/^#define QVA_ARCHIVE_OFFSET \([0-9][0-9]*\).*/\1/p' "$root/Installer/core/archive/ArchiveOffset.h")"
stub="${STUB:-$root/dist/stub.exe}"
stub_kind="dist/stub.exe"
if [ ! -f "$stub" ]; then
  stub="$work/stub.exe"
  stub_kind="stand-in PE32 header padded to ArchiveOffset"
  python3 - "$stub" "$offset" <<'PY'
import struct, sys
b = bytearray(int(sys.argv[2]))
b[0:2] = b"MZ"; struct.pack_into("<I", b, 0x3C, 0x80)
b[0x80:0x84] = b"PE\0\0"; struct.pack_into("<H", b, 0x84, 0x14C)
open(sys.argv[1], "wb").write(b)
PY
fi

# The payload: the same bytes on every machine and every run.
payload="$work/payload"
mkdir -p "$payload"
python3 - "$payload" <<'PY'
import random, struct, sys, os
out = sys.argv[1]
rng = random.Random(20261212)
words = ("setup install registry value key library function return include static const "
         "Datei Verzeichnis Fehler Installation Komponente Benutzer Pfad Version build "
         "if else for while int char void struct class public private namespace").split()
def text(n, style):
    parts, size = [], 0
    while size < n:
        if style == "source":
            line = "    " * rng.randint(0, 3) + " ".join(rng.choice(words) for _ in range(rng.randint(2, 9))) + ";\n"
        elif style == "log":
            line = "2026-12-%02d %02d:%02d:%02d [%s] %s %d\n" % (rng.randint(1, 28), rng.randint(0, 23),
                   rng.randint(0, 59), rng.randint(0, 59), rng.choice(("INFO", "WARN", "DEBUG")),
                   " ".join(rng.choice(words) for _ in range(rng.randint(3, 12))), rng.randint(0, 99999))
        else:
            line = "<entry name=\"%s\" size=\"%d\" flags=\"0x%08x\"/>\n" % (rng.choice(words), rng.randint(0, 10**6), rng.getrandbits(32))
        parts.append(line); size += len(line)
    return "".join(parts)[:n].encode("latin-1")
def table(n):  # structured binary: records of small integers, like code or resources
    b = bytearray()
    while len(b) < n:
        b += struct.pack("<IHHf", rng.randint(0, 4096), rng.randint(0, 255), rng.choice((0, 1, 2, 0xFFFF)), rng.random())
    return bytes(b[:n])
files = {}
for i in range(6): files["src%02d.cpp" % i] = text(2_000_000 + i * 150_000, "source")
for i in range(3): files["app%d.log" % i] = text(3_000_000, "log")
files["manifest.xml"] = text(1_500_000, "xml")
for i in range(3): files["data%d.bin" % i] = table(3_000_000)
files["media.bin"] = rng.randbytes(6_000_000)     # already compressed, like images or archives
files["small.ico"] = rng.randbytes(766)
for name, data in files.items():
    with open(os.path.join(out, name), "wb") as f: f.write(data)
PY
payload_bytes=$(cat "$payload"/* | wc -c)
payload_files=$(ls "$payload" | wc -l)
cores=$(nproc)
cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
[ -n "$cpu" ] || cpu="$(uname -m)"

runs=()
declare -A size_of time_of cpu_of file_of
bench() {  # label, then pack options
  local label="$1"; shift
  local out="$work/$(echo "$label" | tr -c 'a-zA-Z0-9\n' '_').exe"
  local best="" bestcpu=""
  for _ in $(seq "$repeat"); do
    local t
    t=$( { TIMEFORMAT='%R %U %S'; time "$mksetup" pack --quiet --out "$out" --title "Bench" \
           --target-dir 'C:\Programme\Bench' --stub "$stub" "$@" "$payload"/* >/dev/null 2>&1; } 2>&1 )
    best=$(echo "$t" | awk -v best="$best" '{ if (best == "" || $1 < best) best = $1; print best }')
    bestcpu=$(echo "$t" | awk -v best="$bestcpu" '{ c = $2 + $3; if (best == "" || c < best) best = c; print best }')
  done
  "$mksetup" verify "$out" >/dev/null
  runs+=("$label")
  size_of[$label]=$(stat -c %s "$out")
  time_of[$label]=$(printf '%.2f' "$best")
  cpu_of[$label]=$(printf '%.2f' "$bestcpu")
  file_of[$label]="$out"
  echo "pack-bench: $label: ${size_of[$label]} bytes, ${time_of[$label]} s wall, ${cpu_of[$label]} s CPU" >&2
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
bench "zlib 9, 1 thread"          --zlib --level 9 --jobs 1
bench "zlib 9, $cores threads"     --zlib --level 9 --jobs "$cores"
bench "libdeflate 12, 1 thread"   --level 12 --jobs 1
bench "libdeflate 12, $cores threads" --level 12 --jobs "$cores"
bench "libdeflate 6, $cores threads"  --level 6 --jobs "$cores"

load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
same() { cmp -s "${file_of[$1]}" "${file_of[$2]}" && echo "identical" || echo "DIFFERENT"; }
z1="zlib 9, 1 thread"; zn="zlib 9, $cores threads"; l1="libdeflate 12, 1 thread"; ln="libdeflate 12, $cores threads"
zs=${size_of[$z1]}; ls_=${size_of[$l1]}

{
  echo "# mksetup packing benchmark"
  echo
  echo "Made by \`bench/pack-bench.sh\` on $(date -u +%Y-%m-%d). Not a test: numbers depend on the machine."
  echo
  echo "- Machine: $cpu, $cores cores"
  echo "- Tool: $("$mksetup" --version)"
  echo "- Stub: $stub_kind ($offset bytes)"
  echo "- Payload: $payload_files files, $payload_bytes bytes, generated deterministically by the script:"
  echo "  source-like text 13.3 MB, log text 9 MB, XML-like text 1.5 MB, structured binary records 9 MB,"
  echo "  random (already compressed) data 6 MB, one small icon"
  echo "- Time: wall clock and CPU time (user + system) of one \`mksetup pack\`, each the best of $repeat runs"
  echo "- Load average before / after: $load_before / $load_after (other work on the machine inflates"
  echo "  wall-clock times; CPU time is the steadier measure of compression cost)"
  echo
  echo "| Compression | Threads | Setup size (bytes) | vs. zlib 9 | Wall time (s) | CPU time (s) |"
  echo "|---|---:|---:|---:|---:|---:|"
  for r in "${runs[@]}"; do
    eng="${r%%,*}"; thr="${r#*, }"; thr="${thr%% *}"
    pct=$(awk -v s="${size_of[$r]}" -v z="$zs" 'BEGIN { printf "%+.2f", (s - z) * 100 / z }')
    printf '| %s | %s | %s | %s %% | %s | %s |\n' "$eng" "$thr" "${size_of[$r]}" "$pct" "${time_of[$r]}" "${cpu_of[$r]}"
  done
  echo
  echo "Setups from 1 thread and from $cores threads: zlib 9 $(same "$z1" "$zn"), libdeflate 12 $(same "$l1" "$ln")."
  echo "Every setup above passed \`mksetup verify\`."
  echo
  saved=$((zs - ls_))
  echo "libdeflate 12 makes the setup $saved bytes ($(awk -v a="$saved" -v z="$zs" 'BEGIN { printf "%.2f", a * 100 / z }') %) smaller than zlib 9;"
  echo "it takes $(awk -v a="${cpu_of[$l1]}" -v b="${cpu_of[$z1]}" 'BEGIN { printf "%.1f", a / b }') times the CPU time of zlib 9,"
  echo "and $cores threads bring libdeflate 12 from ${time_of[$l1]} s to ${time_of[$ln]} s."
  echo "Each file is one stream compressed on one thread: the gain from more threads approaches"
  echo "the number of cores when there are many files of similar cost, and a payload of one big"
  echo "file gains nothing."
} > "$report"
echo "pack-bench: wrote $report" >&2
