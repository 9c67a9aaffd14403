#!/usr/bin/env bash
# Builds with AddressSanitizer and UBSan in a build folder of its own and runs the tests
# (GUI tests under a virtual display). KAVRA_ASAN_TARGETS limits what is built; extra
# arguments go to ctest, for example
#   KAVRA_ASAN_TARGETS=kavra_chain_tests bash scripts/asan.sh -L '^kavra_chain_tests$'
set -euo pipefail
cd "$(dirname "$0")/.."
bash .ci/install-deps
build=${KAVRA_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRA_SANITIZE=ON -DKAVRA_WINDOWS=OFF -DKAVRA_BENCH=OFF
# shellcheck disable=SC2086 # a list of targets
cmake --build "$build" -j"$(nproc)" ${KAVRA_ASAN_TARGETS:+--target $KAVRA_ASAN_TARGETS}
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
