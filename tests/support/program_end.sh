# Ends the program of an end-to-end script (sourced; the caller defines fail). The program
# is closed the way the framework takes an interrupt: as a closed window. It must end
# cleanly, and nothing in its output may be a sanitizer's report: under scripts/asan.sh or
# scripts/tsan.sh a report does not always change the exit status.
# Usage: end_program PID LOG
end_program() {
  local pid=$1 log=$2 status=0
  kill -INT "$pid"
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && fail "the program does not close"
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "the program ended with status $status on closing"
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error: ' "$log"; then
    fail "a sanitizer reported in the program"
  fi
}
