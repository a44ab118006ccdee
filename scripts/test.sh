#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: native unit and
# tool tests (ctest), the installation and package check, two builds compared
# byte for byte (scripts/check-reproducible.sh), a short fuzz run of the archive reader, and under Wine
# the Windows-side GoogleTest programs and the end-to-end tests of the setup.
# Ends with one line "N passed, N failed, N skipped" over the tests that ran,
# native, Windows-side GoogleTest and end-to-end (a test that skipped itself,
# GoogleTest's GTEST_SKIP or unittest's skip, counts as skipped, never as
# passed; a suite that could not run at all counts as one failure); the line
# before it counts the Wine tests that ran a second time because the emulator
# (not the product) failed under them ("N reruns after the emulator failed").
# The stages that are no tests (the machine setup, the build, the package
# check, the reproducible build, the fuzz run) are counted apart: each says on
# a line of its own, "stage NAME: passed|FAILED|left out (what it counted)",
# above those two; a failed stage fails the run.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

passed=0
failed=0
skipped=0
reruns=0
stage_lines=()
stage_failed=()

# One stage's outcome: its name, passed|FAILED|left out, what it counted.
stage() {
  stage_lines+=("stage $1: $2 ($3)")
  [ "$2" != FAILED ] || stage_failed+=("$1")
}

summary() {
  echo
  local l
  for l in "${stage_lines[@]}"; do echo "$l"; done
  [ ${#stage_failed[@]} -eq 0 ] || echo "failed stages: ${stage_failed[*]}"
  echo "$reruns $([ "$reruns" = 1 ] && echo rerun || echo reruns) after the emulator failed"
  echo "$passed passed, $failed failed, $skipped skipped"
}

if [ "${QVA_SKIP_SETUP:-0}" != 1 ]; then
  if bash scripts/setup-machine.sh; then
    stage setup passed "the packages, locales and binfmt entry of scripts/setup-machine.sh"
  else
    stage setup FAILED "scripts/setup-machine.sh; no test ran"; summary; exit 1
  fi
else
  stage setup "left out" "QVA_SKIP_SETUP=1"
fi
if bash scripts/build.sh; then
  stage build passed "the presets tool, host, win32 and wintest"
else
  stage build FAILED "scripts/build.sh, presets tool, host, win32, wintest; no test ran"; summary; exit 1
fi

# The Wine session starts now, while the native tests and the fuzz run, and
# the Wine tests below use it (unless one is given in QVA_WINE_SESSION).
session_start_pid=""
own_session=""
if [ -z "${QVA_WINE_SESSION:-}" ]; then
  python3 tests/e2e/harness.py start >"$root/build/wine-session.dir" 2>"$root/build/wine-session-start.log" &
  session_start_pid=$!
fi
fuzz_pid=""
end_session() {
  [ -z "$fuzz_pid" ] || kill "$fuzz_pid" 2>/dev/null || true
  [ -z "$session_start_pid" ] || kill "$session_start_pid" 2>/dev/null || true
  [ -z "$own_session" ] || python3 tests/e2e/harness.py stop "$own_session" || true
}
trap end_session EXIT

# The fuzz run (one core, mostly waiting on its clock) goes side by side
# with the native tests; its output follows theirs.
fuzz_log="$root/build/fuzz-run.log"
bash scripts/run-fuzz.sh >"$fuzz_log" 2>&1 &
fuzz_pid=$!

# ctest ends with "N% tests passed, F tests failed out of T", where the
# passed share holds the tests that skipped themselves (GTEST_SKIP); those
# are listed apart under "The following tests did not run:" with
# "(Skipped)", and are counted as skipped here.
echo "== native tests (ctest)"
ctest_log="$root/build/ctest.log"
ctest --preset host -j2 2>&1 | tee "$ctest_log"
line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$ctest_log" | tail -1)
if [ -n "$line" ]; then
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  t=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  s=$(sed -n '/^The following tests did not run:/,/^$/p' "$ctest_log" | grep -cE "^[[:space:]]*[0-9]+ - .* \(Skipped\)$")
  passed=$((passed + t - f - s)); failed=$((failed + f)); skipped=$((skipped + s))
else
  echo "ctest gave no summary: the native tests count as one failure"
  failed=$((failed + 1))
fi

# The installation and the package, then two builds compared byte for
# byte (a few minutes; QVA_SKIP_REPRO=1 leaves it out).
echo "== package"
package_counted="the tool installed under an unusual prefix packs, verifies and extracts a setup without --stub; the .deb's contents and dependencies"
if bash scripts/test-package.sh 2>&1 | tee "$root/build/package-test.log" | tail -3 && grep -q "^package: OK" "$root/build/package-test.log"; then
  stage package passed "$package_counted"
else
  stage package FAILED "$package_counted; build/package-test.log"
fi
if [ "${QVA_SKIP_REPRO:-0}" != 1 ]; then
  echo "== reproducible build (of the commit checked out)"
  repro_log="$root/build/reproducible.log"
  bash scripts/check-reproducible.sh 2>&1 | tee "$repro_log"
  repro_rc=${PIPESTATUS[0]}
  same=$(grep -c "^reproducible: same " "$repro_log")
  differ=$(grep -c "^reproducible: DIFFER " "$repro_log")
  if [ "$repro_rc" -eq 0 ]; then
    stage reproducible passed "$same artifacts byte for byte the same in two builds"
  elif [ "$differ" -gt 0 ]; then
    stage reproducible FAILED "$differ of $((same + differ)) artifacts differ between two builds; $repro_log"
  else
    stage reproducible FAILED "a build did not finish; $repro_log"
  fi
else
  stage reproducible "left out" "QVA_SKIP_REPRO=1"
fi

echo "== fuzz"
wait "$fuzz_pid"
fuzz_rc=$?
fuzz_pid=""
cat "$fuzz_log"
fuzzed=$(grep -c "^fuzzing " "$fuzz_log")
if [ "$fuzz_rc" -eq 0 ]; then
  stage fuzz passed "$fuzzed targets fuzzed for ${FUZZ_SECONDS:-30} s in all, no crash"
else
  stage fuzz FAILED "$fuzzed targets started; $fuzz_log"
fi

echo "== Wine: Windows-side and end-to-end tests"
if [ -n "$session_start_pid" ]; then
  if wait "$session_start_pid"; then
    own_session="$(cat "$root/build/wine-session.dir")"
    export QVA_WINE_SESSION="$own_session"
  else
    echo "the Wine session started with the native tests failed; the Wine tests start their own"
  fi
  session_start_pid=""
  cat "$root/build/wine-session-start.log"
fi
wine_log="$root/build/wine-tests.log"
bash scripts/test-wine.sh 2>&1 | tee "$wine_log"
wine_rc=${PIPESTATUS[0]}
line=$(grep -E "^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$" "$wine_log" | tail -1)
if [ -n "$line" ]; then
  read -r p f s <<<"$(echo "$line" | sed -E 's/^([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped$/\1 \2 \3/')"
  passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
  if [ "$wine_rc" -ne 0 ] && [ "$f" -eq 0 ]; then failed=$((failed + 1)); fi
else
  echo "the Wine tests gave no summary: they count as one failure"
  failed=$((failed + 1))
fi
reruns=$(grep -E "^[0-9]+ reruns? after the emulator failed" "$wine_log" | tail -1 | sed -E 's/^([0-9]+) .*/\1/')
reruns="${reruns:-0}"

summary
[ "$failed" -eq 0 ] && [ ${#stage_failed[@]} -eq 0 ]
