#!/usr/bin/env bash
# Builds everything with ThreadSanitizer in a build folder of its own and runs the tests
# (GUI tests under a virtual display). Extra arguments go to ctest, for example
#   bash scripts/tsan.sh -R 'Worker|Chain|StateTask|Transaction'
set -euo pipefail
cd "$(dirname "$0")/.."
bash .ci/install-deps
build=${KAVRA_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRA_TSAN=ON -DKAVRA_WINDOWS=OFF -DKAVRA_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
