#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: native unit and
# tool tests (ctest), the installation and package check, two builds compared
# byte for byte (scripts/check-reproducible.sh), a short fuzz run of the archive reader, and under Wine
# the Windows-side GoogleTest programs and the end-to-end tests of the setup.
# Ends with one line "N passed, N failed, N skipped" over everything that ran
# (a test that skipped itself, GoogleTest's GTEST_SKIP or unittest's skip,
# counts as skipped, never as passed); the line before it counts the Wine
# tests that ran a second time because the emulator (not the product) failed
# under them ("N reruns after the emulator failed").
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [ "${QVA_SKIP_SETUP:-0}" != 1 ]; then
  bash scripts/setup-machine.sh || { echo "machine setup failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
fi
bash scripts/build.sh || { echo "build failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }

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

passed=0
failed=0
skipped=0
stage_failed=()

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
  [ "$f" -eq 0 ] || stage_failed+=(ctest)
else
  failed=$((failed + 1)); stage_failed+=(ctest)
fi

# The installation and the package, then two builds compared byte for
# byte (a few minutes; QVA_SKIP_REPRO=1 leaves it out).
echo "== package"
if bash scripts/test-package.sh 2>&1 | tee "$root/build/package-test.log" | tail -3 && grep -q "^package: OK" "$root/build/package-test.log"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); stage_failed+=(package)
fi
if [ "${QVA_SKIP_REPRO:-0}" != 1 ]; then
  echo "== reproducible build (of the commit checked out)"
  if bash scripts/check-reproducible.sh 2>&1 | tee "$root/build/reproducible.log"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); stage_failed+=(reproducible)
  fi
fi

echo "== fuzz"
wait "$fuzz_pid"
fuzz_rc=$?
fuzz_pid=""
cat "$fuzz_log"
if [ "$fuzz_rc" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); stage_failed+=(fuzz); fi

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
  failed=$((failed + 1))
fi
[ "$wine_rc" -eq 0 ] || stage_failed+=(wine)
reruns=$(grep -E "^[0-9]+ reruns? after the emulator failed" "$wine_log" | tail -1 | sed -E 's/^([0-9]+) .*/\1/')

echo
[ ${#stage_failed[@]} -eq 0 ] || echo "failed stages: ${stage_failed[*]}"
reruns="${reruns:-0}"
echo "$reruns $([ "$reruns" = 1 ] && echo rerun || echo reruns) after the emulator failed"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ ${#stage_failed[@]} -eq 0 ]
