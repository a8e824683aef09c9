# Sourced by the Linux package tests: the Debian package made from a build tree's CPack rules.
# make_deb BUILD_DIR WORK_DIR: runs cpack into WORK_DIR/out and prints the .deb's path; on a
# failure prints cpack's log and returns 1.
make_deb() {
  local build="$1" work="$2" deb
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; echo "FAIL cpack -G DEB"; return 1; }
  deb=$(ls "$work"/out/peltakestra17-tools_*.deb 2>/dev/null | head -1)
  [ -f "$deb" ] || { cat "$work/cpack.log"; echo "FAIL no .deb in $work/out"; return 1; }
  echo "$deb"
}
