#!/usr/bin/env bash
# The release package as a customer meets it: unzipped into a fresh Wine prefix, the x64
# driver registered with the shipped script, a VBScript client of its own, the C++ sample, the
# README's VBScript example, the console demo and pk17 run against an emulator on COM3,
# unregistered; then registered and unregistered for the current user only. The script
# samples follow the driver's events, which Wine's script host cannot connect
# (samples.ScriptSyntax checks them as far as Wine allows).
# Afterwards the prefix's registry holds nothing of ours.
#   package_test.sh DIST_DIR EMULATOR VERSION_FILE
# VERSION_FILE is the build's version.txt: the package is looked for by that version's name.
set -uo pipefail
dist="$1" emulator="$2" version=$(cat "$3")
[ -n "$version" ] || { echo "FAIL no version in $3"; exit 1; }
zip="$dist/PeltaKestra17-$version.zip"
[ -f "$zip" ] || { echo "FAIL no package $zip: run ./package.sh"; exit 1; }
[ -x "$emulator" ] || { echo "FAIL no emulator at $emulator"; exit 1; }

work=$(mktemp -d)
emulator_pid=""
cleanup() {
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL $*"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)

python3 -m zipfile -e "$zip" "$work/unpacked" || fail "cannot unzip $zip"
root="$work/unpacked/PeltaKestra17-$version"
[ -d "$root" ] || fail "the package does not unpack into PeltaKestra17-$version/"
for f in x64/PeltaKestra17Drv.dll x86/PeltaKestra17Drv.dll x64/register.cmd x86/unregister.cmd \
         x64/device_info.exe x64/PeltaKestra17Test.exe x86/PeltaKestra17Test.exe x64/pk17.exe x86/pk17.exe \
         samples/read_eeprom.vbs samples/read_eeprom.js samples/DeviceEvents.cls include/PeltaKestra17Drv.h \
         README.md INTEGRATION.md docs/pk17.md docs/emulator.md docs/api-reference.md docs/test-program.png \
         docs/service.md docs/examples/pk17-watchdog-windows.conf; do
  [ -f "$root/$f" ] || fail "the package lacks $f"
done
# The documents link only to what the package holds.
dangling=$(python3 "$(dirname "$0")/../../packaging/doc_links.py" check "$root") || fail "links to what the package lacks:"$'\n'"$dangling"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || fail "wineboot"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
rm -f "$WINEPREFIX"/dosdevices/com*

"$emulator" --link "$WINEPREFIX/dosdevices/com3" >"$work/emulator.out" 2>&1 &
emulator_pid=$!
for _ in $(seq 1 300); do [ -L "$WINEPREFIX/dosdevices/com3" ] && break; sleep 0.1; done
[ -L "$WINEPREFIX/dosdevices/com3" ] || fail "the emulator did not link COM3"

win() { echo "Z:${1//\//\\}"; }
run_samples() {
  local out
  out=$(PELTAKESTRA17_FRAME_LOG="$(win "$work/frames.log")" \
        wine cscript.exe //nologo "$(win "$here/device_identity.vbs")" 3 2>/dev/null </dev/null)
  echo "$out"
  [[ "$out" == *"identity type 17.1 serial 17000042 name PeltaKestra17 EMU"* ]] || fail "device_identity.vbs: $out"
  rm -f "$work/frames.log"
  out=$(wine "$root/x64/device_info.exe" 3 2>/dev/null </dev/null) || fail "device_info.exe: $out"
  echo "$out"
  [[ "$out" == *"answer   02"* ]] || fail "device_info.exe printed no answer: $out"
  # The README's VBScript example: both its requests are answered before it lets the driver
  # go (the frame log shows the answers). Wine's script host ends a script without a word at
  # WScript.CreateObject with a prefix and at WScript.Sleep, so those two become a plain
  # CreateObject and a busy wait of the same length; its events then never come, and it
  # waits its whole bound.
  sed -n '/^```vbscript$/,/^```$/p' "$root/README.md" | sed '1d;$d' |
    sed -E 's/WScript\.CreateObject\(("[^"]*"), "[A-Za-z_]*"\)/CreateObject(\1)/;
            s/^( *)WScript\.Sleep ([0-9]+)/\1slept = Timer: Do While Abs(Timer - slept) < \2 \/ 1000: Loop/' \
      >"$work/press_reset.vbs"
  grep -q "WScript\.\(Sleep\|CreateObject\)" "$work/press_reset.vbs" && fail "the README's VBScript still needs what Wine lacks"
  [ -s "$work/press_reset.vbs" ] || fail "no VBScript example in the README"
  out=$(PELTAKESTRA17_FRAME_LOG="$(win "$work/frames.log")" \
        wine cscript.exe //nologo "$(win "$work/press_reset.vbs")" 2>/dev/null </dev/null) || fail "the README's VBScript: $out"
  for command in 01 76; do
    grep -qE " recv 02 [0-9A-F]{2} 00 [0-9A-F]{2} $command " "$work/frames.log" ||
      fail "the README's VBScript let go before command $command was answered: $(cat "$work/frames.log" 2>&1)"
  done
  echo "README VBScript: device type asked and RESET pressed"
  # The console demo and pk17 as INTEGRATION.md names them.
  out=$(wine "$root/x64/PeltaKestra17Demo.exe" 3 9600 2>/dev/null </dev/null) || fail "PeltaKestra17Demo.exe: $out"
  [[ "$out" == *"PeltaKestra17 EMU"* ]] || fail "PeltaKestra17Demo.exe printed no identity: $out"
  out=$(wine "$root/x64/pk17.exe" info --port 3 2>/dev/null </dev/null) || fail "pk17.exe info: $out"
  [[ "$out" == *"name: PeltaKestra17 EMU"* ]] || fail "pk17.exe info: $out"
}

# Our traces in a registry file: any of our names or identifiers, in either registry view.
ours() {
  grep -ciE 'PeltaKestra17|d12ab8e3-4542-41e0-abf3-75dccd161610|'"$ids" "$1"
}
ids=$(sed -n 's/.*uuid(\([0-9a-fA-F-]*\)).*/\1/p' "$root/include/PeltaKestra17Drv.idl" | paste -sd'|')
[ -n "$ids" ] || fail "no identifiers in the IDL"
flush_registry() { wineserver -k; wineserver -w; wineserver -p </dev/null >/dev/null 2>&1; }

echo "--- for the machine ---"
out=$(wine cmd /c "$(win "$root/x64/register.cmd")" 2>/dev/null </dev/null)
[[ "$out" == *Registered* ]] || fail "register.cmd: $out"
run_samples
out=$(wine cmd /c "$(win "$root/x64/unregister.cmd")" 2>/dev/null </dev/null)
[[ "$out" == *Unregistered* ]] || fail "unregister.cmd: $out"

echo "--- for the current user ---"
out=$(wine cmd /c "$(win "$root/x64/register.cmd")" user 2>/dev/null </dev/null)
[[ "$out" == *Registered* ]] || fail "register.cmd user: $out"
flush_registry
[ "$(ours "$WINEPREFIX/system.reg")" -eq 0 ] || {
  grep -iE 'PeltaKestra17|'"$ids" "$WINEPREFIX/system.reg" | head; fail "the machine's registry holds ours after a per-user registration"; }
[ "$(ours "$WINEPREFIX/user.reg")" -gt 0 ] || fail "a per-user registration wrote nothing for the user"
# No samples here: Wine 8's HKEY_CLASSES_ROOT shows only the machine's classes, so COM does
# not find a per-user registration under Wine (Windows does).
out=$(wine cmd /c "$(win "$root/x64/unregister.cmd")" user 2>/dev/null </dev/null)
[[ "$out" == *Unregistered* ]] || fail "unregister.cmd user: $out"

flush_registry
for hive in system.reg user.reg; do
  left=$(ours "$WINEPREFIX/$hive")
  [ "$left" -eq 0 ] || { grep -iE 'PeltaKestra17|'"$ids" "$WINEPREFIX/$hive" | head; fail "$left lines of ours left in $hive"; }
done
echo "PACKAGE PASSED"
