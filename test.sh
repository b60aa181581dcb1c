#!/usr/bin/env bash
# Builds and runs every test through CTest.  ./test.sh --sanitize does the same in a separate
# AddressSanitizer + UBSan build.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
build=build
# Warnings are errors here (and so in CI): a new warning fails the build.
args=(-DRIZE4_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  args+=(-DRIZE4_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  shift
fi
jobs=$(nproc)
cmake -S . -B "$build" "${args[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" -LE e2e "$@"
# The end-to-end road runs alone afterwards.
ctest --output-on-failure -L e2e "$@"
