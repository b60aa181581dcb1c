#!/usr/bin/env bash
# Builds and runs every test through CTest.  ./test.sh --sanitize does the same in a separate
# AddressSanitizer + UBSan build; ./test.sh --tsan runs the threaded tests in a ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
build=build
# Warnings are errors here (and so in CI): a new warning fails the build.
args=(-DRIZE4_WERROR=ON)
tsan=0
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  args+=(-DRIZE4_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  shift
elif [ "${1:-}" = "--tsan" ]; then
  build=build-tsan
  args+=(-DRIZE4_TSAN=ON)
  tsan=1
  shift
fi
jobs=$(nproc)
cmake -S . -B "$build" "${args[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
if [ "$tsan" = 1 ]; then
  exec ctest --output-on-failure -j "$jobs" -L threaded "$@"
fi
ctest --output-on-failure -j "$jobs" -LE e2e "$@"
# The end-to-end road runs alone afterwards.
ctest --output-on-failure -L e2e "$@"
