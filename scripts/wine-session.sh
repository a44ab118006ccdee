# Sourced, not run: gives a shell script its Wine session the way the tests
# get theirs (tests/e2e/harness.py): a fresh copy of the prefix template that
# is booted once per machine, Wine's server and desktop already up, on a
# private Xvfb unless a display is named. Boots and starts have time limits
# and are tried again when the emulator loses Wine's server on the way.
#
#   . scripts/wine-session.sh
#   wine_session_start [--display D] [DIR]   start it and export WINEPREFIX,
#                                           DISPLAY, ... and QVA_WINE_SESSION
#   wine_limited SECONDS COMMAND...          any Wine command, ended when it
#                                           overruns (exit 124)
#   wine_session_trouble                     prints what the emulator broke of
#                                           the session's own machinery (its
#                                           server, desktop, display); fails
#                                           when the session is sound
#   wine_session_restart                     starts it again in place
#   wine_session_stop [--keep-files]         end it (idempotent; for traps)

wine_session_harness="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/e2e/harness.py"
wine_session_root=""

wine_session_start() {
  local root
  root="$(python3 "$wine_session_harness" start "$@")" || return 1
  wine_session_root="$root"
  eval "$(python3 "$wine_session_harness" env "$root")"
}

wine_limited() {
  local seconds="$1"
  shift
  timeout --kill-after=15 "$seconds" "$@"
}

wine_session_trouble() {
  python3 "$wine_session_harness" trouble "$wine_session_root"
}

wine_session_restart() {
  python3 "$wine_session_harness" restart "$wine_session_root" || return 1
  eval "$(python3 "$wine_session_harness" env "$wine_session_root")"
}

wine_session_stop() {
  [ -n "$wine_session_root" ] || return 0
  python3 "$wine_session_harness" stop "$@" "$wine_session_root" || true
  wine_session_root=""
}
