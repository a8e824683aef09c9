#!/usr/bin/env bash
# Runs a Windows program under Wine with the test prefix and a set of emulators linked as
# COM ports. The program learns the ports from environment variables:
#   PK_EMU_PORT_OK       emulator that answers every request (9600 bit/s)
#   PK_EMU_PORT_SILENT   emulator that never answers
#   PK_EMU_PORT_TENTH    emulator that answers only every tenth request
#   PK_EMU_PORT_SLOW     emulator that answers 300 ms late
#   PK_EMU_PORT_PARTIAL  emulator that answers only the first part of each frame
#   PK_EMU_PORT_FLAKY    emulator that corrupts, cuts or garbles some answers
#   PK_EMU_PORT_MISSING  a port number with no link
# With --register DLL, the COM server is registered in the prefix first (regsvr32).
# Usage: run-under-wine.sh --prefix DIR --emulator PROGRAM [--register DLL] -- PROGRAM.exe [ARGS...]
set -uo pipefail

prefix="" emulator="" register=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --emulator) emulator="$2"; shift 2 ;;
    --register) register="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] && [ -d "$prefix" ] || { echo "run-under-wine: no Wine prefix at '$prefix'" >&2; exit 2; }
[ -x "$emulator" ] || { echo "run-under-wine: no emulator at '$emulator'" >&2; exit 2; }

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
dosdevices="$prefix/dosdevices"
workdir=$(mktemp -d)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT

# start_emulator PORT ARGS...: links comPORT to a new emulator and waits for its link.
start_emulator() {
  local port="$1"; shift
  local out="$workdir/emu$port.out"
  rm -f "$dosdevices/com$port"
  "$emulator" --link "$dosdevices/com$port" "$@" >"$out" 2>"$workdir/emu$port.err" &
  pids+=($!)
  for _ in $(seq 1 500); do
    [ -s "$out" ] && [ -L "$dosdevices/com$port" ] && return 0
    sleep 0.01
  done
  echo "run-under-wine: emulator on COM$port did not start" >&2
  cat "$workdir/emu$port.err" >&2
  exit 2
}

# Only the ports made here exist in the prefix.
rm -f "$dosdevices"/com*
start_emulator 1
start_emulator 2 --drop-every 1
start_emulator 3 --answer-every 10
start_emulator 4 --delay-ms 300
start_emulator 5 --partial-every 1
start_emulator 6 --corrupt-every 3 --partial-every 4 --garbage-every 5
export PK_EMU_PORT_OK=1 PK_EMU_PORT_SILENT=2 PK_EMU_PORT_TENTH=3 PK_EMU_PORT_SLOW=4
export PK_EMU_PORT_PARTIAL=5 PK_EMU_PORT_FLAKY=6 PK_EMU_PORT_MISSING=9

# A wine server and the prefix's background programs started from here would inherit this
# script's output and keep ctest waiting for it to close: start them detached first.
if ! pgrep -f wineserver >/dev/null; then
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
fi
if [ -n "$register" ]; then
  wine regsvr32 /s "Z:$register" </dev/null >/dev/null 2>&1 || { echo "run-under-wine: regsvr32 $register failed" >&2; exit 2; }
fi
wine "$@" 2> >(grep -v -e 'wine32 is missing' -e 'multiarch' -e 'dpkg --add-architecture' -e 'apt-get install' -e 'wine32:i386' >&2)
status=$?
exit $status
