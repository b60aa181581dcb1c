#!/usr/bin/env bash
# Builds the application and the instrument simulator, starts the simulator with a settings folder under
# the user's data area and a tray of lenses, calibrates that installation once (rize4-commission), runs the
# application on the settings file the simulator wrote there, and stops the simulator when the application
# exits. Arguments go to the application. Without DISPLAY the application runs on a virtual X server
# (xvfb-run).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target rize4 rize4-sim rize4-commission

sim_dir="${PUBLIC:-$HOME}/Documents/Kavro/qel/sim"
mkdir -p "$sim_dir"
# sim.json is written last, once qel.ini and the lens-types file are in place.
rm -f "$sim_dir/sim.json"
# RIZE4_SIM_LENSES names a JSON list of lenses that the simulator puts under the instrument one by one;
# by default the tray of sim/tray.json.
sim_args=(--ini-dir "$sim_dir" --lenses "${RIZE4_SIM_LENSES:-$PWD/sim/tray.json}")
# RIZE4_SIM_SET holds world values to start with, NAME=VALUE separated by blanks (artifact.present=true).
for setting in ${RIZE4_SIM_SET:-}; do
  sim_args+=(--set "$setting")
done
./build/sim/rize4-sim "${sim_args[@]}" >"$sim_dir/rize4-sim.log" 2>&1 &
sim_pid=$!

stop_sim() {
  if kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_sim EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq 1 300); do
  [ -s "$sim_dir/sim.json" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run.sh: rize4-sim failed to start:" >&2
    cat "$sim_dir/rize4-sim.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$sim_dir/sim.json" ] || [ ! -f "$sim_dir/qel.ini" ]; then
  echo "run.sh: rize4-sim wrote no settings file in $sim_dir" >&2
  exit 1
fi
echo "run.sh: simulator running (pid $sim_pid), log $sim_dir/rize4-sim.log"

# A new installation is calibrated once, by the application's own code against the simulator's dot target
# and laser spot (about half a minute); later runs find it calibrated.
if ! ./build/commission/rize4-commission "$sim_dir" 2>"$sim_dir/rize4-commission.log"; then
  echo "run.sh: the calibration failed; its log is $sim_dir/rize4-commission.log" >&2
  exit 1
fi

app=(./build/src/rize4 -inifile "$sim_dir/qel.ini" "$@")
if [ -z "${DISPLAY:-}" ]; then
  app=(xvfb-run -a "${app[@]}")
fi
set +e
"${app[@]}"
status=$?
set -e
exit "$status"
