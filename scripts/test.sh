#!/usr/bin/env bash
# Builds everything and runs the test suite (GUI tests under a virtual display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash .ci/install-deps
build=${KAVRA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
# Every virtual display of the project runs with -noreset: otherwise Xvfb resets whenever its
# last client leaves and refuses connections meanwhile, and with tests starting and ending in
# parallel a test's connection then fails now and then.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The programming chain and its worker once more under ASan and UBSan: a Cancel or Refresh that
# frees what the worker still uses crashes only now and then, but is reported here every time.
KAVRA_ASAN_TARGETS="kavra_chain_tests kavra_worker_tests" bash scripts/asan.sh -L '^kavra_(chain|worker)_tests$'
