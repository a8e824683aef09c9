#!/usr/bin/env bash
# The systemd unit of the watchdog service: systemd-analyze verify must find nothing to say
# about it, and its ExecStart must be a command line pk17 takes. The unit names /usr/bin/pk17,
# so it is verified in a root folder that holds the built pk17 there and the system's own
# units. Skipped (exit 77) where systemd-analyze is not installed.
# Usage: systemd_unit_test.sh UNIT PK17
set -uo pipefail
unit="$1" pk17="$2"

if ! command -v systemd-analyze >/dev/null 2>&1 || [ ! -d /usr/lib/systemd/system ]; then
  echo "systemd-analyze is not available here: the unit is not verified"
  exit 77
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/bin" "$root/usr/lib/systemd" "$root/etc/systemd/system"
cp -r /usr/lib/systemd/system "$root/usr/lib/systemd/"
cp "$pk17" "$root/usr/bin/pk17"
name=$(basename "$unit")
cp "$unit" "$root/etc/systemd/system/$name"

# Documentation= names the manual page, which the package installs; here it is not.
output=$(systemd-analyze verify --man=no --root="$root" "/etc/systemd/system/$name" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$output" ]; then
  echo "FAIL: systemd-analyze verify $name (exit $status):"
  echo "$output"
  exit 1
fi
for line in 'Restart=on-failure' 'ExecStart=/usr/bin/pk17 service run --config /etc/pk17/watchdog.conf'; do
  grep -qxF "$line" "$unit" || { echo "FAIL: $name lacks '$line'"; exit 1; }
done
# The command line is pk17's: with a config file that does not exist it says so, nothing else.
exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
read -r -a words <<<"$exec_line"
missing="$root/no-such.conf"
said=$("$root/usr/bin/pk17" "${words[@]:1:$((${#words[@]} - 2))}" "$missing" 2>&1)
if [ $? -ne 2 ] || [ "$said" != "pk17: config file $missing: No such file or directory" ]; then
  echo "FAIL: pk17 does not take the unit's command line: $said"
  exit 1
fi
echo "systemd-analyze verify $name: nothing to report"
