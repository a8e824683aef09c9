#!/usr/bin/env bash
# What run-under-wine.sh reports when a gtest program ends without gtest's summary, checked
# with ends_before_gtest.exe, which can end before gtest prints anything:
# - ended with 0xC0000005: the runner passes on the status Wine leaves (its low byte, 5),
#   names it, says no summary was seen and shows the prefix's server, its COM links and the
#   emulators' logs;
# - ended with 0: no pass, since no case ran;
# - the same program run to its end: no report;
# - a program that is not run as a gtest program (no --gtest_ argument) ending with 5: its
#   status and no report, as for pk17 or a script host.
#   runner_report_test.sh RUNNER PREFIX EMULATOR PROGRAM
set -uo pipefail
runner="$1" prefix="$2" emulator="$3" program="$4"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

run() {  # run ARGS...: sets out and status
  out=$("$runner" --prefix "$prefix" --emulator "$emulator" -- "$program" "$@" 2>&1 </dev/null)
  status=$?
  echo "--- $* (status $status)"
  echo "$out"
}
expect() {  # expect TEXT: the last run printed TEXT
  [[ "$out" == *"$1"* ]] || fail "no \"$1\""
}
expect_no() {
  [[ "$out" != *"$1"* ]] || fail "\"$1\" unexpected"
}

run --end-with=0xC0000005 --gtest_filter='RunnerEnvironment.*'
[ "$status" -eq 5 ] || fail "status $status, not 5"
expect "ends_before_gtest.exe ended without gtest's summary"
expect "exit status 5 (0x05); as the low byte of a Windows status: 0xC0000005, access violation"
expect "the program printed nothing at all"
expect "the prefix's wine server when the program started: "
expect "wineserver"
expect "com1 -> /dev/pts/"
expect "COM1 (running as "

run --end-with=0 --gtest_filter='RunnerEnvironment.*'
[ "$status" -eq 1 ] || fail "status $status, not 1"
expect "ended without gtest's summary"
expect "exit status 0 (0x00)"
expect "status 0 without a summary is not a pass"

run --gtest_filter='RunnerEnvironment.*'
[ "$status" -eq 0 ] || fail "status $status, not 0"
expect "[  PASSED  ] 1 test."
expect_no "without gtest's summary"

run --end-with=5
[ "$status" -eq 5 ] || fail "status $status, not 5"
expect_no "without gtest's summary"

[ "$failures" -eq 0 ] || exit 1
echo "RUNNER REPORT PASSED"
