#!/usr/bin/env bash
# Builds the application and runs it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target rize4 rize4-sim
exec ./build/src/rize4 "$@"
