#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (tests/fuzz, a CMake project of its
# own) and runs each for a share of FUZZ_SECONDS (default 30 s in all: half
# for the archive reader, a quarter each for the list-file parser and the
# entry-name rules). Crashes land in build/fuzz/artifacts and fail the run.
# Longer runs: FUZZ_SECONDS=3600.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/fuzz"
mkdir -p "$out/artifacts"
cmake -S "$root/tests/fuzz" -B "$out/build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$out/build" -j2 --target fuzz_archive_reader fuzz_list_file fuzz_entry_names >/dev/null
python3 "$root/tests/fuzz/make_seeds.py" "$out/corpus"

total="${FUZZ_SECONDS:-30}"
archive_s=$((total / 2)); list_s=$((total / 4)); names_s=$((total - archive_s - list_s))
# target, seconds, longest input: the archive reader's inputs reach past the
# 32-bit long form's threshold of 65,535 bytes, twice over.
run() {
  local target="$1" seconds="$2" max_len="$3"
  echo "fuzzing $target for ${seconds}s"
  "$out/build/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=1024 \
    -artifact_prefix="$out/artifacts/$target-" "$out/corpus/$target" 2>"$out/$target.log" || {
    tail -40 "$out/$target.log"
    echo "fuzz: $target FAILED (see $out/artifacts)"
    exit 1
  }
  tail -1 "$out/$target.log"
}
run archive_reader "$archive_s" 200000
run list_file "$list_s" 8192
run entry_names "$names_s" 1024
echo "fuzz: no crash in ${total}s"
