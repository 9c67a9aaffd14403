#!/usr/bin/env bash
# Prepares what the 32-bit Windows build needs beside the mingw-w64 compilers:
# a patched copy of Debian's JUCE modules and static libjpeg/libpng for mingw
# (Debian's JUCE carries no bundled copies of them). Usage: deps.sh <work dir>
set -euo pipefail
work=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
prefix="$work/prefix"
stamp="$work/.deps-done"
[ -f "$stamp" ] && exit 0

# JUCE modules, with two fixes mingw's 32-bit compiler needs.
rm -rf "$work/juce"
mkdir -p "$work/juce"
for m in juce_core juce_data_structures juce_events juce_graphics juce_gui_basics; do
  cp -r "/usr/share/juce/modules/$m" "$work/juce/"
done
sed -i 's/#if (JUCE_MINGW \&\& JUCE_32BIT) || (! defined (_MSC_VER) \&\& ! defined (__uuidof))/#if ! defined (_MSC_VER) \&\& ! defined (__uuidof)/' \
  "$work/juce/juce_core/native/juce_win32_ComSmartPtr.h"
grep -q '#if ! defined (_MSC_VER) && ! defined (__uuidof)' "$work/juce/juce_core/native/juce_win32_ComSmartPtr.h"
python3 - "$work/juce/juce_graphics/image_formats/juce_JPEGLoader.cpp" <<'PY'
import sys
p = sys.argv[1]
s = open(p, newline='').read()
marker = '#include <jpeglib.h>'
if s.count('typedef unsigned char boolean;') == 1:
    nl = '\r\n' if '\r\n' in s else '\n'
    s = s.replace(marker, '#if JUCE_MINGW' + nl + ' typedef unsigned char boolean;' + nl + '#endif' + nl + marker, 1)
open(p, 'w', newline='').write(s)
PY

# libjpeg-turbo and libpng from Debian's sources, built static for mingw.
src="$work/src"
mkdir -p "$src/lists" "$src/cache/archives/partial" "$src/parts"
cat > "$src/parts/debian-src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$src/parts"
          -o "Dir::State::Lists=$src/lists" -o "Dir::Cache=$src/cache")
apt-get "${apt_opts[@]}" update -qq
(cd "$src" && apt-get "${apt_opts[@]}" source -qq libjpeg-turbo libpng1.6 2>/dev/null)
jpeg_dir=$(find "$src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
png_dir=$(find "$src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
toolchain="$here/mingw-i686.cmake"
cmake -S "$jpeg_dir" -B "$work/jpeg-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
cmake --build "$work/jpeg-build" --target install >/dev/null
cp "$jpeg_dir/jpegint.h" "$prefix/include/"
cmake -S "$png_dir" -B "$work/png-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY=/usr/i686-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/i686-w64-mingw32/include >/dev/null
cmake --build "$work/png-build" --target install >/dev/null
touch "$stamp"
