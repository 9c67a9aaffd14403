#!/usr/bin/env bash
# Writes the export list of the test SETUPAPI.DLL: the names it implements
# itself, and every other export of Wine's setupapi passed on to the copy of it
# named wsetupapi.dll. Usage: setupapi-def.sh OBJDUMP WINE_SETUPAPI OUT.def NAME...
set -euo pipefail
objdump=$1 wine_dll=$2 out=$3
shift 3
own=" $* "
{
  echo "LIBRARY SETUPAPI.DLL"
  echo "EXPORTS"
  "$objdump" -p "$wine_dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' \
    | sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' \
    | while read -r name; do
        if [[ "$own" == *" $name "* ]]; then echo "    $name"; else echo "    $name=wsetupapi.$name"; fi
      done
} > "$out.tmp"
for name in "$@"; do
  grep -qx "    $name" "$out.tmp" || { echo "setupapi-def.sh: Wine's setupapi lacks $name" >&2; exit 1; }
done
mv "$out.tmp" "$out"
