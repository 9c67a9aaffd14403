#!/usr/bin/env bash
# End to end: the real program with the sample package beside it and the sample device
# (scripts/sample/). The window must appear at 600 x 400 with the device chosen, the five
# images in range order and Start enabled; closed, it ends cleanly with no sanitizer report.
# Usage: window_e2e.sh PROGRAM KZWRITE OUTDIR [TEXTS]
# With TEXTS (a folder holding AppTitle), the program is the Windows build over the Win32
# stand-in: those texts are its text-package resource and the window takes their title.
set -euo pipefail
program=$1 kzwrite=$2 out=$3

# A virtual display of its own: GUI tests that run at the same time must neither cover the
# window nor take its clicks and keys.
if [ "${KAVRA_E2E_DISPLAY:-}" != own ]; then
  KAVRA_E2E_DISPLAY=own exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

rm -rf "$out" && mkdir -p "$out/bin"
. "$(dirname "$0")/../../scripts/sample-package.sh"
name=$(basename "$program")
cp "$program" "$out/bin/$name"          # a copy: the package is looked for beside the real file
write_sample_package "$kzwrite" "$out/bin/$name.kz"

title='KAVRA-Updater V1.0.0'
if [ $# -ge 4 ]; then
  mkdir -p "$out/resources"
  (cd "$4" && cmake -E tar cf "$out/resources/KAVRAUPDATER" --format=zip AppTitle)
  export KAVRA_WIN32_RESOURCES=$out/resources
  title=$(cat "$4/AppTitle")
fi
title_pattern="^$(printf '%s' "$title" | sed 's/[.()]/\\&/g')\$"

KAVRA_SIM_DEVICES=$sample_devices "$out/bin/$name" > "$out/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; sleep 0.5; kill -9 $pid 2>/dev/null || true' EXIT

fail() { echo "FAIL: $*" >&2; cat "$out/program.log" >&2 || true; exit 1; }

window=""
for _ in $(seq 1 100); do
  kill -0 $pid 2>/dev/null || fail "the program ended early"
  window=$(xdotool search --onlyvisible --name "$title_pattern" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || fail "no window titled \"$title\""

eval "$(xdotool getwindowgeometry --shell "$window")"
CX=$X CY=$Y
. "$(dirname "$0")/../support/window_probe.sh"
[ "$WIDTH" = 600 ] && [ "$HEIGHT" = 400 ] || fail "window is ${WIDTH}x${HEIGHT}, not 600x400"

# Width of the dark text in one table row (0 when the row is empty).
rowTextWidth() {
  convert "$shot" -crop "550x22+$((X + 26))+$((Y + 109 + 22 * $1))" +repage -threshold 50% -negate \
    -format "%[fx:mean > 0 ? w : 0] %@" info: 2>/dev/null | awk '{ split($2, g, /[x+]/); print ($1 == 0 ? 0 : g[1]) }'
}

shot="$out/window.png"
started=""
for _ in $(seq 1 50); do      # the device takes a moment to report itself selected ("Preparing device")
  import -window root "$shot"
  if awk "BEGIN { exit !($(brightest 461 356 118 24) > 0.9) }"; then started=yes; break; fi
  sleep 0.2
done
[ -n "$started" ] || fail "Start stays disabled (screenshot: $shot)"

awk "BEGIN { exit !($(brightest 60 44 300 16) > 0.9) }" || fail "no device shown in the list"

# The package lists the images out of range order; their titles grow longer in range order.
widths=()
for row in 0 1 2 3 4 5; do widths+=("$(rowTextWidth $row)"); done
ordered=yes
for row in 0 1 2 3 4; do
  [ "${widths[$row]}" -gt 0 ] || ordered=""
  [ "$row" = 0 ] || [ "${widths[$((row - 1))]}" -lt "${widths[$row]}" ] || ordered=""
done
[ -n "$ordered" ] && [ "${widths[5]}" = 0 ] \
  || fail "rows not in range order (text widths ${widths[*]}; screenshot: $shot)"

. "$(dirname "$0")/../support/program_end.sh"
end_program "$pid" "$out/program.log"

echo "PASS: window 600x400, device chosen, images in range order, Start enabled; screenshot $shot"
