#!/usr/bin/env bash
# pk17 memory read against the emulator paced at 115200 bit/s, next to the line's own limit:
# each 64-byte block costs a 9-byte request and a 73-byte answer, 10 bits per byte (8N1),
# so no host can read faster than 115200 / 10 * 64 / 82 bytes per second.
# Needs the native build tree.
#   bench/pk17_memory_read.sh [program|data|eeprom]
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
memory="${1:-program}"
emulator="$BUILD/native/emulator/PeltaKestra17Emu"
pk17="$BUILD/native/pk17/pk17"
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

"$emulator" --link "$work/COM1" --baud 115200 --pace >/dev/null & pid=$!
for _ in $(seq 1 300); do [ -L "$work/COM1" ] && break; sleep 0.01; done

start=$(date +%s.%N)
PK_SERIAL_DIR="$work" "$pk17" memory read "$memory" "$work/dump.bin" --port 1 --baud 115200 >/dev/null ||
  { echo "pk17 memory read failed" >&2; exit 1; }
end=$(date +%s.%N)
bytes=$(stat -c %s "$work/dump.bin")
awk -v b="$bytes" -v s="$start" -v e="$end" 'BEGIN {
  t = e - s; limit = 115200 / 10 * 64 / 82; rate = b / t
  printf "### pk17 memory read, %d bytes at 115200 bit/s (emulator paced)\n", b
  printf "%-28s %10s %12s\n", "", "seconds", "bytes/s"
  printf "%-28s %10.3f %12.0f\n", "pk17 memory read", t, rate
  printf "%-28s %10.3f %12.0f\n", "line limit", b / limit, limit
  printf "%-28s %10s %11.0f%%\n", "pk17 / line limit", "", 100 * rate / limit
}'
