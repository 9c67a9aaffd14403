#!/usr/bin/env bash
# Builds KAVRA-Updater and the package tools, writes the sample update package beside the
# program and starts it with one simulated device (scripts/sample/). On a desktop it only
# opens the window. Without a display it does the program's main job under Xvfb: waits for
# the device, clicks Start, answers the restart question, saves a screenshot of the final
# window, ends the program and checks byte for byte what reached the device's memory.
#
# With --windows the same job is done by the real 32-bit Windows program under Wine, with the
# test WINUSB.DLL and SETUPAPI.DLL beside it (tests/windows/dlls): on a desktop its window
# opens; without a display tests/windows/program_under_wine.sh programs the device, checks
# the memory byte for byte, and then unplugs the device inside the second image.
set -euo pipefail
cd "$(dirname "$0")/.."
bash .ci/install-deps
build=${KAVRA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ "${1:-}" = --windows ]; then
  cmake --build "$build" --target kavra_windows kzverify -j"$(nproc)"
  windows=$(realpath "$build/windows")
  dlls=$windows/build/test-dlls
  demo=$(realpath -m "$build/demo-windows")
  . scripts/sample-package.sh
  if [ -z "${DISPLAY:-}" ]; then
    exec bash tests/windows/program_under_wine.sh "$windows/build/KAVRA-Updater.exe" "$dlls" \
      "$windows/KAVRA-Updater.kz" "$(realpath "$build/tools/kzverify")" "$sample_devices" "$demo"
  fi
  . tests/windows/wine_prefix.sh
  use_wine_prefix "$demo/prefix" "$dlls" stand-ins
  rm -rf "$demo/app" && mkdir -p "$demo/app"
  cp "$windows/build/KAVRA-Updater.exe" "$dlls/WINUSB.DLL" "$dlls/SETUPAPI.DLL" "$demo/app/"
  export KAVRA_SIM_DEVICES KAVRA_SIM_DUMP
  KAVRA_SIM_DEVICES=$(windows_path "$sample_devices") KAVRA_SIM_DUMP=$(windows_path "$demo/memory")
  echo "Starting $demo/app/KAVRA-Updater.exe under Wine (devices $sample_devices);"
  echo "afterwards: $build/tools/kzverify $windows/KAVRA-Updater.kz $demo/memory"
  exec wine "$demo/app/KAVRA-Updater.exe"
fi
cmake --build "$build" --target KAVRA-Updater kzwrite kzverify -j"$(nproc)"

program=$(realpath "$build/app/KAVRA-Updater")
package=$(dirname "$program")/KAVRA-Updater.kz     # looked for beside the program
demo=$(realpath -m "$build/demo")
memory=$demo/memory
rm -rf "$memory" && mkdir -p "$demo"

. scripts/sample-package.sh
write_sample_package "$build/tools/kzwrite" "$package"
export KAVRA_SIM_DEVICES=$sample_devices KAVRA_SIM_DUMP=$memory

if [ -n "${DISPLAY:-}" ]; then
  echo "Starting $program (package $package, devices $KAVRA_SIM_DEVICES)"
  exec "$program"
fi

# Runs on the virtual display: the whole job, as a user would click it.
drive() {
  local pid window question shot=$demo/KAVRA-Updater.png log=$demo/program.log
  fail() { echo "FAIL: $*" >&2; cat "$log" >&2 || true; exit 1; }
  snap() { import -window root "$demo/screen.png"; }
  # Brightest grey level (0..1) of a part of the window, in window coordinates.
  brightest() {
    convert "$demo/screen.png" -crop "$3x$4+$((X + $1))+$((Y + $2))" +repage -colorspace gray -format '%[fx:maxima]' info:
  }
  # The colour of a table row's Progress cell.
  rowColour() {
    convert "$demo/screen.png" -crop "1x1+$((X + 30))+$((Y + 120 + 22 * $1))" +repage \
      -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
  }
  # Darkest grey level of a part of the window.
  darkest() {
    convert "$demo/screen.png" -crop "$3x$4+$((X + $1))+$((Y + $2))" +repage -colorspace gray -format '%[fx:minima]' info:
  }
  above() { awk "BEGIN { exit !($1 > $2) }"; }
  findWindow() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true; }

  "$program" > "$log" 2>&1 &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT

  echo "Waiting for the window and the device..."
  window=""
  for _ in $(seq 1 300); do
    kill -0 $pid 2>/dev/null || fail "KAVRA-Updater ended early"
    window=$(findWindow '^KAVRA-Updater V1\.0\.0$')
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || fail "no window titled \"KAVRA-Updater V1.0.0\""
  eval "$(xdotool getwindowgeometry --shell "$window")"

  local enabled=""
  for _ in $(seq 1 100); do    # the device reports itself selected ("Preparing device") first
    snap
    if above "$(brightest 461 356 118 24)" 0.9; then enabled=yes; break; fi
    sleep 0.2
  done
  [ -n "$enabled" ] || fail "Start stays disabled"

  echo "Device selected; clicking Start..."
  xdotool mousemove --window "$window" 520 368 click 1
  question=""
  for _ in $(seq 1 600); do
    kill -0 $pid 2>/dev/null || fail "KAVRA-Updater ended while programming"
    question=$(findWindow '^Programming completed successfully$')
    [ -n "$question" ] && break
    sleep 0.2
  done
  [ -n "$question" ] || { snap; cp "$demo/screen.png" "$shot"; fail "no restart question (screenshot: $shot)"; }

  echo "Programming completed; answering the restart question with OK..."
  # The key goes to the focused box, never with --window: the box closes on the press, and
  # xdotool would then send the release to the closed window and leave Return held down.
  # Press again only while the question is still there.
  for _ in $(seq 1 50); do
    question=$(findWindow '^Programming completed successfully$')
    [ -z "$question" ] && break
    xdotool windowfocus --sync "$question" 2>/dev/null || true
    xdotool key Return 2>/dev/null || true
    sleep 0.3
  done
  # Finished: the question gone, Start hidden and text in the comment box.
  finished() {
    [ -z "$(findWindow '^Programming completed successfully$')" ] && ! above "$(brightest 461 356 118 24)" 0.5 \
      && above "$(brightest 24 348 400 40)" 0.5
  }
  local ended=""
  for _ in $(seq 1 100); do
    snap
    if finished; then ended=yes; break; fi
    sleep 0.2
  done
  [ -n "$ended" ] || { cp "$demo/screen.png" "$shot"; fail "no final text in the comment box (screenshot: $shot)"; }

  # Without a window manager the part of the window that the closed box covered keeps the
  # box's pixels: the framework does not repaint it. A resize by one pixel and back makes
  # the program paint the whole window again; the empty part of the table must then be clean.
  local clean=""
  for _ in $(seq 1 10); do
    xdotool windowsize "$window" 601 401
    sleep 0.3
    xdotool windowsize "$window" 600 400
    sleep 0.5
    snap
    if above "$(darkest 30 230 540 100)" 0.7; then clean=yes; break; fi
  done
  import -window "$window" "$shot"
  [ -n "$clean" ] || fail "the window is not painted afresh (screenshot: $shot)"
  for row in 0 1 2 3 4; do
    [ "$(rowColour $row)" = 0,128,0 ] || fail "row $((row + 1)) is not a green \"OK\" (screenshot: $shot)"
  done

  # Without a window manager there is no close button to press; on an interrupt the
  # framework quits as it does when the window is closed.
  echo "Every row OK, final text shown; closing KAVRA-Updater."
  kill -INT $pid
  for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
  kill -0 $pid 2>/dev/null && fail "KAVRA-Updater did not close"
  local status=0
  wait $pid || status=$?
  trap - EXIT
  [ $status = 0 ] || fail "KAVRA-Updater ended with status $status"
}
export program demo
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c "set -euo pipefail; $(declare -f drive); drive"

echo "Checking the device's memory against the package:"
if ! "$build/tools/kzverify" "$package" "$memory"; then
  echo "FAIL: the device's memory differs from the package (dumps in $memory)" >&2
  exit 1
fi
echo "All images reached the device byte for byte."
echo "Screenshot of the window: $demo/KAVRA-Updater.png"
