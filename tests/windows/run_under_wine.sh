#!/usr/bin/env bash
# Starts the Windows program under Wine, alone in a folder and with Wine's own WinUSB and
# SetupAPI, and waits for its main window. The window's title comes from the text package
# resource, and the window only exists once the update package resource was found and
# loaded. Wine's libraries load with every entry point and list no device of the program's
# class, so the device list must read "No compatible Device"; the texts are read from Wine's
# font trace (what the program lays out for drawing). Usage: run_under_wine.sh EXE DLL_DIR OUTDIR
set -euo pipefail
exe=$1 dlls=$2 out=$3

# A display of its own: other tests' windows and boxes must not be taken for ours.
if [ "${KAVRA_E2E_DISPLAY:-}" != own ]; then
  KAVRA_E2E_DISPLAY=own exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

. "$(dirname "$0")/wine_prefix.sh"
mkdir -p "$out"
use_wine_prefix "$out/prefix" "$dlls"
rm -rf "$out/app" && mkdir -p "$out/app"
cp "$exe" "$out/app/KAVRA-Updater.exe"

texts=$out/texts.log
start_traced "$out/program.log" "$texts" "$out/app/KAVRA-Updater.exe"
cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT
fail() {
  import -window root "$out/window.png" 2>/dev/null || true
  echo "FAIL: $* (screenshot: $out/window.png)" >&2
  exit 1
}

title=$(cat "$(dirname "$0")/../../platform/win/resources/textpackage/AppTitle")
window=""
for _ in $(seq 1 150); do
  for alert in "No Package" "Bad Package"; do
    xdotool search --onlyvisible --name "^$alert\$" >/dev/null 2>&1 && fail "the program shows \"$alert\""
  done
  for candidate in $(xdotool search --onlyvisible --name '^KAVRA-Updater' 2>/dev/null || true); do
    name=$(xdotool getwindowname "$candidate" 2>/dev/null || true)
    [ "$name" = "$title" ] || fail "the main window is titled \"$name\", not \"$title\""
    window=$candidate
  done
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(cat "$out/program.log")"
  sleep 0.2
done
[ -n "$window" ] || fail "no main window"

listed=""
for _ in $(seq 1 50); do
  for other in "<RPC not initialized>" "<No Device>"; do
    laid_out "$other" "$texts" && fail "the device list reads \"$other\""
  done
  if laid_out "No compatible Device" "$texts"; then listed=yes; break; fi
  sleep 0.2
done
[ -n "$listed" ] || fail "the device list never reads \"No compatible Device\""
sleep 1
import -window root "$out/window.png"
kill -0 "$pid" 2>/dev/null || fail "the program ended after showing its window"
echo "PASS: the Windows program runs under Wine with its package and texts and lists \"No compatible Device\"" \
     "(screenshot: $out/window.png)"
