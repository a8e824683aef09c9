#!/usr/bin/env bash
# Runs the worker benchmark natively and under Wine against the emulator, once with answers
# as fast as the pseudo-terminal allows and once paced at the real byte time of the line;
# then the work users do, through the COM object under Wine, beside a bare loop in C++ and a
# plain Python script on the same line paced both ways at 115200 bit/s, against the line's
# own time; then what waiting requests cost in memory. Needs the native and win build trees
# (./run.sh or ./test.sh make them).
#   bench/run.sh [ROUND_TRIPS]
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
count="${1:-1000}"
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

# The user's work: one emulator paced both ways at 115200 bit/s, reached as COM1 under Wine
# and through its own pseudo-terminal by the Python script.
user_work() {
  local out="$ports/emu.out" com="$ports/com.txt" py="$ports/py.txt"
  "$emulator" --link "$WINE_PREFIX_DIR/dosdevices/com1" --baud 115200 --pace >"$out" & pids+=($!)
  for _ in $(seq 1 100); do [ -s "$out" ] && break; sleep 0.05; done
  local slave; slave=$(head -n 1 "$out")
  wine regsvr32 /s "$BUILD/win/driver/server/PeltaKestra17Drv.dll" 2>/dev/null
  wine "$BUILD/win/bench/pk_com_bench.exe" 1 115200 2>/dev/null | tr -d '\r' >"$com"
  python3 bench/plain_loop.py "$slave" 115200 >"$py"
  echo "### the user's work at 115200 bit/s, emulator paced both ways, Windows build under Wine"
  echo "| work | COM object | bare loop (C++) | Python loop | wire time | answers' own time |"
  echo "|---|---|---|---|---|---|"
  paste -d'|' "$com" "$py" | awk -F'|' '{
    wire = $4; printf "| %s | %.0f ms (%.3f) | %.0f ms (%.3f) | %.0f ms (%.3f) | %.0f ms | %.0f ms |\n",
      $1, $2, $2 / wire, $3, $3 / wire, $8, $8 / wire, $4, $5 }'
  echo "(ratios to the wire time: request and answer bytes at 10 bits a byte)"
  kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; pids=()
}
user_work

# Memory: requests waiting behind a device that never answers.
"$emulator" --link "$WINE_PREFIX_DIR/dosdevices/com1" --drop-every 1 >/dev/null & pids+=($!)
sleep 0.3
echo; echo "### memory, Windows build under Wine"
wine "$BUILD/win/bench/pk_queue_memory.exe" 1 2>/dev/null | tr -d '\r'
kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; pids=()
echo; bench/pk17_memory_read.sh

# The watchdog service: how evenly it feeds and how long a stop takes.
echo
"$BUILD/native/bench/pk_service_bench" 20 100
