#!/usr/bin/env bash
# Builds the archive reader's libFuzzer target with clang and runs it for a
# while (default 30 s; FUZZ_SECONDS overrides). Crashes land in
# build/fuzz/artifacts and fail the run. Longer runs: FUZZ_SECONDS=3600.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/fuzz"
mkdir -p "$out/corpus" "$out/artifacts"
src=(
  "$root/tests/fuzz/fuzz_archive_reader.cpp"
  "$root/Installer/archive/ArchiveFormat.cpp"
  "$root/Installer/archive/Windows1252.cpp"
  "$root/Installer/common/ByteSource.cpp"
  "$root/Installer/common/Str.cpp"
)
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/Installer" "${src[@]}" -o "$out/fuzz_archive_reader"
# Seed: a small valid archive and a header-only one.
python3 - "$out/corpus" <<'PY'
import struct, sys, os
d = sys.argv[1]
def field(b): return struct.pack('<H', len(b)) + b
hdr = b'QVA' + field(b'Demo') + field(b'C:\\Demo') + struct.pack('<i', 2)
e1 = field(b'a.txt') + struct.pack('<iB', 3, 0) + field(b'x\x9c\x03\x00\x00\x00\x00\x01')
e2 = field(b'b.dll') + struct.pack('<iB', 1, 1) + struct.pack('<HI', 0xFFFF, 3) + b'abc'
open(os.path.join(d, 'seed-valid'), 'wb').write(hdr + e1 + e2)
open(os.path.join(d, 'seed-empty'), 'wb').write(b'QVA' + field(b'') + field(b'') + struct.pack('<i', 0))
PY
seconds="${FUZZ_SECONDS:-30}"
echo "fuzzing the archive reader for ${seconds}s"
"$out/fuzz_archive_reader" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 \
  -artifact_prefix="$out/artifacts/" "$out/corpus" 2>"$out/fuzz.log" || {
  tail -40 "$out/fuzz.log"
  echo "fuzz: FAILED (see $out/artifacts)"
  exit 1
}
tail -3 "$out/fuzz.log"
echo "fuzz: no crash in ${seconds}s"
