#!/usr/bin/env bash
# Sends one request to the running simulator's control channel and prints its answer, e.g. the next lens of
# the tray:  scripts/sim-control.sh '{"cmd":"nextLens","gapMs":500}'
# The channel's port is in sim.json of the simulator's settings folder: ./run.sh's, or RIZE4_SIM_DIR.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 JSON-REQUEST" >&2
  exit 2
fi
sim_dir="${RIZE4_SIM_DIR:-${PUBLIC:-$HOME}/Documents/Kavro/qel/sim}"
port=$(grep -o '"control": *[0-9]*' "$sim_dir/sim.json" | grep -o '[0-9]*$' || true)
if [ -z "$port" ]; then
  echo "$0: no simulator's control port in $sim_dir/sim.json" >&2
  exit 1
fi
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '%s\n' "$1" >&3
IFS= read -r answer <&3
exec 3>&-
printf '%s\n' "$answer"
