#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan), writes their seed corpora
# and runs each one in fork mode until it has made FUZZ_RUNS executions.
#
#   bash scripts/fuzz.sh                      # every target, 10 M executions each, 4 jobs
#   FUZZ_RUNS=1000000 FUZZ_JOBS=2 bash scripts/fuzz.sh fuzz_qelzip
#
# Build: build-fuzz/ (KAVRA_FUZZ_BUILD_DIR). Under build-fuzz/fuzz/: seeds/<target> (written
# each time), corpus/<target> (kept between runs), artifacts/ (crashing inputs),
# logs/, and summary.txt with runs, seconds, coverage, corpus size and findings per target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KAVRA_FUZZ_BUILD_DIR:-build-fuzz}
runs=${FUZZ_RUNS:-10000000}
jobs=${FUZZ_JOBS:-4}
all=(fuzz_qelzip fuzz_memunzip fuzz_rpc_reply fuzz_archive_resource fuzz_text_package)
targets=("${@:-${all[@]}}")

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKAVRA_FUZZ=ON -DKAVRA_WINDOWS=OFF -DKAVRA_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_seeds "${targets[@]}"

work=$root/$build/fuzz
seeds=$work/seeds
mkdir -p "$work/corpus" "$work/artifacts" "$work/logs"
"$build/tests/fuzz/fuzz_seeds" "$seeds"

# Real executables for the PE search: a small one from the mingw tool chain whose
# resources are compiled by windres, and the cross-built program when it is there.
exe_seeds=$seeds/fuzz_archive_resource
if command -v i686-w64-mingw32-gcc >/dev/null && command -v i686-w64-mingw32-windres >/dev/null; then
    tmp=$(mktemp -d)
    cp "$seeds/fuzz_text_package/deflated.zip" "$tmp/text.zip"
    cp "$seeds/fuzz_qelzip/v0200-one-image" "$tmp/package.kz"
    cp "$root/platform/win/resources/KAVRA-Updater.manifest" "$tmp/app.manifest"
    printf 'int main (void) { return 0; }\n' >"$tmp/main.c"
    cat >"$tmp/small.rc" <<'RC'
#include <windows.h>
LANGUAGE LANG_NEUTRAL, SUBLANG_NEUTRAL
STRINGTABLE { 1, "KAVRA" }
ARCHIVE      RCDATA "package.kz"
KAVRAUPDATER RCDATA "text.zip"
1 RT_MANIFEST "app.manifest"
RC
    (cd "$tmp" && i686-w64-mingw32-windres small.rc -O coff -o small.o &&
        i686-w64-mingw32-gcc -Os -s main.c small.o -o small.exe) &&
        cp "$tmp/small.exe" "$exe_seeds/mingw-small.exe"
    rm -rf "$tmp"
fi
if [ -f build/windows/build/KAVRA-Updater.exe ]; then
    cp build/windows/build/KAVRA-Updater.exe "$exe_seeds/cross-built.exe"
fi

summary=$work/summary.txt
date -u '+%F %T UTC' >>"$summary"
printf '%-22s %10s %8s %6s %7s %8s %s\n' target runs seconds cov ft corpus findings | tee -a "$summary"
status=0
for target in "${targets[@]}"; do
    binary=$(find "$build/tests" -name "$target" -type f -perm -u+x | head -n 1)
    dict=$root/tests/fuzz/$target.dict
    options=(-fork="$jobs" -runs="$runs" -timeout=10 -artifact_prefix="$work/artifacts/$target-")
    [ -f "$dict" ] && options+=(-dict="$dict")
    # The PE search reads the file a field at a time; with hit counts as features the
    # corpus fills with directories of thousands of entries, each a read and a seek.
    [ "$target" = fuzz_archive_resource ] && options+=(-use_counters=0)
    mkdir -p "$work/corpus/$target"
    log=$work/logs/$target.log

    start=$(date +%s)
    "$binary" "${options[@]}" "$work/corpus/$target" "$seeds/$target" >"$log" 2>&1 || status=1
    seconds=$(($(date +%s) - start))

    done_runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
    # Coverage as one process sees the whole corpus, counted the same way for every target.
    replay=$("$binary" -runs=0 "$work/corpus/$target" 2>&1 | grep -E 'INITED|DONE' | tail -n 1)
    cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$replay")
    ft=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$replay")
    corpus=$(find "$work/corpus/$target" -type f | wc -l)
    findings=$(find "$work/artifacts" -name "$target-*" -newermt "@$start" | wc -l)
    printf '%-22s %10s %8s %6s %7s %8s %s\n' "$target" "${done_runs:-0}" "$seconds" "$cov" "$ft" "$corpus" \
        "$findings" | tee -a "$summary"
done
exit $status
