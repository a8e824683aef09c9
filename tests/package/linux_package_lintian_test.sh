#!/usr/bin/env bash
# The Debian package of the Linux tools as Debian's own checker sees it: lintian reports no
# error and no warning (informational tags are shown, not failed). Where lintian is not
# installed (scripts/install-deps.sh installs it) the test is skipped with exit code 77, so
# that ctest says so rather than passing it.
#   linux_package_lintian_test.sh BUILD_DIR
set -uo pipefail
build="$1"
command -v lintian >/dev/null || { echo "SKIP lintian is not installed (apt-get install lintian)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/debian_package.sh"
deb=$(make_deb "$build" "$work") || { echo "$deb"; exit 1; }
# Exit status 2 for a tag at the --fail-on levels, 1 when lintian itself could not run; its
# complaint about running as root is no finding.
lintian --info --fail-on error,warning "$deb" >"$work/lintian.out" 2>"$work/lintian.err"
status=$?
cat "$work/lintian.out"
grep -v 'running with root privileges is not recommended' "$work/lintian.err" >&2
if [ "$status" -ne 0 ] || grep -qE '^[EW]: ' "$work/lintian.out"; then
  echo "FAIL lintian (exit $status) on $(basename "$deb")"
  exit 1
fi
echo "PASS"
