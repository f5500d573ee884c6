#!/usr/bin/env bash
# The host build's install layout: `cmake --install` into a fresh prefix lays out bin/dravik,
# lib/libdravik.so and include/dravik/dravik.h; the installed command finds the installed
# library and calls it; the library exports C names only, every one of the export table.
#
#   install_layout_test.sh BUILD_DIR
set -euo pipefail

build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/dravik lib/libdravik.so include/dravik/dravik.h; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
echo "installed: bin/dravik lib/libdravik.so include/dravik/dravik.h"

# The installed command, moved away from the build tree, loads the installed library.
machine=$prefix/machine
mkdir -p "$machine/dosdevices"
out=$("$prefix/bin/dravik" --machine "$machine" GetCountryAbbrName) ||
  fail "the installed dravik did not run: $out"
grep -qx 'result=1' <<<"$out" || fail "GetCountryAbbrName through the installed command: $out"
grep -qx 'pAbbrName=ENU' <<<"$out" || fail "GetCountryAbbrName on an empty machine: $out"

exported=$(nm -D --defined-only "$prefix/lib/libdravik.so" | awk '$2 == "T" { print $3 }' | sort)
[ -n "$exported" ] || fail "no exported functions read from lib/libdravik.so"
grep -q '^_Z' <<<"$exported" && fail "lib/libdravik.so exports C++ symbols:
$(grep '^_Z' <<<"$exported" | head -5)"
listed=$("$prefix/bin/dravik" --list | sed 's/(.*//' | sort)
missing=$(comm -23 <(echo "$listed") <(echo "$exported"))
[ -z "$missing" ] || fail "lib/libdravik.so does not export: $missing"
echo "lib/libdravik.so exports:" $exported
echo "install layout: ok"
