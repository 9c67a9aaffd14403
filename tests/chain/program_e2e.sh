#!/usr/bin/env bash
# End to end: the real program programs the sample package into the sample device
# (scripts/sample/). Run 1: Start is clicked, every row turns green "OK", the restart
# question appears and is answered with OK, the Start button goes away, and every image
# lies byte for byte in the device's memory. Run 2: the device is unplugged inside the
# second image; that row turns red "FAILED", Start stays (as "Retry Programming"), the
# restart question never appears and only the first image reached the memory whole.
# Run 3: Cancel is clicked while the first image verifies; no later image starts and no
# restart question appears; the same button (now "Retry Programming") then programs the whole
# package byte for byte.
# Usage: program_e2e.sh PROGRAM KZWRITE KZVERIFY OUTDIR
set -euo pipefail
program=$1 kzwrite=$2 kzverify=$3 out=$4

# A virtual display of its own: GUI tests that run at the same time must neither cover the
# window nor take its clicks and keys.
if [ "${KAVRA_E2E_DISPLAY:-}" != own ]; then
  KAVRA_E2E_DISPLAY=own exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

rm -rf "$out" && mkdir -p "$out/bin"
cp "$program" "$out/bin/KAVRA-Updater"          # the package is looked for beside the real file
. "$(dirname "$0")/../../scripts/sample-package.sh"
package=$out/bin/KAVRA-Updater.kz
write_sample_package "$kzwrite" "$package"

# The same device, unplugged at a fragment of the second image (the firmware has 391).
sed 's/"rpc": {/"faults": { "unplugAtBlock": 600 }, "rpc": {/' "$sample_devices" > "$out/unplugged.json"
# The same device with a verify wait longer than Cancel waits for the worker.
sed 's/"progress": 50, "delayMs": 300/"progress": 50, "delayMs": 2500/' "$sample_devices" > "$out/slow-verify.json"

pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    sleep 0.5
    kill -9 "$pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$out/program.log" >&2 || true; exit 1; }

shot="$out/window.png"
. "$(dirname "$0")/../support/window_probe.sh"
# Waits while the program programs, until the restart question shows.
awaitRestartQuestion() {
  for _ in $(seq 1 300); do
    [ -n "$(restartWindow)" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended while programming"
    sleep 0.2
  done
  snap
  fail "no restart question (screenshot: $shot)"
}

# launch DEVICES.json MEMORY: starts the program and clicks Start once it is enabled; the
# device writes what it was given into the folder MEMORY.
launch() {
  KAVRA_SIM_DEVICES=$1 KAVRA_SIM_DUMP=$2 "$out/bin/KAVRA-Updater" > "$out/program.log" 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    window=$(xdotool search --onlyvisible --name '^KAVRA-Updater V1\.0\.0$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || fail "no program window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  CX=$X CY=$Y

  local enabled=""
  for _ in $(seq 1 50); do
    snap
    if awk "BEGIN { exit !($(brightest 461 356 118 24) > 0.9) }"; then enabled=yes; break; fi
    sleep 0.2
  done
  [ -n "$enabled" ] || fail "Start stays disabled (screenshot: $shot)"
  xdotool mousemove --window "$window" 520 368 click 1
}

. "$(dirname "$0")/../support/program_end.sh"
stop() {
  end_program "$pid" "$out/program.log"
  pid=""
}

# Run 1: all five images.
launch "$sample_devices" "$out/memory"
awaitRestartQuestion
shows 5 rowsAre green 0 1 2 3 4 || true
cp "$shot" "$out/programmed.png"
for row in 0 1 2 3 4; do
  [ "$(rowColour $row)" = green ] || fail "row $row is $(rowColour $row), not green OK (screenshot: $out/programmed.png)"
done
answer restartWindow || fail "the restart question stays open"
sleep 2
snap
cp "$shot" "$out/done.png"
startVisible && fail "Start is still shown after the last image (screenshot: $out/done.png)"
awk "BEGIN { exit !($(brightest 24 348 400 40) > 0.5) }" || fail "no final text in the comment box (screenshot: $out/done.png)"
stop
"$kzverify" "$package" "$out/memory" > "$out/verify.log" || fail "the device's memory differs from the package: $(cat "$out/verify.log")"

# Run 2: unplugged inside the second image.
launch "$out/unplugged.json" "$out/memory-unplugged"
ended=""
for _ in $(seq 1 150); do
  [ -n "$(restartWindow)" ] && fail "the restart question appeared after a failure"
  snap
  if [ "$(rowColour 1)" = red ]; then ended=yes; break; fi
  sleep 0.2
done
[ -n "$ended" ] || fail "the second row never turned red FAILED (screenshot: $shot)"
sleep 1
snap
cp "$shot" "$out/failed.png"
[ -z "$(restartWindow)" ] || fail "the restart question appeared after a failure"
[ "$(rowColour 0)" = green ] || fail "row 0 is $(rowColour 0), not green OK"
[ "$(rowColour 2)" != green ] || fail "row 2 shows OK although it was never programmed"
startVisible || fail "Start (Retry Programming) is not shown after the failure (screenshot: $out/failed.png)"
stop
"$kzverify" "$package" "$out/memory-unplugged" > "$out/verify-unplugged.log" && fail "kzverify found the whole package after the unplug"
grep -qx "OK firmware.bin" "$out/verify-unplugged.log" || fail "the firmware is not whole after the unplug: $(cat "$out/verify-unplugged.log")"
grep -q "^OK sounds.bnk" "$out/verify-unplugged.log" && fail "the interrupted sound bank counts as whole"

# Run 3: Cancel while the first image (the firmware, first by range) verifies. The range dump
# is written when the device is told the image is done, just before verify.
grep -q '"delayMs": 2500' "$out/slow-verify.json" || fail "the sample device has no verify script to slow down"
launch "$out/slow-verify.json" "$out/memory-cancelled"
firmwareDump=$out/memory-cancelled/device1-range-00000000.bin
for _ in $(seq 1 150); do [ -f "$firmwareDump" ] && break; sleep 0.1; done
[ -f "$firmwareDump" ] || fail "the first image never reached its end"
sleep 0.5
xdotool mousemove --window "$window" 520 368 click 1
# The worker's verify wait outlasts Cancel's own wait; the run has ended when its done message
# brings Refresh back. Until then the button still means Cancel, so Retry is clicked only after.
shows 15 refreshVisible || fail "Refresh does not come back after Cancel (screenshot: $shot)"
sleep 1   # an image wrongly started by the done message would show by now
snap
cp "$shot" "$out/cancelled.png"
[ -z "$(restartWindow)" ] || fail "the restart question appeared after Cancel"
[ "$(ls "$out/memory-cancelled")" = "device1-range-00000000.bin" ] || fail "another image started after Cancel: $(ls "$out/memory-cancelled" | tr "\n" " ")"
[ "$(rowColour 1)" = "other(211,211,211)" ] || fail "row 1 is $(rowColour 1) after Cancel, not idle (screenshot: $out/cancelled.png)"
startVisible || fail "Retry Programming is not shown after Cancel (screenshot: $out/cancelled.png)"
xdotool mousemove --window "$window" 520 368 click 1
awaitRestartQuestion
answer restartWindow || fail "the restart question stays open"
sleep 1
stop
"$kzverify" "$package" "$out/memory-cancelled" > "$out/verify-cancelled.log" || fail "after Cancel and Retry the device's memory differs from the package: $(cat "$out/verify-cancelled.log")"

echo "PASS: programmed five images byte for byte, restart answered; unplugged run ended FAILED; cancelled run stopped, then Retry programmed everything; screenshots in $out"
