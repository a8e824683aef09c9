#!/usr/bin/env bash
# Runs a Windows program under Wine with the test prefix and a set of emulators linked as
# COM ports. The program learns the ports from environment variables:
#   PK_EMU_PORT_OK       emulator that answers every request (9600 bit/s)
#   PK_EMU_PORT_SILENT   emulator that never answers
#   PK_EMU_PORT_TENTH    emulator that answers only every tenth request
#   PK_EMU_PORT_SLOW     emulator that answers 300 ms late
#   PK_EMU_PORT_PARTIAL  emulator that answers only the first part of each frame
#   PK_EMU_PORT_FLAKY    emulator that corrupts, cuts or garbles some answers
#   PK_EMU_PORT_19200    emulator at 19200 bit/s named "Кестра 19200"
#   PK_EMU_PORT_MISSING  a port number with no link
#   PK_PORT_DENIED       a port that exists but refuses to open (error 5)
# With --register DLL, the COM server is registered in the prefix first (regsvr32).
# With --display, the program runs on an X server of its own (Xvfb) inside a Wine virtual
# desktop, which draws window frames and captions as a window manager would.
# With --artifacts DIR, the program learns DIR as PK_ARTIFACTS_DIR (a Windows path); the BMP
# files it leaves there are turned into PNG files.
# Usage: run-under-wine.sh --prefix DIR --emulator PROGRAM [--register DLL] [--display]
#                          [--artifacts DIR] -- PROGRAM.exe [ARGS...]
set -uo pipefail

prefix="" emulator="" register="" display="" artifacts=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --emulator) emulator="$2"; shift 2 ;;
    --register) register="$2"; shift 2 ;;
    --display) display=1; shift ;;
    --artifacts) artifacts="$2"; shift 2 ;;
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
  rm -f "$dosdevices/com8"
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

# A wine server and the prefix's background programs started from here would inherit this
# script's output and keep ctest waiting for it to close: start them detached first. The
# prefix's start also links the machine's own serial devices as COM ports, so the links
# are made after it: only the ports made here exist in the prefix.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
rm -f "$dosdevices"/com*
start_emulator 1
start_emulator 2 --drop-every 1
start_emulator 3 --answer-every 10
start_emulator 4 --delay-ms 300
start_emulator 5 --partial-every 1
start_emulator 6 --corrupt-every 3 --partial-every 4 --garbage-every 5
start_emulator 7 --baud 19200 --name "Кестра 19200"
export PK_EMU_PORT_OK=1 PK_EMU_PORT_SILENT=2 PK_EMU_PORT_TENTH=3 PK_EMU_PORT_SLOW=4
export PK_EMU_PORT_PARTIAL=5 PK_EMU_PORT_FLAKY=6 PK_EMU_PORT_19200=7 PK_EMU_PORT_MISSING=9
# Windows refuses a second handle to a serial port with error 5; Wine does not, but it gives
# error 5 for a device path that leads to a folder, which stands in for a port in use.
mkdir "$workdir/port-in-use"
ln -s "$workdir/port-in-use" "$dosdevices/com8"
export PK_PORT_DENIED=8

if [ -n "$register" ]; then
  wine regsvr32 /s "Z:$register" </dev/null >/dev/null 2>&1 || { echo "run-under-wine: regsvr32 $register failed" >&2; exit 2; }
fi
launcher=()
if [ -n "$display" ]; then
  # The virtual desktop is set for this program only, so console tests keep running without X.
  cat >"$workdir/desktop.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\$(basename "$1")\\Explorer]
"Desktop"="pk-tests"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"pk-tests"="1024x768"
EOF
  wine regedit /S "Z:$workdir/desktop.reg" </dev/null >/dev/null 2>&1 || { echo "run-under-wine: regedit failed" >&2; exit 2; }
  launcher=(xvfb-run -a -s "-screen 0 1024x768x24")
fi
if [ -n "$artifacts" ]; then
  mkdir -p "$artifacts"
  export PK_ARTIFACTS_DIR="Z:$artifacts"
fi
"${launcher[@]}" wine "$@" 2> >(grep -v -e 'wine32 is missing' -e 'multiarch' -e 'dpkg --add-architecture' -e 'apt-get install' -e 'wine32:i386' >&2)
status=$?
if [ -n "$artifacts" ]; then
  for bmp in "$artifacts"/*.bmp; do
    [ -e "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
fi
exit $status
