#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: native tests directly,
# under AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer, the answer
# decoder's fuzz target for a bounded time, and the Windows tests under Wine (which also read
# the x86 build as data and try the release package). Ends with one summary line:
# "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

scripts/install-deps.sh || exit 1
build_all || exit 1
./package.sh || exit 1  # the package test unpacks what it makes
prepare_wine_prefix || exit 1

passed=0 failed=0
run_ctest() {  # run_ctest NAME BUILD_DIR [ctest args...]
  local name="$1" dir="$2"; shift 2
  local log="$dir/ctest.log"
  echo "=== $name tests ==="
  (cd "$dir" && ctest --output-on-failure --timeout 300 "$@") 2>&1 | tee "$log"
  local total fail
  total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2/p' "$log" | tail -1)
  fail=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  if [ -z "$total" ]; then
    echo "$name: ctest did not report a summary" >&2
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + total - fail))
  failed=$((failed + fail))
}

run_ctest native "$BUILD/native" -j2
run_ctest asan "$BUILD/asan" -j2
run_ctest tsan "$BUILD/tsan" -j2
run_ctest fuzz "$BUILD/fuzz"
run_ctest windows "$BUILD/win"
stop_wine

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
