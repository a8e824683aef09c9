#!/usr/bin/env bash
# Runs the worker benchmark natively and under Wine against the emulator, once with answers
# as fast as the pseudo-terminal allows and once paced at the real byte time of the line.
# Needs the native and win build trees (./run.sh or ./test.sh make them).
#   bench/run.sh [ROUND_TRIPS]
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
count="${1:-300}"
emulator="$BUILD/native/emulator/PeltaKestra17Emu"
ports=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$ports"; stop_wine' EXIT

start_wine
run_pair() {  # run_pair TITLE EMULATOR_ARGS...
  local title="$1"; shift
  "$emulator" --link "$ports/COM1" "$@" >/dev/null & pids+=($!)
  "$emulator" --link "$WINE_PREFIX_DIR/dosdevices/com1" "$@" >/dev/null & pids+=($!)
  sleep 0.3
  echo "### $title, native"
  PK_SERIAL_DIR="$ports" "$BUILD/native/bench/pk_worker_bench" 1 "$count"
  echo
  echo "### $title, Windows build under Wine"
  wine "$BUILD/win/bench/pk_worker_bench.exe" 1 "$count" 2>/dev/null
  echo
  kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; pids=()
}
run_pair "emulator unpaced"
run_pair "emulator paced at 9600 bit/s" --pace
echo; bench/pk17_memory_read.sh
