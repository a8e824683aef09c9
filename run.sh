#!/usr/bin/env bash
# Installs what is missing, builds, starts the device emulator linked as COM3 of the
# private Wine prefix and runs the console demo on it under Wine: it asks the device for
# its type and state through the command worker and prints every frame.
set -uo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

scripts/install-deps.sh || exit 1
build_all native win || exit 1
prepare_wine_prefix || exit 1

port=3
emulator="$BUILD/native/emulator/PeltaKestra17Emu"
emulator_out=$(mktemp)
"$emulator" --link "$WINE_PREFIX_DIR/dosdevices/com$port" --name "PeltaKestra17 эмулятор" "$@" >"$emulator_out" &
emulator_pid=$!
trap 'kill $emulator_pid 2>/dev/null; wait $emulator_pid 2>/dev/null; rm -f "$emulator_out"; stop_wine' EXIT
for _ in $(seq 1 500); do [ -s "$emulator_out" ] && break; sleep 0.01; done
echo "Emulator on $(head -n1 "$emulator_out"), linked as COM$port"

wine "$BUILD/win/tools/PeltaKestra17Demo.exe" "$port" 9600 2> >(grep -v -e 'wine32' -e 'multiarch' -e 'add-architecture' -e 'apt-get install' >&2)
