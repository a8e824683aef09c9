#!/usr/bin/env bash
# pk17 and the emulator alone, for a Linux machine that needs nothing of the Windows side:
# installs only the packages their build needs (scripts/install-deps.sh tools), builds them in
# build/tools, and with --deb makes the Debian package in dist/.
#   scripts/build-tools.sh         build/tools/pk17/pk17, build/tools/emulator/PeltaKestra17Emu
#   scripts/build-tools.sh --deb   and dist/peltakestra17-tools_<version>_<architecture>.deb
# Installing afterwards: cmake --install build/tools --component pk17 [--prefix DIR].
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

deb=""
case "${1:-}" in
  "") ;;
  --deb) deb=1 ;;
  *) echo "usage: scripts/build-tools.sh [--deb]" >&2; exit 2 ;;
esac

scripts/install-deps.sh tools
build_all tools
echo "pk17: $BUILD/tools/pk17/pk17"
echo "emulator: $BUILD/tools/emulator/PeltaKestra17Emu"
if [ -n "$deb" ]; then
  rm -rf "$BUILD/tools/package"
  (cd "$BUILD/tools" && cpack -G DEB -B "$BUILD/tools/package" >"$BUILD/tools-package.log" 2>&1) ||
    { cat "$BUILD/tools-package.log"; exit 1; }
  mkdir -p dist
  cp "$BUILD"/tools/package/peltakestra17-tools_*.deb dist/
  echo "package: $(ls dist/peltakestra17-tools_*.deb)"
fi
