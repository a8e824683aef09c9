#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that the build and the tests need and that this
# machine does not have yet. A second run finds everything present and installs nothing.
#   scripts/install-deps.sh          everything: native, sanitizer, fuzz and Windows trees, tests
#   scripts/install-deps.sh tools    only what pk17 and the emulator need to build, install
#                                    and become a Debian package (scripts/build-tools.sh)
set -euo pipefail

tools_packages=(cmake ninja-build g++ dpkg-dev pkg-config libcpp-httplib-dev)
case "${1:-all}" in
  tools) packages=("${tools_packages[@]}") ;;
  all)
    packages=(
      "${tools_packages[@]}" clang libclang-rt-14-dev
      libgtest-dev googletest
      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools libwine-dev
      wine wine64
      xvfb xauth fonts-dejavu-core fonts-wine imagemagick
      python3 man-db lintian
      wixl msitools mono-mcs libmono-microsoft-csharp4.0-cil
    ) ;;
  *) echo "usage: scripts/install-deps.sh [all|tools]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
