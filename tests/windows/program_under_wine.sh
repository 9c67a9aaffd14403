#!/usr/bin/env bash
# End to end with the real Windows program under Wine. The executable lies alone in a folder
# with the test WINUSB.DLL and SETUPAPI.DLL (no ".kz" beside it: the package can only come
# from its ARCHIVE resource); the sample device stands behind them.
# Run 1 (transfers complete later, ERROR_IO_PENDING): the device is listed and chosen, Start is
# clicked, every row turns green "OK", the restart question is answered, the final text of the
# text package shows and is answered, and every range of the device holds the package byte for byte.
# Run 2 (transfers complete at once): the device is unplugged inside the second image; that row
# shows "FAILED", Start comes back as "Retry Programming" and no restart question appears.
# Texts are read from Wine's font trace (what the program lays out for drawing), colours from
# screenshots. Usage: program_under_wine.sh EXE DLL_DIR PACKAGE KZVERIFY DEVICES OUTDIR
set -euo pipefail
exe=$1 dlls=$2 package=$3 kzverify=$4 devices=$5 out=$6

# A display of its own: other tests' windows must neither cover ours nor take its clicks.
if [ "${KAVRA_E2E_DISPLAY:-}" != own ]; then
  KAVRA_E2E_DISPLAY=own exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

. "$(dirname "$0")/wine_prefix.sh"
mkdir -p "$out"
use_wine_prefix "$out/prefix" "$dlls" stand-ins
rm -rf "$out/app" "$out"/memory* && mkdir -p "$out/app"
cp "$exe" "$out/app/KAVRA-Updater.exe"
cp "$dlls/WINUSB.DLL" "$dlls/SETUPAPI.DLL" "$out/app/"

# The same device, unplugged at a fragment of the second image (the firmware has 128).
sed 's/"rpc": {/"faults": { "unplugAtBlock": 170 }, "rpc": {/' "$devices" > "$out/unplugged.json"

pid=""
cleanup() { [ -z "$pid" ] || wineserver -k 2>/dev/null || true; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$out/program.log" >&2 || true; exit 1; }

shot="$out/window.png"
# Positions are in the content; Wine draws the frame and caption around it (CX, CY below).
. "$(dirname "$0")/../support/window_probe.sh"
# The box that shows the final text carries the program's title, as the main window does.
finalWindow() { xdotool search --onlyvisible --name "^$title_pattern\$" 2>/dev/null | grep -vx "$window" | head -n1 || true; }
texts=$out/texts.log
drawn() { laid_out "$1" "$texts"; }
# The texts of the program's text package, newlines as the font trace writes them.
text_package=$(dirname "$0")/../../platform/win/resources/textpackage
title=$(cat "$text_package/AppTitle")
title_pattern=$(printf '%s' "$title" | sed 's/[.()]/\\&/g')
success_text=$(sed ':a;N;$!ba;s/\n/\\n/g' "$text_package/SuccessText")

# launch DEVICES MEMORY [PENDING]: starts the program and clicks Start once the device is chosen.
launch() {
  KAVRA_SIM_DEVICES=$(windows_path "$1") KAVRA_SIM_DUMP=$(windows_path "$2") KAVRA_SIM_PENDING=${3:-0} \
    start_traced "$out/program.log" "$texts" "$out/app/KAVRA-Updater.exe"
  window=""
  for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    window=$(xdotool search --onlyvisible --name "^$title_pattern\$" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || fail "no program window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  CX=$((X + (WIDTH - 600) / 2)) CY=$((Y + HEIGHT - 400 - (WIDTH - 600) / 2))

  local enabled=""
  for _ in $(seq 1 100); do
    snap
    if drawn "KAVRA Stage Piano SP-1" && awk "BEGIN { exit !($(brightest 461 356 118 24) > 0.9) }"; then
      enabled=yes
      break
    fi
    sleep 0.2
  done
  [ -n "$enabled" ] || fail "the device is not listed with Start enabled (screenshot: $shot)"
  xdotool mousemove "$((CX + 520))" "$((CY + 368))" click 1
}

stop() {
  wineserver -k 2>/dev/null || true
  pid=""
}

# Run 1: all five images, every transfer pending first.
launch "$devices" "$out/memory" 1
question=""
for _ in $(seq 1 300); do
  question=$(restartWindow)
  [ -n "$question" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended while programming"
  sleep 0.2
done
[ -n "$question" ] || { snap; fail "no restart question (screenshot: $shot)"; }
# Under Wine the window behind the question now and then is not painted again while the
# question is open (seen: the last row still at "Verify 50%" and Cancel still shown after
# 5 s, then every row "OK" once the boxes had closed), so the rows' colours are checked then.
snap
cp "$shot" "$out/programmed.png"
drawn "OK" || fail "no row reads \"OK\""
answer restartWindow || fail "the restart question stays open"
final=""
for _ in $(seq 1 50); do
  if drawn "$success_text" && [ -n "$(finalWindow)" ]; then final=yes; break; fi
  sleep 0.2
done
snap
cp "$shot" "$out/final.png"
[ -n "$final" ] || fail "no final text (screenshot: $out/final.png)"
answer finalWindow || fail "the box with the final text stays open"
sleep 1
shows 5 rowsAre green 0 1 2 3 4 || true
cp "$shot" "$out/done.png"
for row in 0 1 2 3 4; do
  [ "$(rowColour $row)" = green ] || fail "row $row is $(rowColour $row), not green (screenshot: $out/done.png)"
done
startVisible && fail "Start is still shown after the last image (screenshot: $out/done.png)"
cp "$texts" "$out/texts-programmed.log"
stop
"$kzverify" "$package" "$out/memory" > "$out/verify.log" || fail "the device's memory differs from the package: $(cat "$out/verify.log")"

# Run 2: unplugged inside the second image, every transfer complete at once.
launch "$out/unplugged.json" "$out/memory-unplugged" 0
ended=""
for _ in $(seq 1 150); do
  [ -n "$(restartWindow)" ] && fail "the restart question appeared after a failure"
  if drawn "FAILED" && drawn "Retry Programming"; then ended=yes; break; fi
  sleep 0.2
done
[ -n "$ended" ] || { snap; fail "no \"FAILED\" row and \"Retry Programming\" (screenshot: $shot)"; }
sleep 1
failedRows() { rowsAre green 0 && rowsAre red 1; }
shows 5 failedRows || true
cp "$shot" "$out/failed.png"
[ -z "$(restartWindow)" ] || fail "the restart question appeared after a failure"
[ "$(rowColour 0)" = green ] || fail "row 0 is $(rowColour 0), not green"
[ "$(rowColour 1)" = red ] || fail "row 1 is $(rowColour 1), not red (screenshot: $out/failed.png)"
startVisible || fail "Retry Programming is not shown (screenshot: $out/failed.png)"
cp "$texts" "$out/texts-unplugged.log"
stop
"$kzverify" "$package" "$out/memory-unplugged" > "$out/verify-unplugged.log" && fail "kzverify found the whole package after the unplug"
grep -qx "OK firmware.bin" "$out/verify-unplugged.log" || fail "the firmware is not whole after the unplug: $(cat "$out/verify-unplugged.log")"
grep -q "^OK sounds.bnk" "$out/verify-unplugged.log" && fail "the interrupted sound bank counts as whole"

echo "PASS: the Windows program programmed five images byte for byte under Wine, restart answered;" \
     "the unplugged run ended FAILED with Retry Programming; screenshots in $out"
