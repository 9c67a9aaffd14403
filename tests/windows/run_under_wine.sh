#!/usr/bin/env bash
# Starts the Windows program under Wine and waits for its main window, whose
# title comes from the text package resource; that window only exists once the
# update package resource was found and loaded. Usage: run_under_wine.sh EXE OUTDIR
set -euo pipefail
exe=$1 out=$2

# A display of its own: other tests' windows and boxes must not be taken for ours.
if [ "${KAVRA_E2E_DISPLAY:-}" != own ]; then
  KAVRA_E2E_DISPLAY=own exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

mkdir -p "$out"
export WINEPREFIX=$out/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  # No crash dialog that would wait for a click, and no window manager needed.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  touch "$WINEPREFIX/.ready"
fi

wine "$exe" > "$out/program.log" 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null || true; wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

title='^KAVRA-Updater V1\.0\.0 for Windows$'
window=""
for _ in $(seq 1 150); do
  window=$(xdotool search --name "$title" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  for alert in "No Package" "Bad Package"; do
    if xdotool search --name "^$alert\$" >/dev/null 2>&1; then
      import -window root "$out/window.png" || true
      echo "FAIL: the program shows \"$alert\" (screenshot: $out/window.png)" >&2
      exit 1
    fi
  done
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended early" >&2; cat "$out/program.log" >&2; exit 1; }
  sleep 0.2
done
[ -n "$window" ] || { echo "FAIL: no main window" >&2; exit 1; }
sleep 2
import -window root "$out/window.png"
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended after showing its window" >&2; exit 1; }
echo "PASS: the Windows program runs under Wine with its package and texts (screenshot: $out/window.png)"
