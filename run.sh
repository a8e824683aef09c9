#!/usr/bin/env bash
# Installs what is missing, builds, registers the driver in the private Wine prefix, starts the
# device emulator linked as COM3 of that prefix and opens the test program PeltaKestra17Test
# on it. Without a display the program runs under Xvfb: a screenshot of its window is saved as
# build/artifacts/run.png and the program is closed again.
#   ./run.sh [EMULATOR OPTIONS...]   the test program (e.g. ./run.sh --baud 19200)
#   ./run.sh --demo                  the console demo instead: device type and state, every frame
set -uo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

demo=""
if [ "${1:-}" = "--demo" ]; then demo=1; shift; fi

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

quiet_wine() { "$@" 2> >(grep -v -e 'wine32' -e 'multiarch' -e 'add-architecture' -e 'apt-get install' >&2); }

if [ -n "$demo" ]; then
  quiet_wine wine "$BUILD/win/tools/PeltaKestra17Demo.exe" "$port" 9600
  exit
fi

wine regsvr32 /s "Z:$BUILD/win/driver/server/PeltaKestra17Drv.dll" </dev/null >/dev/null 2>&1 ||
  { echo "regsvr32 of the driver failed" >&2; exit 1; }
program="$BUILD/win/testapp/shell/PeltaKestra17Test.exe"
echo "PeltaKestra17Test: press \"Инициализация\", choose COM$port at 9600 and OK, then pick a page."

if [ -n "${DISPLAY:-}" ]; then
  quiet_wine wine "$program"
  exit
fi

# No display: Xvfb, a Wine desktop that draws the window's frame, and one screenshot once the
# window is there (the empty desktop is a single colour).
mkdir -p "$BUILD/artifacts"
shot="$BUILD/artifacts/run.png"
rm -f "$shot"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wine explorer /desktop=pk-run,1024x768 "$1" >/dev/null 2>&1 &
  for _ in $(seq 1 60); do
    sleep 1
    import -window root "$2.tmp.png" 2>/dev/null || continue
    [ "$(convert "$2.tmp.png" -format %k info:)" -gt 20 ] && { sleep 1; import -window root "$2"; break; }
  done
  rm -f "$2.tmp.png"
  flock -x "$WINEPREFIX/.run-under-wine.lock" wineserver -k  # only once no test runs a program in the prefix
' _ "$program" "$shot"
if [ -s "$shot" ]; then
  echo "No display: the program ran under Xvfb; its window is in $shot"
else
  echo "No display, and no window appeared under Xvfb" >&2
  exit 1
fi
