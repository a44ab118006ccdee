# The test driver's side of the Wine benchmarks (checksum-bench.sh,
# peer-bench.sh, large-bench.sh), sourced by them once their session has
# started (scripts/wine-session.sh); they set $wdriver.

# A Linux path as Wine's Z: drive shows it.
winpath() { echo "Z:${1//\//\\}"; }
# One quoted word of a driver line: inside quotes the driver reads \\ and \"
# as escapes (and \n, \r, \t), so backslashes are doubled.
dq() { local s="${1//\\/\\\\}"; echo "\"${s//\"/\\\"}\""; }

# Ends the setup that a failed run left behind (its pid from the driver's
# answer to "start").
end_leftover() {  # answers file
  local pid
  pid=$(sed -n 's/.*"cmd":"start","pid":\([0-9]*\).*/\1/p' "$1" | head -1)
  [ -z "$pid" ] || echo "kill $pid" | wine_limited 60 wine "$wdriver" - >/dev/null 2>&1 || true
}

# Runs COMMAND; when it fails and the emulator broke the session's own
# machinery, the session restarts and the command runs once more (counted
# in $reruns). LABEL names the run in what it says.
reruns=0
again_if_the_emulator_broke() {  # label, command...
  local label="$1" bench
  shift
  bench="$(basename "$0" .sh)"
  if "$@"; then return 0; fi
  if trouble="$(wine_session_trouble)"; then
    echo "$bench: RERUN $label after the emulator failed: $trouble" >&2
    reruns=$((reruns + 1))
    wine_session_restart
    "$@"
  else
    echo "$bench: $label failed" >&2; return 1
  fi
}
