#!/usr/bin/env bash
# The Linux tools as an administrator gets them: the Debian package that CPack makes from the
# native tree holds exactly pk17, the emulator, their manual pages and pk17's bash completion
# (and the package's changelog and copyright file), with the build's version;
# its programs run, its manual pages render with man -l without a warning, and the
# completion offers what the help texts show. `cmake --install --component pk17` installs
# pk17's files alone.
#   linux_package_test.sh BUILD_DIR
set -uo pipefail
build="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $*"; exit 1; }

source "$(dirname "$0")/debian_package.sh"
deb=$(make_deb "$build" "$work") || { echo "$deb"; exit 1; }
version=$(cat "$build/version.txt") && [ -n "$version" ] || fail "no version in $build/version.txt"

# Contents: these files and the folders that hold them, nothing else.
expected="./usr/bin/PeltaKestra17Emu
./usr/bin/pk17
./usr/lib/systemd/system/pk17-watchdog.service
./usr/share/bash-completion/completions/pk17
./usr/share/doc/PeltaKestra17/examples/pk17-watchdog.conf
./usr/share/doc/peltakestra17-tools/changelog.gz
./usr/share/doc/peltakestra17-tools/copyright
./usr/share/man/man1/PeltaKestra17Emu.1.gz
./usr/share/man/man1/pk17.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$expected" ] || fail "package contents differ:"$'\n'"$files"
for field in Package Version Architecture Depends Maintainer Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "control field $field is empty"
done
[ "$(dpkg-deb -f "$deb" Package)" = peltakestra17-tools ] || fail "package name"
# The build's one version: in the file name, the control file and the changelog.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
[[ $(basename "$deb") == "peltakestra17-tools_${version}_"* ]] || fail "file name $(basename "$deb") lacks $version"
! dpkg-deb -f "$deb" Description | grep -q ';' || fail "the description holds CMake list separators"
# As docs/pk17.md says: the run-time libraries and cpp-httplib's.
for library in libc6 libstdc++6 libcpp-httplib; do
  dpkg-deb -f "$deb" Depends | grep -q "$library" || fail "Depends lacks $library: $(dpkg-deb -f "$deb" Depends)"
done

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
changelog=$(zcat "$root/usr/share/doc/peltakestra17-tools/changelog.gz") || fail "the changelog is not gzip"
[[ $changelog == "peltakestra17-tools ($version) "* ]] || fail "the changelog starts: $(head -1 <<<"$changelog")"
"$root/usr/bin/pk17" --help | grep -q '^usage: pk17 COMMAND' || fail "the packaged pk17 does not run"
"$root/usr/bin/PeltaKestra17Emu" --help | grep -q -- '--link PATH' || fail "the packaged emulator does not run"

# Manual pages: rendered by man itself, every command's usage line on pk17's page.
render() {  # render PAGE: the page as man shows it, warnings into $work/man.err
  MANWIDTH=100 MAN_DISABLE_SECCOMP=1 man --warnings -P cat -l "$1" 2>"$work/man.err"
}
page=$(render "$root/usr/share/man/man1/pk17.1.gz") || fail "man -l pk17.1.gz"
[ ! -s "$work/man.err" ] || fail "man warns about pk17.1: $(cat "$work/man.err")"
grep -q '^NAME' <<<"$page" && grep -q 'pk17 - the PeltaKestra17 controller' <<<"$page" || fail "pk17.1 has no NAME line"
for section in SYNOPSIS DESCRIPTION COMMANDS OPTIONS 'EXIT STATUS'; do
  grep -q "^$section" <<<"$page" || fail "pk17.1 lacks the section $section"
done
for command in firmware info memory mode press relays reset scan send state table tables watchdog; do
  grep -q "usage: pk17 $command" <<<"$page" || fail "pk17.1 lacks the usage of $command"
done
grep -q -- '--timeout-cmd MS' <<<"$page" || fail "pk17.1 lacks the options"
grep -q "^PeltaKestra17 $version " <<<"$page" || fail "pk17.1's footer does not name version $version: $(tail -1 <<<"$page")"
emulator_page=$(render "$root/usr/share/man/man1/PeltaKestra17Emu.1.gz") || fail "man -l PeltaKestra17Emu.1.gz"
[ ! -s "$work/man.err" ] || fail "man warns about PeltaKestra17Emu.1: $(cat "$work/man.err")"
grep -q 'PeltaKestra17Emu - emulates the controller on a pseudo-terminal' <<<"$emulator_page" ||
  fail "PeltaKestra17Emu.1 has no NAME line"
grep -q -- '--drop-every N' <<<"$emulator_page" || fail "PeltaKestra17Emu.1 lacks the fault options"

# Completion: what bash offers after the words typed (the last one is being completed).
mkdir -p "$work/ports" "$work/typing/images" && touch "$work/ports/COM1" "$work/ports/COM7" "$work/typing/image.bin"
complete_words() {
  (cd "$work/typing" && PK_SERIAL_DIR="$work/ports" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pk17
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$root/usr/share/bash-completion/completions/pk17" "$@")
}
while IFS='|' read -r typed offered; do
  read -r -a words <<<"$typed"
  [[ $typed == *' ' ]] && words+=("")
  got=$(complete_words pk17 "${words[@]}")
  [ "$got" = "$offered" ] || fail "completion of 'pk17 $typed': got '$got', expected '$offered'"
done <<'CASES'
ta|table tables 
table |export get import set show 
memory read |data eeprom program 
memory read eeprom image.|image.bin 
firmware upload |image.bin images 
mode set |main programming 
press power|power power-long 
info --port C|COM1 COM7 
info --baud 1|115200 19200 
--port 1 st|state 
info --ti|--timeout-byte --timeout-cmd 
table get 1 |
CASES

# cmake --install with the component pk17: pk17's files and its service's, nothing of the
# emulator.
cmake --install "$build" --component pk17 --prefix "$work/prefix" >/dev/null || fail "cmake --install --component pk17"
installed=$(cd "$work/prefix" && find . -type f | sort)
[ "$installed" = "./bin/pk17
./lib/systemd/system/pk17-watchdog.service
./share/bash-completion/completions/pk17
./share/doc/PeltaKestra17/examples/pk17-watchdog.conf
./share/man/man1/pk17.1.gz" ] || fail "cmake --install --component pk17 installed:"$'\n'"$installed"
# The unit starts the pk17 of its own install, and systemd takes it as it stands.
unit="$work/prefix/lib/systemd/system/pk17-watchdog.service"
grep -qx "ExecStart=$work/prefix/bin/pk17 service run --config /etc/pk17/watchdog.conf" "$unit" ||
  fail "the installed unit starts $(grep '^ExecStart' "$unit")"
grep -qx "ExecStart=/usr/bin/pk17 service run --config /etc/pk17/watchdog.conf" \
  "$root/usr/lib/systemd/system/pk17-watchdog.service" || fail "the package's unit does not start /usr/bin/pk17"
if command -v systemd-analyze >/dev/null; then
  # Its manual page is outside man's path for a prefix install; anything else is a fault.
  faults=$(systemd-analyze verify "$unit" 2>&1 | grep -v "Command 'man pk17(1)' failed")
  [ -z "$faults" ] || fail "systemd-analyze verify: $faults"
fi
echo "PASS"
