#!/usr/bin/env bash
# The live application's processor share while idle, as run.sh runs it: rize4-sim with the tray of lenses and
# rize4 on the settings file the simulator wrote, under a virtual X server, no report open, no lens type chosen.
# Prints the share of one core over the measured span (from /proc, after a warm-up). Run on a quiet machine.
#   scripts/idle-cpu.sh [BUILD_DIR (build)] [WARM_UP_S (20)] [SPAN_S (30)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
warm=${2:-20}
span=${3:-30}
work=$(mktemp -d "${TMPDIR:-/tmp}/rize4-idle.XXXXXX")
export HOME="$work/home"
mkdir -p "$HOME"
"$build/sim/rize4-sim" --ini-dir "$work/sim" --lenses "$PWD/sim/tray.json" >"$work/sim.log" 2>&1 &
sim=$!
xvfb=
app=
cleanup() {
  # The application first: xvfb-run then stops its X server itself (stopped first, it would leave that running).
  [ -n "$app" ] && kill -TERM "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && wait "$xvfb" 2>/dev/null || true
  kill -TERM "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 300); do [ -s "$work/sim/sim.json" ] && break; sleep 0.1; done
[ -s "$work/sim/sim.json" ] || { echo "idle-cpu.sh: the simulator did not start" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/src/rize4" -inifile "$work/sim/qel.ini" >"$work/app.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do app=$(pgrep -P "$xvfb" -x rize4 || true); [ -n "$app" ] && break; sleep 0.1; done
[ -n "$app" ] || { echo "idle-cpu.sh: rize4 did not start" >&2; exit 1; }
sleep "$warm"
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
t0=$(ticks); s0=$(date +%s.%N)
sleep "$span"
t1=$(ticks); s1=$(date +%s.%N)
awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v s0="$s0" -v s1="$s1" -v n="$span" \
  'BEGIN { printf "rize4 idle: %.1f %% of a core over %d s\n", 100 * t / hz / (s1 - s0), n }'
