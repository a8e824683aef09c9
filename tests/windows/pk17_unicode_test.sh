#!/usr/bin/env bash
# pk17.exe under Wine with text and file names outside the ANSI code page: a Cyrillic value
# reaches the device as its Windows-1251 bytes (read back raw with `send`), and files whose
# names have Cyrillic letters are written by `memory read`, read by `table import` (a table
# exported to it, one name changed) and by `firmware upload`. One emulator on COM23 keeps
# its state across the calls.
#   pk17_unicode_test.sh PK17_EXE EMULATOR PREFIX
set -uo pipefail
pk17="$1" emulator="$2" prefix="$3"
fail() { echo "FAIL $*"; exit 1; }
[ -f "$pk17" ] || fail "no pk17.exe at $pk17"
[ -x "$emulator" ] || fail "no emulator at $emulator"

# Wine reads the Unix command line in the locale's encoding: UTF-8 here.
export LC_ALL=C.UTF-8 WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
folder="$work/Папка проверки"
mkdir -p "$folder"
link="$prefix/dosdevices/com23"
emulator_pid=""
cleanup() {
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null
  rm -f "$link"
  rm -rf "$work"
}
trap cleanup EXIT
win() { echo "Z:${1//\//\\}"; }
pk17() { wine "$pk17" "$@" --port 23 2>&1 </dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# Wine links the machine's serial devices when the prefix starts: start it before our link.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
rm -f "$link"
"$emulator" --link "$link" >"$work/emulator.out" 2>&1 &
emulator_pid=$!
for _ in $(seq 1 300); do [ -L "$link" ] && break; sleep 0.1; done
[ -L "$link" ] || fail "the emulator did not link COM23"

# table set: the device holds Windows-1251 ("Стойка 2" is D1 F2 EE E9 EA E0 20 32).
out=$(pk17 table set 0 1 0 "Стойка 2") || fail "table set: $out"
[ "$out" = "Стойка 2" ] || fail "table set read back '$out'"
out=$(pk17 send "0B 00 00 00 01") || fail "send: $out"
[[ "$out" == *"D1 F2 EE E9 EA E0 20 32 "* ]] || fail "the device holds other bytes than Стойка 2's: $out"
echo "table set: Стойка 2 stored as Windows-1251"

# memory read into a file whose name pk17 gets as UTF-16.
dump="$folder/Память.bin"
out=$(pk17 memory read eeprom "$(win "$dump")") || fail "memory read: $out"
[ "$(stat -c %s "$dump" 2>/dev/null)" = 1024 ] || fail "memory read wrote no Память.bin: $out; $(ls "$folder")"
echo "memory read: $out"

# table export to a Cyrillic name, one name changed, table import from it.
table="$folder/Таблица реле.csv"
pk17 table export 2 >"$table" || fail "table export: $(cat "$table")"
grep -q '^2,"\?Реле 3"\?,' "$table" || fail "the export lacks row 2 'Реле 3': $(cat "$table")"
sed -i 's/Реле 3/Насос 3/' "$table"
out=$(pk17 table import 2 "$(win "$table")") || fail "table import: $out"
[ "$out" = "1 values written" ] || fail "table import: $out"
out=$(pk17 send "0B 02 02 00 00") || fail "send: $out"
[[ "$out" == *"CD E0 F1 EE F1 20 33 "* ]] || fail "the device holds other bytes than Насос 3's: $out"
echo "table import: Насос 3 stored as Windows-1251"

# firmware upload from a Cyrillic name: 130 bytes are three blocks.
image="$folder/Прошивка.bin"
head -c 130 /dev/urandom >"$image"
out=$(pk17 firmware upload "$(win "$image")") || fail "firmware upload: $out"
[[ "$out" == *"3 firmware blocks sent"* ]] || fail "firmware upload: $out"
echo "firmware upload: $out"
echo "PK17 UNICODE PASSED"
