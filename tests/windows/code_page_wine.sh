#!/usr/bin/env bash
# Every UTF-16 unit of the BMP through WideCharToMultiByte(cp, 0, ...) under Wine
# (tools/code-pages/cp_probe.c) and through the host build's converter
# (dravik_code_page_dump): the same bytes for each, best-fit characters included, for 1251, 1252
# and 932.
#
#   code_page_wine.sh CP_PROBE_EXE SOURCE_DIR [HOST_BUILD_DIR]
set -euo pipefail
probe=$1
source=$2
host=${3:-$source/build/host}
dump=$host/bin/dravik_code_page_dump
[ -x "$dump" ] || { echo "skipped: no $dump (build the host build first: cmake --build --preset host)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for cp in 1251 1252 932; do
  "$source/scripts/wine-run" "$probe" "$cp" W | tr -d '\r' >"$work/windows"
  "$dump" "$cp" W >"$work/host"
  [ "$(wc -l <"$work/windows")" -eq 65536 ] || { echo "FAIL: $cp: Windows gave $(wc -l <"$work/windows") lines"; status=1; continue; }
  if ! cmp -s "$work/windows" "$work/host"; then
    echo "FAIL: $cp: the host build writes otherwise than Windows (unit, Windows, host):"
    paste -d' ' "$work/windows" "$work/host" | awk '$3 != $6 { print "  " $2, $3, $6 }' | head -20
    status=1
  else
    echo "ok: $cp: all 65536 units as Windows writes them"
  fi
done
exit $status
