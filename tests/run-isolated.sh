#!/usr/bin/env bash
# Runs one test with HOME and PUBLIC in a fresh temporary folder, removed afterwards, and with pseudo-terminals
# of its own where the machine allows it.
set -u
# Simulated serial devices are pseudo-terminals, named by number. In one shared /dev/pts, a test that retries a
# port its simulator has just closed can open another test's terminal that was given the same number a moment
# later, and take it from that test. A private devpts instance (a mount namespace, as root or in a user
# namespace of our own) keeps every test's numbers to itself; where neither is allowed the test runs as before.
if [ -z "${RIZE4_PRIVATE_PTS:-}" ]; then
  export RIZE4_PRIVATE_PTS=1
  setup='mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts && mount --bind /dev/pts/ptmx /dev/ptmx'
  for ns in "--mount" "--user --map-current-user --mount"; do
    # shellcheck disable=SC2086
    if unshare $ns --propagation private sh -c "$setup" >/dev/null 2>&1; then
      # shellcheck disable=SC2086
      exec unshare $ns --propagation private sh -c "$setup && exec \"\$0\" \"\$@\"" "$0" "$@"
    fi
  done
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/rize4-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" PUBLIC="$tmp/public" XDG_RUNTIME_DIR="$tmp/run" RIZE4_TEST_TMP="$tmp"
mkdir -p "$HOME" "$PUBLIC" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$tmp"
"$@"
