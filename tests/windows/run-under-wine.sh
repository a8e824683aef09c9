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
#   PK_EMU_PORT_UNPLUG   emulator paced at 9600 bit/s, for tests that unplug it (--control only)
#   PK_EMU_PORT_NOISY    emulator that drops every 20th answer and corrupts every 49th (--noisy only)
#   PK_EMU_PORT_CUT      emulator that cuts every 20th answer and corrupts every 49th (--noisy only)
#   PK_EMU_PORT_GARBLED  emulator that garbles every 20th answer and corrupts every 49th (--noisy only)
#   PK_EMU_PORT_WATCHDOG emulator whose watchdog resets the computer 2 s after the last state
#                        request, with its counters in com14.counters (--watchdog only)
#   PK_EMU_PORT_FAST     emulator at 115200 bit/s, paced at that speed (--fast only)
#   PK_EMU_PORT_CORRUPT  emulator whose every answer has a wrong checksum (--corrupt only)
#   PK_EMU_PORT_LATE     emulator whose answers 3, 6, 9, ... leave 400 ms late (--answer-faults only)
#   PK_EMU_PORT_NOECHO   emulator whose answers carry 0 in the sequence byte (--answer-faults only)
#   PK_EMU_PORT_ECHOLINE a line that echoes every byte and has no device on it (--answer-faults only)
#   PK_EMU_PORT_LOSSY    emulator that loses its first answer to 0x76, to 0x78 and to 0x03 after
#                        acting on the request (--answer-faults only)
#   PK_EMU_PORT_BADBLOCK emulator whose memory block 2 cannot be read, in every memory
#                        (--answer-faults only)
#   PK_EMU_PORT_MISSING  a port number with no link
#   PK_PORT_DENIED       a port that exists but refuses to open (error 5)
# The ports marked "only" exist only when asked for, so that programs that list the ports
# see the same seven everywhere else. The noisy three and the watchdog one keep their
# counters (see the emulator's --counters) in comN.counters of
# the folder PK_EMU_COUNTERS_DIR names (a Windows path).
# With --control, the program may change the emulators while it runs: it puts a file
# NAME.cmd holding "ACTION PORT" into the folder PK_EMU_CONTROL_DIR names (a Windows path)
# and waits for NAME.done. ACTION is "unplug" (the emulator is killed), "silence" (it is
# stopped and hears nothing more) or "replug" (a fresh emulator replaces it on that port).
# With --register DLL, the COM server is registered in the prefix first (regsvr32).
# With --display, the program runs on an X server of its own (Xvfb) inside a Wine virtual
# desktop, which draws window frames and captions as a window manager would; the desktop is
# 1024 × 768, or the size PK_DESKTOP_SIZE gives as WIDTHxHEIGHT (a program at a high DPI
# needs more room).
# With --artifacts DIR, the program learns DIR as PK_ARTIFACTS_DIR (a Windows path); the BMP
# files it leaves there are turned into PNG files.
# Usage: run-under-wine.sh --prefix DIR --emulator PROGRAM [--register DLL] [--display]
#                          [--artifacts DIR] [--control] [--noisy] [--watchdog] [--fast]
#                          [--corrupt] [--answer-faults]
#                          -- PROGRAM.exe [ARGS...]
set -uo pipefail

prefix="" emulator="" register="" display="" artifacts="" control="" noisy="" watchdog="" fast="" corrupt=""
answer_faults=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --emulator) emulator="$2"; shift 2 ;;
    --register) register="$2"; shift 2 ;;
    --display) display=1; shift ;;
    --artifacts) artifacts="$2"; shift 2 ;;
    --control) control=1; shift ;;
    --noisy) noisy=1; shift ;;
    --watchdog) watchdog=1; shift ;;
    --fast) fast=1; shift ;;
    --corrupt) corrupt=1; shift ;;
    --answer-faults) answer_faults=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] && [ -d "$prefix" ] || { echo "run-under-wine: no Wine prefix at '$prefix'" >&2; exit 2; }
[ -x "$emulator" ] || { echo "run-under-wine: no emulator at '$emulator'" >&2; exit 2; }

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
dosdevices="$prefix/dosdevices"
workdir=$(mktemp -d)
control_pid=""

# Each emulator's process id is kept in a file, since the control loop replaces emulators
# from a shell of its own.
stop_emulator() {  # stop_emulator PORT: a stopped (silenced) emulator is woken to end
  local pidfile="$workdir/emu$1.pid"
  [ -f "$pidfile" ] || return 0
  kill -CONT "$(cat "$pidfile")" 2>/dev/null
  kill "$(cat "$pidfile")" 2>/dev/null
  rm -f "$pidfile"
}

cleanup() {
  [ -n "$control_pid" ] && kill "$control_pid" 2>/dev/null
  rm -f "$dosdevices/com8"
  for pidfile in "$workdir"/emu*.pid; do
    [ -e "$pidfile" ] || continue
    port="${pidfile##*/emu}"
    stop_emulator "${port%.pid}"
  done
  wait 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT

# The options each port's emulator is started with.
emulator_options() {
  case "$1" in
    1) ;;
    2) echo --drop-every 1 ;;
    3) echo --answer-every 10 ;;
    4) echo --delay-ms 300 ;;
    5) echo --partial-every 1 ;;
    6) echo --corrupt-every 3 --partial-every 4 --garbage-every 5 ;;
    10) echo --pace ;;
    11) echo --drop-every 20 --corrupt-every 49 --counters "$workdir/com11.counters" ;;
    12) echo --partial-every 20 --corrupt-every 49 --counters "$workdir/com12.counters" ;;
    13) echo --garbage-every 20 --corrupt-every 49 --counters "$workdir/com13.counters" ;;
    14) echo --watchdog-ms 2000 --counters "$workdir/com14.counters" ;;
    16) echo --corrupt-every 1 ;;
    17) echo --late-every 3 --delay-ms 400 ;;
    18) echo --no-sequence-echo ;;
    19) echo --echo --drop-every 1 ;;
    20) echo --lose-first-answer 0x76 --lose-first-answer 0x78 --lose-first-answer 0x03 ;;
    21) echo --bad-block 2 ;;
  esac
}

# start_emulator PORT ARGS...: links comPORT to a new emulator and waits for its link.
start_emulator() {
  local port="$1"; shift
  local out="$workdir/emu$port.out"
  rm -f "$dosdevices/com$port" "$out"
  "$emulator" --link "$dosdevices/com$port" "$@" >"$out" 2>"$workdir/emu$port.err" &
  echo $! >"$workdir/emu$port.pid"
  for _ in $(seq 1 500); do
    [ -s "$out" ] && [ -L "$dosdevices/com$port" ] && return 0
    sleep 0.01
  done
  echo "run-under-wine: emulator on COM$port did not start" >&2
  cat "$workdir/emu$port.err" >&2
  exit 2
}

# Carries out the program's requests (see --control above) until the runner ends.
control_loop() {
  local folder="$workdir/control" request action port
  while :; do
    for request in "$folder"/*.cmd; do
      [ -e "$request" ] || continue
      read -r action port <"$request"
      port="${port%$'\r'}"  # a Windows program writes its lines with CR LF
      case "$action" in
        unplug) kill -KILL "$(cat "$workdir/emu$port.pid")" 2>/dev/null ;;
        silence) kill -STOP "$(cat "$workdir/emu$port.pid")" 2>/dev/null ;;
        replug) stop_emulator "$port"; start_emulator "$port" $(emulator_options "$port") ;;
        *) echo "run-under-wine: unknown control request '$action $port'" >&2 ;;
      esac
      mv "$request" "${request%.cmd}.done"
    done
    sleep 0.02
  done
}

# A wine server and the prefix's background programs started from here would inherit this
# script's output and keep ctest waiting for it to close: start them detached first. The
# prefix's start also links the machine's own serial devices as COM ports, so the links
# are made after it: only the ports made here exist in the prefix.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
rm -f "$dosdevices"/com*
for port in 1 2 3 4 5 6; do
  start_emulator "$port" $(emulator_options "$port")
done
start_emulator 7 --baud 19200 --name "Кестра 19200"
export PK_EMU_PORT_OK=1 PK_EMU_PORT_SILENT=2 PK_EMU_PORT_TENTH=3 PK_EMU_PORT_SLOW=4
export PK_EMU_PORT_PARTIAL=5 PK_EMU_PORT_FLAKY=6 PK_EMU_PORT_19200=7 PK_EMU_PORT_MISSING=9
if [ -n "$noisy" ]; then
  for port in 11 12 13; do
    start_emulator "$port" $(emulator_options "$port")
  done
  export PK_EMU_PORT_NOISY=11 PK_EMU_PORT_CUT=12 PK_EMU_PORT_GARBLED=13 PK_EMU_COUNTERS_DIR="Z:$workdir"
fi
if [ -n "$watchdog" ]; then
  start_emulator 14 $(emulator_options 14)
  export PK_EMU_PORT_WATCHDOG=14 PK_EMU_COUNTERS_DIR="Z:$workdir"
fi
if [ -n "$fast" ]; then
  start_emulator 15 --baud 115200 --pace
  export PK_EMU_PORT_FAST=15
fi
if [ -n "$corrupt" ]; then
  start_emulator 16 $(emulator_options 16)
  export PK_EMU_PORT_CORRUPT=16
fi
if [ -n "$answer_faults" ]; then
  for port in 17 18 19 20 21; do
    start_emulator "$port" $(emulator_options "$port")
  done
  export PK_EMU_PORT_LATE=17 PK_EMU_PORT_NOECHO=18 PK_EMU_PORT_ECHOLINE=19 PK_EMU_PORT_LOSSY=20
  export PK_EMU_PORT_BADBLOCK=21
fi
if [ -n "$control" ]; then
  start_emulator 10 $(emulator_options 10)
  export PK_EMU_PORT_UNPLUG=10
  mkdir "$workdir/control"
  control_loop </dev/null >/dev/null 2>"$workdir/control.err" &
  control_pid=$!
  export PK_EMU_CONTROL_DIR="Z:$workdir/control"
fi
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
  desktop_size="${PK_DESKTOP_SIZE:-1024x768}"
  [[ "$desktop_size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "run-under-wine: PK_DESKTOP_SIZE '$desktop_size' is not WIDTHxHEIGHT" >&2; exit 2; }
  # The virtual desktop is set for this program only, so console tests keep running without X.
  cat >"$workdir/desktop.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\$(basename "$1")\\Explorer]
"Desktop"="pk-tests"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"pk-tests"="$desktop_size"
EOF
  wine regedit /S "Z:$workdir/desktop.reg" </dev/null >/dev/null 2>&1 || { echo "run-under-wine: regedit failed" >&2; exit 2; }
  launcher=(xvfb-run -a -s "-screen 0 ${desktop_size}x24")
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
