# Shared by test.sh and run.sh: build trees, the private Wine prefix, Wine's environment.
BUILD="$PWD/build"
WINE_PREFIX_DIR="$BUILD/wineprefix"
export WINEPREFIX="$WINE_PREFIX_DIR" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# configure_tree DIR ARGS...: configures once; later builds are incremental.
configure_tree() {
  local dir="$1"; shift
  [ -f "$dir/build.ninja" ] && return 0
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# build_all [TREE...]: configures and builds the named trees (default: all six; "tools", pk17
# and the emulator alone, is built only when named). win32 comes before win, whose tests read
# the x86 driver as data.
build_all() {
  local trees=("$@") tree
  [ ${#trees[@]} -eq 0 ] && trees=(native asan tsan win32 win fuzz)
  for tree in "${trees[@]}"; do
    case "$tree" in
      native) configure_tree "$BUILD/native" ;;
      tools) configure_tree "$BUILD/tools" -DPK_TOOLS_ONLY=ON ;;
      asan) configure_tree "$BUILD/asan" -DPK_SANITIZE=address ;;
      tsan) configure_tree "$BUILD/tsan" -DPK_SANITIZE=thread ;;
      win) configure_tree "$BUILD/win" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
             -DPK_EMULATOR="$BUILD/native/emulator/PeltaKestra17Emu" -DPK_WINEPREFIX="$WINE_PREFIX_DIR" \
             -DPK_X86_BUILD="$BUILD/win32" ;;
      win32) configure_tree "$BUILD/win32" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" ;;
      fuzz) configure_tree "$BUILD/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPK_FUZZ=ON ;;
    esac || return 1
  done
  for tree in "${trees[@]}"; do
    echo "=== building $tree ==="
    cmake --build "$BUILD/$tree" -- -j2 >"$BUILD/$tree-build.log" 2>&1 || {
      cat "$BUILD/$tree-build.log"; return 1; }
  done
}

# The prefix is made once per build folder; its default COM links are removed so that only
# the ports the tests link exist.
prepare_wine_prefix() {
  if [ ! -f "$WINE_PREFIX_DIR/system.reg" ]; then
    echo "=== making the Wine prefix $WINE_PREFIX_DIR ==="
    mkdir -p "$WINE_PREFIX_DIR"
    wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; return 1; }
    wineserver -w
  fi
  install_wine_fonts
  start_wine
  rm -f "$WINE_PREFIX_DIR"/dosdevices/com*
}

# Wine's own Marlett font (Debian's fonts-wine) where this Wine finds it: in the prefix's
# font folder (it does not look in /usr/share/wine/fonts). Without it, caption buttons draw
# letters instead of their glyphs. Only Marlett: Wine's Tahoma would replace DejaVu Sans as
# "MS Shell Dlg", whose Cyrillic then falls back to wider glyphs and no longer fits.
install_wine_fonts() {
  local fonts="$WINE_PREFIX_DIR/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  rm -f "$fonts"/tahoma.ttf "$fonts"/tahomabd.ttf  # copied by an earlier version of this step
  [ -e "$fonts/marlett.ttf" ] || [ ! -e /usr/share/wine/fonts/marlett.ttf ] || cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
}

# A persistent server makes each program start in a fraction of a second. It and the
# prefix's background programs must not hold the caller's output open. Wine links the
# machine's own serial devices as COM ports whenever the prefix starts, so links of our own
# are made only after this.
start_wine() {
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  return 0
}

# tests/windows/run-under-wine.sh holds the prefix's lock shared while it runs a program: a
# server stopped under a program that is starting ends it at once and without a word, so the
# server is stopped only when no runner holds the lock, and this waits for that.
stop_wine() {
  local lock="$WINE_PREFIX_DIR/.run-under-wine.lock"
  [ -d "$WINE_PREFIX_DIR" ] || return 0
  if ! flock -x -n "$lock" true; then
    echo "=== waiting for the program under Wine in $WINE_PREFIX_DIR to end before stopping Wine ==="
  fi
  flock -x "$lock" sh -c 'wineserver -k; wineserver -w' 2>/dev/null || true
}
