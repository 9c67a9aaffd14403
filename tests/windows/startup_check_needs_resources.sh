#!/usr/bin/env bash
# The start-up check (run_under_wine.sh) must fail when what it checks is missing: copies of
# the executable without the ARCHIVE resource, without the KAVRAUPDATER resource or with that
# resource's size 0 (the text package then counts as missing), and the real executable
# without WinUSB. Each must fail with its own reason, and the program must not crash.
# Usage: startup_check_needs_resources.sh EXE DLL_DIR OUTDIR
set -euo pipefail
exe=$1 dlls=$2 out=$3

if [ "${KAVRA_E2E_DISPLAY:-}" != own ]; then
  KAVRA_E2E_DISPLAY=own exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

here=$(dirname "$0")
mkdir -p "$out"
status=0
# expect WHAT REASON EXE [OVERRIDES]: the check on EXE fails, saying REASON.
expect() {
  local log=$out/$1.log result=0
  KAVRA_WINE_OVERRIDES=${4:-} bash "$here/run_under_wine.sh" "$3" "$dlls" "$out/run" > "$log" 2>&1 || result=$?
  if [ "$result" = 0 ]; then
    echo "FAIL: the start-up check passes $1" >&2; status=1
  elif ! grep -qF "FAIL: $2" "$log"; then
    echo "FAIL: the start-up check fails $1 for another reason: $(cat "$log")" >&2; status=1
  else
    echo "ok: $1: $2"
  fi
}

python3 "$here/pe_resources.py" rename "$exe" "$out/no-archive.exe" ARCHIVE
python3 "$here/pe_resources.py" rename "$exe" "$out/no-texts.exe" KAVRAUPDATER
python3 "$here/pe_resources.py" empty "$exe" "$out/empty-texts.exe" KAVRAUPDATER
expect "without ARCHIVE" 'the program shows "No Package"' "$out/no-archive.exe"
expect "without KAVRAUPDATER" 'the main window is titled "KAVRA-Updater V1.0.0"' "$out/no-texts.exe"
expect "with an empty KAVRAUPDATER" 'the main window is titled "KAVRA-Updater V1.0.0"' "$out/empty-texts.exe"
expect "without WinUSB" 'the device list reads "<RPC not initialized>"' "$exe" "winusb=d"
exit $status
