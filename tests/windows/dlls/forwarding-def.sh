#!/usr/bin/env bash
# Writes the export list of a test DLL that stands in for one of Wine's own: the names it
# implements itself, and every other export of Wine's DLL passed on to a copy of it under
# another name. Usage: forwarding-def.sh OBJDUMP WINE_DLL LIBRARY COPY OUT.def NAME...
set -euo pipefail
objdump=$1 wine_dll=$2 library=$3 copy=$4 out=$5
shift 5
own=" $* "
{
  echo "LIBRARY $library"
  echo "EXPORTS"
  "$objdump" -p "$wine_dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' \
    | sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' \
    | while read -r name; do
        if [[ "$own" == *" $name "* ]]; then echo "    $name"; else echo "    $name=$copy.$name"; fi
      done
} > "$out.tmp"
for name in "$@"; do
  grep -qx "    $name" "$out.tmp" || { echo "forwarding-def.sh: $wine_dll lacks $name" >&2; exit 1; }
done
mv "$out.tmp" "$out"
