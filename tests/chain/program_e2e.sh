#!/usr/bin/env bash
# End to end: the real program programs the sample package into a simulated device.
# Run 1: Start is clicked, every row turns green "OK", the restart question appears and is
# answered with OK, and the Start button goes away. Run 2: the device is unplugged inside the
# second image; that row turns red "FAILED", Start stays (as "Retry Programming") and the
# restart question never appears.
# Usage: program_e2e.sh PROGRAM KZWRITE OUTDIR
set -euo pipefail
program=$1 kzwrite=$2 out=$3

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

rm -rf "$out" && mkdir -p "$out/bin"
cp "$program" "$out/bin/KAVRA-Updater"          # the package is looked for beside the real file

# Three images, one stored and two compressed, listed out of range order.
cat > "$out/package.json" <<'JSON'
{ "version": "0x0200",
  "images": [
    { "name": "sounds.bin", "title": "Sound Bank", "kind": "binary", "size": 600000, "seed": 2,
      "compressed": true, "level": 6, "rangeKind": 2, "loadAddress": "0x200000" },
    { "name": "demo.bin", "title": "Demo Songs and Styles", "kind": "binary", "size": 30001, "seed": 3,
      "compressed": true, "level": 9, "rangeKind": 3, "loadAddress": "0x400000" },
    { "name": "firmware.bin", "title": "FW", "kind": "binary", "size": 200000, "seed": 1,
      "compressed": false, "rangeKind": 1, "loadAddress": "0x10000" } ] }
JSON
"$kzwrite" "$out/bin/KAVRA-Updater.kz" "$out/package.json"

# One device that takes the package and asks for a restart at the end.
cat > "$out/devices.json" <<'JSON'
{ "devices": [ {
    "strings": { "1": "KAVRA", "2": "KAVRA Stage Piano SP-1", "3": "SP1-0001", "4": "Updater (RPC)" },
    "rpc": {
      "fragmentWordSize": 256,
      "ranges": [ { "startHigh": 1, "endHigh": 16, "kind": 1, "name": "Firmware" },
                  { "startHigh": 32, "endHigh": 48, "kind": 2, "name": "Sounds" },
                  { "startHigh": 64, "endHigh": 72, "kind": 3, "name": "Demo" } ],
      "programStateScripts": { "6": [ { "progress": 65535, "param": 1 } ] },
      "finalizeScript": [ { "progress": 40, "delayMs": 100 }, { "progress": 65535 } ],
      "verifyScript": [ { "progress": 50, "delayMs": 100, "param": 7 }, { "progress": 65535 } ] } } ] }
JSON
# The same device, unplugged at a fragment of the second image (the firmware has 391).
sed 's/"rpc": {/"faults": { "unplugAtBlock": 600 }, "rpc": {/' "$out/devices.json" > "$out/unplugged.json"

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
snap() { import -window root "$shot"; }
# Brightest grey level (0..1) in a part of the window given in window coordinates.
brightest() { convert "$shot" -crop "$3x$4+$((X + $1))+$((Y + $2))" +repage -colorspace gray -format '%[fx:maxima]' info:; }
# The colour of a row's Progress cell: green, red or other.
rowColour() {
  local c
  c=$(convert "$shot" -crop "1x1+$((X + 30))+$((Y + 120 + 22 * $1))" +repage -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
  case $c in 0,128,0) echo green ;; 255,0,0) echo red ;; *) echo "other($c)" ;; esac
}
startVisible() { awk "BEGIN { exit !($(brightest 461 356 118 24) > 0.5) }"; }
restartWindow() { xdotool search --onlyvisible --name '^Programming completed successfully$' 2>/dev/null | head -n1 || true; }

# launch DEVICES.json: starts the program and clicks Start once it is enabled.
launch() {
  KAVRA_SIM_DEVICES=$1 "$out/bin/KAVRA-Updater" > "$out/program.log" 2>&1 &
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

  local enabled=""
  for _ in $(seq 1 50); do
    snap
    if awk "BEGIN { exit !($(brightest 461 356 118 24) > 0.9) }"; then enabled=yes; break; fi
    sleep 0.2
  done
  [ -n "$enabled" ] || fail "Start stays disabled (screenshot: $shot)"
  xdotool mousemove --window "$window" 520 368 click 1
}

stop() { cleanup; pid=""; }

# Run 1: all three images.
launch "$out/devices.json"
question=""
for _ in $(seq 1 300); do
  question=$(restartWindow)
  [ -n "$question" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended while programming"
  sleep 0.2
done
[ -n "$question" ] || { snap; fail "no restart question (screenshot: $shot)"; }
snap
cp "$shot" "$out/programmed.png"
for row in 0 1 2; do
  [ "$(rowColour $row)" = green ] || fail "row $row is $(rowColour $row), not green OK (screenshot: $out/programmed.png)"
done
xdotool key --window "$question" Return
for _ in $(seq 1 50); do [ -z "$(restartWindow)" ] && break; sleep 0.1; done
[ -z "$(restartWindow)" ] || fail "the restart question stays open"
sleep 2
snap
cp "$shot" "$out/done.png"
startVisible && fail "Start is still shown after the last image (screenshot: $out/done.png)"
awk "BEGIN { exit !($(brightest 24 348 400 40) > 0.5) }" || fail "no final text in the comment box (screenshot: $out/done.png)"
stop

# Run 2: unplugged inside the second image.
launch "$out/unplugged.json"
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

echo "PASS: programmed three images, restart answered; unplugged run ended FAILED; screenshots in $out"
