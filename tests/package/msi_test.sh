#!/usr/bin/env bash
# The installer packages as an IT department meets them.
# - Both packages as data: their tables (version, upgrade code, folders, registry rows from
#   the driver's registry table, no self-registration) and the files they carry. The x86
#   package is only read: no 32-bit code runs here.
# - The x64 package in a fresh Wine prefix (PREFIX, made anew each run): first the driver
#   registered with regsvr32 where the package installs it, its registry recorded and
#   removed; then `msiexec /i /qn` installs, the registry holds key by key and value by value
#   what regsvr32 wrote, a VBScript client creates the driver by its ProgID and reads the
#   emulator's identity, and `msiexec /x /qn` leaves nothing of ours in the registry or on disk.
# - Upgrades in the same prefix: the package made older (a lower version, product and package
#   codes of its own, the same upgrade code) is installed, this one replaces it (one product
#   left, the registry as regsvr32 writes it), the older one is then refused, and one
#   uninstall leaves nothing of either.
#   msi_test.sh DIST_DIR EMULATOR PREFIX VERSION_FILE
# VERSION_FILE is the build's version.txt: the packages are looked for by that version's names.
set -uo pipefail
dist="$1" emulator="$2" prefix="$3" version_file="$4"
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL $*"; exit 1; }
keys() { python3 "$here/registry_keys.py" "$@"; }

version=$(cat "$version_file") && [ -n "$version" ] || fail "no version in $version_file"
x64="$dist/PeltaKestra17-$version-x64.msi"
x86="$dist/PeltaKestra17-$version-x86.msi"
zip="$dist/PeltaKestra17-$version.zip"
[ -f "$x64" ] && [ -f "$x86" ] && [ -f "$zip" ] || fail "no packages of version $version in $dist: run ./package.sh"
[ -x "$emulator" ] || fail "no emulator at $emulator"

work=$(mktemp -d)
emulator_pid=""
cleanup() {
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The driver's version A.B.C.D is the packages' A.B.(C*1000+D).
IFS=. read -r v1 v2 v3 v4 <<<"$version"
msi_version="$v1.$v2.$((${v3:-0} * 1000 + ${v4:-0}))"
python3 -m zipfile -e "$zip" "$work/zip" || fail "cannot unzip $zip"
unzipped="$work/zip/PeltaKestra17-$version"

# property MSI NAME
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v n="$2" '$1 == n { print $2 }'; }
# rows MSI TABLE: the table's rows without its three header lines
rows() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
# has PATTERN: whether the input holds a line that matches; reads it all (grep -q would stop
# reading at the first match, and pipefail would take the writer's broken pipe for a miss)
has() { grep "$@" >/dev/null; }

# check_package MSI PLATFORM TEMPLATE PROGRAM_FILES WIN_KEY OTHER_WIN_KEY
check_package() {
  local msi="$1" platform="$2" template="$3" folder="$4" win="$5" other="$6"
  echo "--- $platform package as data ---"
  msiinfo suminfo "$msi" | grep -qx "Template: $template" || fail "$platform: not a $template package"
  [ "$(property "$msi" ProductVersion)" = "$msi_version" ] || fail "$platform: version $(property "$msi" ProductVersion), not $msi_version"
  [ "$(property "$msi" ALLUSERS)" = 1 ] || fail "$platform: not a per-machine package"
  [ -n "$(property "$msi" UpgradeCode)" ] || fail "$platform: no upgrade code"
  rows "$msi" Upgrade | has "$(property "$msi" UpgradeCode)" || fail "$platform: older versions are not replaced"
  rows "$msi" InstallExecuteSequence | has '^RemoveExistingProducts' || fail "$platform: no RemoveExistingProducts"
  rows "$msi" Directory | has "^INSTALLDIR	$folder	PeltaKestra17$" || fail "$platform: not installed into $folder"
  # Nothing registers itself: no self-registration, no type-library or class tables.
  for table in SelfReg TypeLib Class ProgId; do
    [ -z "$(rows "$msi" "$table" 2>/dev/null)" ] || fail "$platform: the $table table is not empty"
  done
  rows "$msi" Registry | has "TypeLib.*\\\\1.0\\\\0\\\\$win		\[#PeltaKestra17Drv.dll\]" ||
    fail "$platform: the type library is not registered under $win"
  ! rows "$msi" Registry | has "\\\\$other	" || fail "$platform: the registry names $other"
  rows "$msi" Shortcut | has '\[#PeltaKestra17Test.exe\]' || fail "$platform: no shortcut to the test program"
  # The files are the release package's, the documents and samples included.
  local files="$work/files-$platform"
  mkdir -p "$files" && (cd "$files" && msiextract "$msi" >/dev/null) || fail "$platform: msiextract"
  local root
  root=$(find "$files" -name PeltaKestra17Drv.dll -printf '%h\n' | head -1)
  for f in PeltaKestra17Drv.dll PeltaKestra17Test.exe pk17.exe PeltaKestra17Demo.exe device_info.exe; do
    cmp -s "$root/$f" "$unzipped/$platform/$f" || fail "$platform: $f differs from the zip's"
  done
  for f in README.md INTEGRATION.md docs/api-reference.md docs/test-program.png samples/read_eeprom.vbs \
           samples/DeviceInfo.cs include/PeltaKestra17Drv.idl docs/examples/pk17-watchdog-windows.conf; do
    cmp -s "$root/$f" "$unzipped/$f" || fail "$platform: the package lacks $f"
  done
  # The classes rows (root 0) as key, name and value, to compare the two platforms.
  rows "$msi" Registry | awk -F'\t' '$2 == 0' | cut -f3-5 | sed "s/\\\\$win	/\\\\WIN	/" | sort \
    >"$work/registry-$platform.txt"
}
check_package "$x64" x64 'x64;1033' ProgramFiles64Folder win64 win32
check_package "$x86" x86 'Intel;1033' ProgramFilesFolder win32 win64
# One table, both platforms: the same rows but for the type library's platform key.
diff -u "$work/registry-x64.txt" "$work/registry-x86.txt" || fail "the two packages' registry rows differ"
python3 - "$work/files-x86" <<'PY' || fail "the x86 package's driver is not a 32-bit image"
import pathlib, struct, sys
dll = next(pathlib.Path(sys.argv[1]).rglob("PeltaKestra17Drv.dll")).read_bytes()
pe = struct.unpack_from("<I", dll, 0x3C)[0]
assert dll[pe:pe + 4] == b"PE\0\0" and struct.unpack_from("<H", dll, pe + 4)[0] == 0x14C
PY

echo "--- x64 package in a fresh Wine prefix ---"
rm -rf "$prefix" && mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot -i >/dev/null 2>&1 || fail "wineboot"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
rm -f "$prefix"/dosdevices/com*
flush_registry() { wineserver -k; wineserver -w; wineserver -p </dev/null >/dev/null 2>&1; }
win() { echo "Z:${1//\//\\}"; }

ids=$(sed -n 's/.*uuid(\([0-9a-fA-F-]*\)).*/\1/p' "$unzipped/include/PeltaKestra17Drv.idl" | paste -sd'|')
ours="PeltaKestra17|d12ab8e3-4542-41e0-abf3-75dccd161610|$ids"
installed="$prefix/drive_c/Program Files/PeltaKestra17"
installed86="$prefix/drive_c/Program Files (x86)/PeltaKestra17"
# Windows puts a per-machine package's shortcut into the common Start menu; Wine 8 puts it
# into the user's.
menus=("$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/PeltaKestra17"
       "$prefix/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/PeltaKestra17")
driver='C:\Program Files\PeltaKestra17\PeltaKestra17Drv.dll'
ls "$prefix/drive_c/windows/Installer" 2>/dev/null | sort >"$work/cache-before.txt"

# What regsvr32 writes for the driver where the package puts it.
mkdir -p "$installed" && cp "$(find "$work/files-x64" -name PeltaKestra17Drv.dll | head -1)" "$installed/"
wine regsvr32 /s "$driver" </dev/null >/dev/null 2>&1 || fail "regsvr32"
flush_registry
keys classes "$prefix/system.reg" "$ours" >"$work/by-regsvr32.txt"
[ -s "$work/by-regsvr32.txt" ] || fail "regsvr32 wrote nothing"
wine regsvr32 /u /s "$driver" </dev/null >/dev/null 2>&1 || fail "regsvr32 /u"
rm -rf "$installed"
flush_registry
keys traces "$prefix/system.reg" "$ours" || fail "regsvr32 /u left the entries above"

wine msiexec /i "$(win "$x64")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /i failed ($?)"
flush_registry
keys classes "$prefix/system.reg" "$ours" >"$work/by-msi.txt"
diff -u "$work/by-regsvr32.txt" "$work/by-msi.txt" || fail "the installed registry differs from regsvr32's (above)"
echo "$(grep -c '^key' "$work/by-msi.txt") keys and $(grep -c '^value' "$work/by-msi.txt") values as regsvr32 writes them"
for f in PeltaKestra17Drv.dll PeltaKestra17Test.exe pk17.exe PeltaKestra17Demo.exe README.md docs/pk17.md \
         samples/read_eeprom.vbs; do
  [ -f "$installed/$f" ] || fail "not installed: $f"
done
shortcuts=$(find "${menus[@]}" -name '*x64*.lnk' 2>/dev/null)
[ -n "$shortcuts" ] || fail "no Start-menu shortcut"

# identity_by_progid: a VBScript client creates the driver by its ProgID and reads the
# emulator's identity on COM3
identity_by_progid() {
  local out
  "$emulator" --link "$prefix/dosdevices/com3" >"$work/emulator.out" 2>&1 &
  emulator_pid=$!
  for _ in $(seq 1 300); do [ -L "$prefix/dosdevices/com3" ] && break; sleep 0.1; done
  [ -L "$prefix/dosdevices/com3" ] || fail "the emulator did not link COM3"
  rm -f "$work/frames.log"
  out=$(PELTAKESTRA17_FRAME_LOG="$(win "$work/frames.log")" \
        wine cscript.exe //nologo "$(win "$here/device_identity.vbs")" 3 2>/dev/null </dev/null)
  echo "$out"
  [[ "$out" == *"identity type 17.1 serial 17000042 name PeltaKestra17 EMU"* ]] || fail "device_identity.vbs: $out"
  kill "$emulator_pid" && wait "$emulator_pid" 2>/dev/null; emulator_pid=""
}
identity_by_progid

product=$(property "$x64" ProductCode)
upgrade=$(property "$x64" UpgradeCode)
# expect_nothing_left PRODUCT_CODE...: no key, value, file or cached package of ours remains
expect_nothing_left() {
  local traces="$ours|${upgrade//[\{\}]/}|$(keys packed "$upgrade")" code left
  for code in "$@"; do traces="$traces|${code//[\{\}]/}|$(keys packed "$code")"; done
  for hive in system.reg user.reg; do
    keys traces "$prefix/$hive" "$traces" || fail "msiexec /x: the entries above are left in $hive"
  done
  [ ! -e "$installed" ] || fail "msiexec /x: left $installed: $(ls -R "$installed" | head)"
  [ ! -e "$installed86" ] || fail "msiexec /x: left $installed86: $(ls -R "$installed86" | head)"
  for menu in "${menus[@]}"; do [ ! -e "$menu" ] || fail "msiexec /x: left the Start-menu folder $menu"; done
  left=$(find "$prefix/drive_c" -iname '*PeltaKestra17*' | head)
  [ -z "$left" ] || fail "msiexec /x: left files: $left"
  ls "$prefix/drive_c/windows/Installer" 2>/dev/null | sort | diff -q "$work/cache-before.txt" - >/dev/null ||
    fail "msiexec /x: left a cached package in windows/Installer"
}
# installed_products: the product codes Windows Installer lists as installed
installed_products() {
  flush_registry
  sed -n 's/^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\\({[^}]*}\)\].*/\1/p' \
    "$prefix/system.reg" | sort
}
wine msiexec /x "$(win "$x64")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /x failed ($?)"
flush_registry
expect_nothing_left "$product"

# The same package as an older version: its own product and package codes and a lower
# version; everything else, the upgrade code above all, as this one has it.
echo "--- an older x64 package, then this one over it ---"
older="$work/older-x64.msi"
older_version=$(python3 -c 'import sys; a, b, c = map(int, sys.argv[1].split(".")); print(f"{a}.{b}.{c - 1}" if c else f"{a}.{b - 1}.0" if b else f"{a - 1}.0.0")' "$msi_version")
older_product=$(python3 -c 'import uuid; print("{%s}" % str(uuid.uuid4()).upper())')
cp "$x64" "$older"
# retable MSI TABLE SED_SCRIPT: the table exported, edited and imported back
retable() {
  (cd "$work" && msiinfo export "$1" "$2" | sed "$3" >"$2.idt" && msibuild "$1" -i "$2.idt") || fail "cannot edit $2 of $1"
}
retable "$older" Property "s/^ProductCode\t.*/ProductCode\t$older_product\r/; s/^ProductVersion\t.*/ProductVersion\t$older_version\r/"
retable "$older" Upgrade "s/\t$msi_version\t/\t$older_version\t/"
msibuild "$older" -s "Installation Database" "$(msiinfo suminfo "$x64" | sed -n 's/^Author: //p')" 'x64;1033' \
  "$(python3 -c 'import uuid; print("{%s}" % str(uuid.uuid4()).upper())')" || fail "cannot set the older package's codes"
[ "$(property "$older" ProductVersion)" = "$older_version" ] || fail "the older package is not at $older_version"

wine msiexec /i "$(win "$older")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /i of the older package failed ($?)"
[ "$(installed_products)" = "$older_product" ] || fail "after the older package: installed $(installed_products)"
wine msiexec /i "$(win "$x64")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /i over the older package failed ($?)"
[ "$(installed_products)" = "$product" ] ||
  fail "$msi_version did not replace $older_version: installed $(installed_products)"
keys classes "$prefix/system.reg" "$ours" >"$work/by-upgrade.txt"
diff -u "$work/by-regsvr32.txt" "$work/by-upgrade.txt" || fail "after the upgrade the registry differs from regsvr32's (above)"
for f in PeltaKestra17Drv.dll PeltaKestra17Test.exe pk17.exe README.md; do
  [ -f "$installed/$f" ] || fail "not installed after the upgrade: $f"
done
echo "$older_version replaced by $msi_version: one product installed, the driver registered as regsvr32 does"
# Windows Installer refuses a downgrade (1603, which a Unix exit status keeps as 1603 % 256).
wine msiexec /i "$(win "$older")" /qn </dev/null >/dev/null 2>&1 && fail "the older package installed over $msi_version"
[ "$(installed_products)" = "$product" ] || fail "the refused downgrade changed what is installed: $(installed_products)"
wine msiexec /x "$(win "$x64")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /x after the upgrade failed ($?)"
flush_registry
expect_nothing_left "$product" "$older_product"
# Both platforms side by side. The registration that 64-bit Windows keeps in one key for
# both (AppID, ProgIDs, the type library's name and flags) is one component of both packages,
# so that removing either package leaves it to the other. Wine 8 keeps the ProgIDs per view
# where Windows shares them: there, the view of the package removed first keeps its copy of
# the ProgIDs until the other package goes, and that copy alone is then left, which this
# test removes and names (Windows has no such copy).
echo "--- x64 and x86 side by side ---"
product86=$(property "$x86" ProductCode)
wine reg add 'HKLM\Software\Classes\PkViewProbe' /f /reg:32 </dev/null >/dev/null 2>&1
wine reg query 'HKLM\Software\Classes\PkViewProbe' /reg:64 </dev/null >/dev/null 2>&1 && progids_apart="" || progids_apart=1
wine reg delete 'HKLM\Software\Classes\PkViewProbe' /f /reg:32 </dev/null >/dev/null 2>&1
progids='PeltaKestra17Drv\.PeltaKestra17'
# the_left_progids VIEW: on Wine, takes away the ProgIDs a shared component left in VIEW (32 or
# 64) after both packages went, and fails on anything else of ours there
the_left_progids() {
  [ -n "$progids_apart" ] || return 0
  local view="$1" prefix_key=""
  [ "$view" = 32 ] && prefix_key='Wow6432Node\\'
  flush_registry
  keys classes "$prefix/system.reg" "$ours" | grep -E "^(key|value) +$prefix_key$progids" >"$work/left.txt"
  [ -s "$work/left.txt" ] || return 0
  echo "Wine's $view-bit view kept the ProgIDs: $(grep -c '^key' "$work/left.txt") keys, taken away here"
  for id in PeltaKestra17Drv.PeltaKestra17 PeltaKestra17Drv.PeltaKestra17.1; do
    wine reg delete "HKLM\\Software\\Classes\\$id" /f /reg:$view </dev/null >/dev/null 2>&1
  done
}
# not_wow: the lines of the 64-bit view (and the shared keys)
not_wow() { grep -v -E '^(key|value) +Wow6432Node'; }

wine msiexec /i "$(win "$x64")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /i x64 failed ($?)"
wine msiexec /i "$(win "$x86")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /i x86 beside x64 failed ($?)"
[ -f "$installed86/PeltaKestra17Drv.dll" ] || fail "the x86 package did not install into $installed86"
wine msiexec /x "$(win "$x86")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /x x86 failed ($?)"
flush_registry
keys classes "$prefix/system.reg" "$ours" | not_wow >"$work/x64-left.txt"
diff -u "$work/by-regsvr32.txt" "$work/x64-left.txt" || fail "removing x86 changed the x64 registration (above)"
identity_by_progid
wine msiexec /x "$(win "$x64")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /x x64 failed ($?)"
the_left_progids 32
flush_registry
expect_nothing_left "$product" "$product86"
echo "x86 removed first: the x64 driver stayed registered as regsvr32 writes it; nothing left after both"

wine msiexec /i "$(win "$x86")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /i x86 alone failed ($?)"
flush_registry
keys classes "$prefix/system.reg" "$ours" >"$work/x86-alone.txt"
grep -qi "TypeLib.*win32" "$work/x86-alone.txt" || fail "the x86 package registered no type library"
wine msiexec /i "$(win "$x64")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /i x64 beside x86 failed ($?)"
wine msiexec /x "$(win "$x64")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /x x64 failed ($?)"
flush_registry
keys classes "$prefix/system.reg" "$ours" >"$work/x86-left.txt"
# On Wine the x64 copy of the ProgIDs stays with the shared component; Windows has none.
[ -n "$progids_apart" ] && grep -v -E "^(key|value) +$progids" "$work/x86-left.txt" >"$work/x86-left-own.txt" ||
  cp "$work/x86-left.txt" "$work/x86-left-own.txt"
diff -u "$work/x86-alone.txt" "$work/x86-left-own.txt" || fail "removing x64 changed the x86 registration (above)"
wine msiexec /x "$(win "$x86")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec /x x86 failed ($?)"
the_left_progids 64
flush_registry
expect_nothing_left "$product" "$product86"
echo "x64 removed first: the x86 registration stayed as the x86 package writes it; nothing left after both"
echo "MSI PASSED"
