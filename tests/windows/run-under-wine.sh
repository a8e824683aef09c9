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
  local pidfile="$workdir/emu$1.pid" pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  # An unplugged emulator is gone, and its process id is free for any process started since:
  # ids wrap around within minutes on a busy machine, and a stray signal could end a wine
  # program or server of this or another run. Only our emulator on this port is signalled.
  if is_emulator "$pid" "$1"; then
    kill -CONT "$pid" 2>/dev/null
    kill "$pid" 2>/dev/null
  fi
  rm -f "$pidfile"
}

is_emulator() {  # is_emulator PID PORT: the process runs the emulator linked as comPORT
  local -a args
  local arg
  mapfile -d '' -t args 2>/dev/null <"/proc/$1/cmdline" || return 1
  [ "${args[0]:-}" = "$emulator" ] || return 1
  for arg in "${args[@]}"; do
    [ "$arg" = "$dosdevices/com$2" ] && return 0
  done
  return 1
}

cleanup() {
  [ -n "$control_pid" ] && kill "$control_pid" 2>/dev/null
  rm -f "$dosdevices/com8"
  for pidfile in "$workdir"/emu*.pid; do
    [ -e "$pidfile" ] || continue
    port="${pidfile##*/emu}"
    stop_emulator "${port%.pid}"
  done
  [ -n "$hold_pid" ] && kill "$hold_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT
hold_pid=""

# Other scripts stop the prefix's wine server when they end (stop_wine in scripts/common.sh:
# test.sh, run.sh, the soak). A server stopped under a program takes it down at once and,
# while it starts, without a word: exit status 131 (SIGQUIT), 1 or even 0. stop_wine takes
# this lock exclusively, so it waits until no runner holds it shared. A process of its own
# holds it, so that no server or program started from here inherits it and keeps it.
hold_prefix() {
  local ready="$workdir/prefix-held"
  (
    exec {lock}>>"$prefix/.run-under-wine.lock" && flock -s "$lock" && : >"$ready" &&
      exec tail --pid=$$ -f /dev/null
  ) </dev/null >/dev/null 2>&1 &
  hold_pid=$!
  until [ -e "$ready" ]; do
    kill -0 "$hold_pid" 2>/dev/null || { echo "run-under-wine: cannot lock $prefix/.run-under-wine.lock" >&2; exit 2; }
    sleep 0.01
  done
}

# The wine server processes of the prefix: Wine names the server's folder after the prefix's
# device and inode, and a server works in that folder (so does a "wineserver -k" or "-w"
# that waits on it).
prefix_servers() {
  local folder proc comm
  folder=$(printf 'server-%s-%x' "$(stat -L -c %D "$prefix")" "$(stat -L -c %i "$prefix")")
  for proc in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"$proc/comm" || continue
    [[ "$comm" == wineserver* ]] || continue
    [[ "$(readlink "$proc/cwd" 2>/dev/null)" == */"$folder" ]] && echo "${proc#/proc/}"
  done
}

server_args() {  # server_args PID: the server's command line
  local -a args
  mapfile -d '' -t args 2>/dev/null <"/proc/$1/cmdline"
  echo "${args[*]}"
}

process_start() {  # process_start PID: when the process started, in clock ticks since boot
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=(${stat##*) })
  echo "${stat[19]}"
}

describe_server() {  # describe_server PID: its command line and how long ago it started
  local start uptime age args
  start=$(process_start "$1") || { echo "$1 (gone)"; return; }
  args=$(server_args "$1")
  read -r uptime _ </proc/uptime
  age=$(( ${uptime//[!0-9]/} - start * 100 / $(getconf CLK_TCK) ))  # hundredths of a second
  printf '%s (%s, started %d.%02d s ago)\n' "$1" "${args:-ending}" $((age / 100)) $((age % 100))
}

prefix_server_pid() {  # the server itself, not a command that stops or waits for it
  local pid
  for pid in $(prefix_servers); do
    [[ " $(server_args "$pid") " == *" -k "* || " $(server_args "$pid") " == *" -w "* ]] || { echo "$pid"; return 0; }
  done
  return 1
}

server_is_persistent() {  # server_is_persistent PID: the last -p option the server had is a bare one
  local -a args
  local arg persistent=""
  mapfile -d '' -t args 2>/dev/null <"/proc/$1/cmdline" || return 1
  for arg in "${args[@]}"; do
    case "$arg" in
      -p | --persistent) persistent=1 ;;
      -p* | --persistent=*) persistent="" ;;
    esac
  done
  [ -n "$persistent" ]
}

# A server that a plain wine command started (Debian's wineserver passes -p0) ends as soon
# as its last program has: the prefix would stop between the preparation below and the
# program, and start again under the program, relinking COM1 to the machine's own serial
# device. wineserver -p cannot make a running server persistent (it ends with status 2),
# so such a server is waited out and a persistent one started in its place.
start_persistent_server() {
  local pid
  wineserver -p </dev/null >/dev/null 2>&1
  [ $? -eq 2 ] || return 0
  pid=$(prefix_server_pid) || return 0
  server_is_persistent "$pid" && return 0
  echo "the prefix's wine server $pid ($(server_args "$pid")) was not persistent: waited for it to end" \
    >>"$workdir/runner.log"
  timeout 60 wineserver -w </dev/null >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1
}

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
hold_prefix
start_persistent_server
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

# --- The program, and what its end says ---
# Its output is passed on as it comes and kept, so that an end without gtest's summary can be
# told. Its error output is passed on too, but for two kinds of line kept in files of their
# own: Wine's error messages (the program runs with Wine's err channel on, which the rest of
# the runner keeps off) and the lines Debian's wine prints about the 32-bit Wine this machine
# never has. Both are shown only when the program ends unexplained.
split_error_output() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ "$line" =~ ^([0-9a-f]+:)+(err|fixme|warn|trace): ]]; then
      printf '%s\n' "$line" >>"$workdir/wine-messages.log"
    elif [[ "$line" == *'wine32 is missing'* || "$line" == *multiarch* || "$line" == *'dpkg --add-architecture'* ||
            "$line" == *'apt-get install'* || "$line" == *'wine32:i386'* ]]; then
      printf '%s\n' "$line" >>"$workdir/wine-filtered.log"
    else
      printf '%s\n' "$line" >&2
    fi
  done
}

# A gtest program: gtest_add_tests runs each case with --gtest_filter, and a program that has
# printed gtest's first line is one whatever its arguments. Listing the cases prints no summary.
gtest=""
for arg in "$@"; do
  case "$arg" in
    --gtest_list_tests) gtest=""; break ;;
    --gtest_*) gtest=1 ;;
  esac
done
gtest_started() { grep -q '^\[==========\] Running ' "$workdir/program.out"; }
gtest_summary_seen() { grep -Eq '^\[  (PASSED|FAILED)  \] [0-9]+ tests?[.,]' "$workdir/program.out"; }

# What an exit status of wine says. Wine hands on only the low byte of the Windows exit code,
# so a Windows status is named by the byte it leaves; a status above 128 may also be the
# signal that ended the wine process.
describe_status() {
  local status="$1" signal="" windows=""
  if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
    signal="SIG$(kill -l $((status - 128)) 2>/dev/null)"
    [ "$status" -eq 131 ] && signal+=", the signal with which the wine server ends its programs, as when it is stopped"
  fi
  case "$status" in
    3) windows="3, abort() in the C run time" ;;
    5) windows="0xC0000005, access violation" ;;
    6) windows="0xC0000006, in-page error" ;;
    9) windows="0xC0000409, stack buffer overrun or fail-fast" ;;
    23) windows="0xC0000017, no memory" ;;
    29) windows="0xC000001D, illegal instruction" ;;
    37) windows="0xC0000025, non-continuable exception" ;;
    53) windows="0xC0000135, a DLL not found" ;;
    58) windows="0xC000013A, ended by Ctrl+C" ;;
    66) windows="0xC0000142, a DLL failed to initialise" ;;
    123) windows="0xC000007B, not a valid image for this machine" ;;
    148) windows="0xC0000094, integer division by zero" ;;
    150) windows="0xC0000096, privileged instruction" ;;
    253) windows="0xC00000FD, stack overflow" ;;
  esac
  printf 'exit status %d (0x%02X)' "$status" "$status"
  [ -n "$signal" ] && printf '; as a signal: %s' "$signal"
  [ -n "$windows" ] && printf '; as the low byte of a Windows status: %s' "$windows"
  echo
}

show_tail() {  # show_tail FILE LINES: the file's last lines, indented; "(none)" when it has none
  if [ -s "$1" ]; then
    tail -n "$2" "$1" | sed 's/^/    /'
  else
    echo "    (none)"
  fi
}

report_unexplained_end() {  # report_unexplained_end PROGRAM
  local port file pid state
  echo "run-under-wine: $(basename "$1") ended without gtest's summary after $elapsed s, $(describe_status "$status")"
  [ -s "$workdir/program.out" ] || echo "run-under-wine: the program printed nothing at all: it may not have reached main()"
  [ -s "$workdir/runner.log" ] && sed 's/^/run-under-wine: /' "$workdir/runner.log"
  echo "run-under-wine: the prefix's wine server when the program started: ${server_before:-none}"
  [ -n "$server_before" ] ||
    echo "    the program's wine had to start a server, and the prefix with it, which links COM1 anew"
  echo "run-under-wine: the prefix's wine server processes now:"
  for pid in $(prefix_servers); do
    echo "    $(describe_server "$pid")"
    [[ " $(server_args "$pid") " == *" -k "* ]] &&
      echo "    that is a wineserver -k: someone is stopping the server and, with it, every program in the prefix"
  done
  [ -n "$server_before_start" ] && [ "$(process_start "${server_before%% *}")" != "$server_before_start" ] &&
    echo "    the server the program started with is gone: it was stopped (wineserver -k) or it ended"
  echo "run-under-wine: the prefix's COM links now:"
  for file in "$dosdevices"/com*; do
    [ -L "$file" ] || continue
    port="${file##*/com}"
    echo -n "    com$port -> $(readlink "$file")"
    [ -s "$workdir/emu$port.out" ] && [ "$(readlink "$file")" != "$(head -n 1 "$workdir/emu$port.out")" ] &&
      echo -n " (not its emulator's $(head -n 1 "$workdir/emu$port.out"))"
    echo
  done
  echo "run-under-wine: Wine's messages (err channel), last lines:"
  show_tail "$workdir/wine-messages.log" 40
  echo "run-under-wine: lines kept out of the error output:"
  show_tail "$workdir/wine-filtered.log" 10
  echo "run-under-wine: the emulators' output and errors, last lines:"
  for file in $(ls "$workdir"/emu*.out 2>/dev/null | sort -V); do
    port="${file##*/emu}"; port="${port%.out}"
    pid=$(cat "$workdir/emu$port.pid" 2>/dev/null)
    state="ended"
    [ -n "$pid" ] && is_emulator "$pid" "$port" && state="running as $pid"
    echo "  COM$port ($state):"
    tail -n 5 "$file" | sed 's/^/    /'
    tail -n 10 "$workdir/emu$port.err" 2>/dev/null | sed 's/^/    error: /'
  done
}

server_before="" server_before_start=""
if pid=$(prefix_server_pid); then
  server_before=$(describe_server "$pid")
  server_before_start=$(process_start "$pid")
fi
exec {program_out}> >(tee "$workdir/program.out")
tee_pid=$!
exec {program_err}> >(split_error_output)
split_pid=$!
started=${EPOCHREALTIME//[!0-9]/}
WINEDEBUG=-all,err+all "${launcher[@]}" wine "$@" >&"$program_out" 2>&"$program_err" {program_out}>&- {program_err}>&-
status=$?
elapsed=$(( ${EPOCHREALTIME//[!0-9]/} - started ))  # microseconds
elapsed=$(printf '%d.%02d' $((elapsed / 1000000)) $((elapsed % 1000000 / 10000)))
exec {program_out}>&- {program_err}>&-
# The kept output is complete once the program and all it started have closed theirs. A
# process it left running may hold them for good: after 10 s the runner goes on without it.
deadline=$(( ${EPOCHREALTIME//[!0-9]/} + 10000000 ))
while kill -0 "$tee_pid" 2>/dev/null || kill -0 "$split_pid" 2>/dev/null; do
  [ "${EPOCHREALTIME//[!0-9]/}" -lt "$deadline" ] || break
  sleep 0.01
done
if kill -0 "$tee_pid" 2>/dev/null || kill -0 "$split_pid" 2>/dev/null; then
  echo "the program's output was still held open 10 s after it ended, by a process it left running" >>"$workdir/runner.log"
  kill "$tee_pid" "$split_pid" 2>/dev/null
fi
if [ -n "$gtest" ] || gtest_started; then
  if ! gtest_summary_seen; then
    report_unexplained_end "$1" >&2
    # A gtest program that ends with 0 but no summary has not run its cases: as when the
    # wine server is stopped under it, which can end it silently with 0.
    if [ "$status" -eq 0 ]; then
      echo "run-under-wine: status 0 without a summary is not a pass: the runner ends with 1" >&2
      status=1
    fi
  fi
fi
if [ -n "$artifacts" ]; then
  for bmp in "$artifacts"/*.bmp; do
    [ -e "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
fi
exit $status
