#!/usr/bin/env bash
# Builds the x64 and x86 drivers and makes the release package:
#   dist/PeltaKestra17-<version>.zip
#     x64/, x86/   stripped PeltaKestra17Drv.dll, register.cmd, unregister.cmd, the C++
#                  sample built, the console demo, and the test program once it is built
#     include/     the IDL, the header and identifiers that widl makes from it
#     samples/     one file per language
#     README.md, INTEGRATION.md, docs/ (the reference pages the README links, the service's
#                  example config for Windows in docs/examples/)
#   dist/PeltaKestra17-<version>-x64.msi, dist/PeltaKestra17-<version>-x86.msi
#     the installer packages (packaging/msi): the same programs, documents and samples,
#     with the driver's COM registration as registry data
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

scripts/install-deps.sh
build_targets() {  # build_targets TREE TARGET...
  local tree="$1"; shift
  cmake --build "$BUILD/$tree" --target "$@" -- -j2 >"$BUILD/$tree-package.log" 2>&1 || {
    cat "$BUILD/$tree-package.log"; return 1; }
}
for tree in win32 win; do
  case "$tree" in
    win32) configure_tree "$BUILD/win32" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" ;;
    win) configure_tree "$BUILD/win" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
           -DPK_EMULATOR="$BUILD/native/emulator/PeltaKestra17Emu" -DPK_WINEPREFIX="$WINE_PREFIX_DIR" \
           -DPK_X86_BUILD="$BUILD/win32" ;;
  esac
  targets=(PeltaKestra17Drv device_info PeltaKestra17Demo PeltaKestra17Test pk17)
  echo "=== building $tree for the package ==="
  build_targets "$tree" "${targets[@]}"
done

# The version that the build gave the driver (project() in CMakeLists.txt), as CMake wrote it.
version=$(cat "$BUILD/win/version.txt")
[ -n "$version" ] || { echo "package.sh: $BUILD/win/version.txt is empty" >&2; exit 1; }
name="PeltaKestra17-$version"
stage="$BUILD/package/$name"
rm -rf "$BUILD/package" && mkdir -p "$stage"

copy_binaries() {  # copy_binaries TREE FOLDER STRIP
  local tree="$BUILD/$1" folder="$stage/$2" strip="$3"
  mkdir -p "$folder"
  "$strip" -o "$folder/PeltaKestra17Drv.dll" "$tree/driver/server/PeltaKestra17Drv.dll"
  "$strip" -o "$folder/device_info.exe" "$tree/samples/device_info.exe"
  "$strip" -o "$folder/PeltaKestra17Demo.exe" "$tree/tools/PeltaKestra17Demo.exe"
  "$strip" -o "$folder/PeltaKestra17Test.exe" "$tree/testapp/shell/PeltaKestra17Test.exe"
  "$strip" -o "$folder/pk17.exe" "$tree/pk17/pk17.exe"
  # Windows wants CR LF in batch files.
  for script in register.cmd unregister.cmd; do
    sed 's/$/\r/' "packaging/$script" >"$folder/$script"
  done
}
copy_binaries win x64 x86_64-w64-mingw32-strip
copy_binaries win32 x86 i686-w64-mingw32-strip

mkdir -p "$stage/include" "$stage/samples"
cp driver/interface/PeltaKestra17Drv.idl "$BUILD/win/driver/interface/generated/PeltaKestra17Drv.h" \
   "$BUILD/win/driver/interface/generated/PeltaKestra17Drv_i.c" "$stage/include/"
cp samples/*.* "$stage/samples/"
rm -f "$stage/samples/CMakeLists.txt"
cp README.md packaging/INTEGRATION.md "$stage/"
cp -r docs "$stage/"  # the README links its reference pages and pictures there
python3 packaging/doc_links.py rewrite "$stage"  # links only to what the package holds

mkdir -p dist
rm -f "dist/$name.zip"
(cd "$BUILD/package" && python3 -m zipfile -c "$OLDPWD/dist/$name.zip" "$name")
echo "dist/$name.zip"

# The installer packages. The registry data comes from the driver's own registry table
# through pk_msi_registry (a native program). Windows Installer compares only the first three
# parts of a version, so the driver's A.B.C.D becomes A.B.(C*1000+D): 1.2.3.4 is 1.2.3004.
configure_tree "$BUILD/native"
build_targets native pk_msi_registry
IFS=. read -r v1 v2 v3 v4 <<<"$version"
[ "${v3:-0}" -le 65 ] && [ "${v4:-0}" -le 999 ] || { echo "package.sh: $version does not fit an MSI version" >&2; exit 1; }
msi_version="$v1.$v2.$((${v3:-0} * 1000 + ${v4:-0}))"
for platform in x64 x86; do
  work="$BUILD/package/msi-$platform"
  mkdir -p "$work"
  "$BUILD/native/tools/msi_registry/pk_msi_registry" driver/interface/PeltaKestra17Drv.idl "$platform" \
    PeltaKestra17Drv.dll "$work/driver_registry.wxi" "$work/shared_registry.wxi"
  (cd "$stage" && find docs samples include README.md INTEGRATION.md -type f | sort | sed "s|^|$stage/|") |
    wixl-heat --var var.Stage --directory-ref INSTALLDIR --component-group Documents -p "$stage/" --win64 \
    >"$work/documents.wxs"
  arch=$([ "$platform" = x64 ] && echo x64 || echo x86)
  win64=$([ "$platform" = x64 ] && echo yes || echo no)
  rm -f "dist/$name-$platform.msi"
  # wixl finds sources only by paths relative to where it runs.
  (cd "$stage" && wixl -a "$arch" -D Platform="$platform" -D Version="$msi_version" -D Win64="$win64" -D Stage=. \
    -D Binaries="$platform" -I "$work" -o "$OLDPWD/dist/$name-$platform.msi" \
    "$OLDPWD/packaging/msi/PeltaKestra17.wxs" "$work/documents.wxs")
  echo "dist/$name-$platform.msi"
done
