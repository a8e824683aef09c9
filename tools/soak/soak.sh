#!/usr/bin/env bash
# The noisy-line soak as one command: REQUESTS mixed requests (default 10000) on the command
# worker natively, then through the driver object under Wine, each with answers dropped,
# cut or garbled every 20th time and corrupted every 49th. Prints each run's figures and
# ends with the runs that failed, if any. Needs the native and win build trees (./test.sh or
# "source scripts/common.sh; build_all native win" make them).
#   tools/soak/soak.sh [REQUESTS]
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
requests="${1:-10000}"
failed=()

run() {  # run NAME COMMAND...
  local name="$1"; shift
  echo "### $name"
  "$@" || failed+=("$name")
  echo
}

for mix in "drop" "partial" "garbage"; do
  run "worker, $mix" "$BUILD/native/tools/soak/pk_worker_soak" --requests "$requests" --"$mix"-every 20 --corrupt-every 49
done

prepare_wine_prefix >/dev/null || exit 1
for port in NOISY CUT GARBLED; do
  run "driver object under Wine, PK_EMU_PORT_$port" tests/windows/run-under-wine.sh --prefix "$WINE_PREFIX_DIR" \
    --emulator "$BUILD/native/emulator/PeltaKestra17Emu" --register "$BUILD/win/driver/server/PeltaKestra17Drv.dll" \
    --noisy -- "$BUILD/win/tools/soak/PeltaKestra17Soak.exe" --requests "$requests" --port-variable "PK_EMU_PORT_$port"
done
stop_wine

if [ ${#failed[@]} -ne 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "all soak runs passed"
