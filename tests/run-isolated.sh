#!/usr/bin/env bash
# Runs one test with HOME and PUBLIC in a fresh temporary folder, removed afterwards.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/rize4-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" PUBLIC="$tmp/public" XDG_RUNTIME_DIR="$tmp/run" RIZE4_TEST_TMP="$tmp"
mkdir -p "$HOME" "$PUBLIC" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$tmp"
"$@"
