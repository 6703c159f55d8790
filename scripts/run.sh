#!/usr/bin/env bash
# Builds the application and runs it against a virtual laser on a pseudo-terminal.
#
# vorlane-board-sim serves a virtual driver board loaded with the TALVEN demo table; its port
# is offered in the GUI's port list. Pick it, press Connect, switch on and load
# examples/calibration/talven_demo.csv. With a real laser attached, pick its port instead.
# The virtual board stops when the GUI exits.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install_deps.sh

build="${VL_RUN_BUILD_DIR:-build-run}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVL_BUILD_TESTS=OFF -DVL_BUILD_APP=ON
cmake --build "$build" -j "${VL_BUILD_JOBS:-2}" --target vorlane-gui vorlane-board-sim vorlanectl

table="$root/examples/calibration/talven_demo.csv"
sim_out="$(mktemp)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$sim_out"
}
trap cleanup EXIT

sim_args=()
if [ -f "$table" ]; then
  sim_args+=(--calibration "$table")
  # The virtual laser carries the serial number the demo table was made for, so loading the
  # table is not taken for another laser's calibration.
  srn="$(sed -n 's/^[[:space:]]*laser_srn[[:space:]]*=[[:space:]]*//Ip' "$table" | head -n 1 | tr -d '\r"'"'"' ' | tr '[:lower:]' '[:upper:]')"
  if [ -n "$srn" ]; then sim_args+=(--serial-number "$srn"); fi
else
  echo "run: $table not found; the virtual board starts without a cycler table" >&2
fi
"$build/simulator/vorlane-board-sim" "${sim_args[@]}" >"$sim_out" &
sim_pid=$!

# The first line the board prints is its port path.
port=""
for _ in $(seq 1 100); do
  port="$(head -n 1 "$sim_out" 2>/dev/null || true)"
  [ -n "$port" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run: vorlane-board-sim ended before it offered a port" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run: vorlane-board-sim offered no port" >&2
  exit 1
fi
echo "run: virtual laser on $port"

export VORLANE_EXTRA_PORTS="$port${VORLANE_EXTRA_PORTS:+:$VORLANE_EXTRA_PORTS}"
status=0
"$build/app/vorlane-gui" "$@" || status=$?
exit "$status"
