# Sourced by the Wine ring scripts that run in a prefix of their own whose disk 0 they map to an
# image (scripts/wine-disk0): with $source and $build set, `disk0_prefix NAME` makes
# DRAVIK_WINEPREFIX=$build/NAME and a scratch folder $dir, both cleaned up at exit (the
# prefix's wineserver ended, disk 0 unmapped, $dir removed), and fail() counts in $failures.
disk0_prefix() {
  export DRAVIK_WINEPREFIX=$build/$1
  dir=$(mktemp -d "$build/$1-scratch.XXXXXX")
  trap disk0_prefix_cleanup EXIT
  failures=0
}
disk0_prefix_cleanup() {
  "$source/scripts/wine-run" --kill "$build" || true
  "$source/scripts/wine-disk0" --unmap "$DRAVIK_WINEPREFIX" || true
  rm -rf "$dir"
}
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
