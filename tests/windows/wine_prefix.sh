# Sourced by the scripts that start the Windows program under Wine.

# use_wine_prefix DIR DLL_DIR [stand-ins]: a 32-bit Wine prefix of its own in DIR, made on first
# use, with no crash dialog (it would wait for a click) and no window manager needed. KAVRA-Updater.exe
# takes the test DXGI.DLL of DLL_DIR from the prefix, so that its window repaints under Wine. With
# "stand-ins" it also loads WINUSB.DLL and SETUPAPI.DLL from its own folder instead of Wine's; Wine's
# own setupapi, to which the test one passes everything else, is in the prefix as wsetupapi.dll.
use_wine_prefix() {
  export WINEPREFIX=$1 WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=${KAVRA_WINE_OVERRIDES:+;$KAVRA_WINE_OVERRIDES}" WINEDEBUG=-all
  local system=$WINEPREFIX/drive_c/windows/system32 settings
  settings=$(
    printf 'REGEDIT4\n\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n\n'
    # Per program: Wine's own services keep Wine's libraries.
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\KAVRA-Updater.exe\\DllOverrides]\n"dxgi"="native"\n'
    [ "${3:-}" != stand-ins ] || printf '"winusb"="native"\n"setupapi"="native"\n'
  )
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    touch "$WINEPREFIX/.ready"
  fi
  # A prefix made with other settings (an older build folder) takes these.
  if [ "$(cat "$WINEPREFIX/settings.reg" 2>/dev/null)" != "$settings" ]; then
    printf '%s\n' "$settings" > "$WINEPREFIX/settings.reg"
    wine regedit /S "$(windows_path "$WINEPREFIX/settings.reg")" >/dev/null 2>&1
    wineserver -w
  fi
  cp "$2/DXGI.DLL" "$system/dxgi.dll"
  cp "$2/wdxgi.dll" "$2/wsetupapi.dll" "$system/"
}

# The Windows form of a path of this machine (Wine's drive Z: is the root).
windows_path() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# start_traced LOG TEXTS COMMAND...: starts COMMAND under Wine in the background (its process id in
# $pid) and keeps in TEXTS every text the program lays out for drawing, one per line as Wine's font
# trace quotes it (L"..."). The framework lays out each text once per font, when it first draws it.
start_traced() {
  local log=$1 texts=$2
  shift 2
  : > "$texts"
  WINEDEBUG=-all,+font wine "$@" > "$log" 2> >(grep -a --line-buffered -o 'NtGdiGetGlyphIndicesW ([^,]*, L".*", [0-9]*, ' \
                                                 | sed -u 's/^NtGdiGetGlyphIndicesW ([^,]*, \(L".*"\), [0-9]*, $/\1/' > "$texts") &
  pid=$!
  disown "$pid"   # ended by wineserver -k, not waited for
}

# laid_out TEXT TEXTS: whether the program has drawn TEXT.
laid_out() {
  grep -qxF "L\"$1\"" "$2"
}
