#!/usr/bin/env bash
# Runs the Windows-side suites under 32-bit Wine, one at a time, in one
# private Wine prefix and Xvfb display that live for this run only:
#   tests/wdriver/selfcheck.py        the test bench's own checks
#   build/wintest/tests/win/*_tests.exe  GoogleTest programs (wintest preset)
#   tests/e2e/test_*.py               end-to-end tests of the setup
# Ends with the line "N passed, N failed, N skipped"; exits non-zero on any
# failure, a GoogleTest program of tests/win that was not built and a test
# file that holds no tests included.
#
# Needs: the win32 build (dist/stub.exe, tests/wdriver), for the GoogleTest
# programs the wintest build; a machine prepared by scripts/setup-machine.sh.
#
#   scripts/test-wine.sh [--no-selfcheck] [--no-gtest] [--no-e2e] [--keep-session] [FILE...]
#
# Failed end-to-end tests leave the programs' Wine logs and a screenshot in
# build/e2e-artifacts/<test>/.
set -uo pipefail
cd "$(dirname "$0")/.."
exec python3 tests/e2e/runner.py "$@"
