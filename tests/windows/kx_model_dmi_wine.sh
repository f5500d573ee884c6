#!/usr/bin/env bash
# GetKXModel and GetKXPlatform of the real Dravik.dll (through dravik.exe) on firmware texts
# other than Wine's defaults ("Wine", "Base Board"): scripts/with-dmi gives Wine's WMI the
# machine values of each case. Exit 77 (skipped) where the mount namespace cannot be made.
#
#   kx_model_dmi_wine.sh DRAVIK_EXE SOURCE_DIR
set -euo pipefail
exe=$1
source=$2
wine_run=$source/scripts/wine-run
with_dmi=$source/scripts/with-dmi

# The overrides would answer instead of WMI.
"$wine_run" reg delete 'HKLM\Software\KXFlag' /f >/dev/null 2>&1 || true

# product_name | board_name | GetKXModel | GetKXPlatform's text
cases=(
  "Castavel 300 Pro|ZB-7 Board|2|ZB-7 Board"
  "Tremonte T1|KX Platform Q|1|KX Platform Q"
  "Lindqvist 9 (Castaval)|  spaced  board |0|  spaced  board "
  "x Tremonte Castavel|Board #1 of 2|1|Board #1 of 2"
)
failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r product board model platform <<<"$c"
  status=0
  out=$("$with_dmi" sys_vendor="Vennor Test" product_name="$product" board_vendor="Vennor Boards" \
    board_name="$board" -- sh -c '"$1" "$2" GetKXModel && "$1" "$2" GetKXPlatform' sh \
    "$wine_run" "$exe" 2>&1) || status=$?
  [ "$status" = 77 ] && { echo "$out"; exit 77; }
  out=${out//$'\r'/}
  want=$(printf 'result=%s\nresult=0\npPlatform=%s' "$model" "$platform")
  if [ "$status" != 0 ] || [ "$out" != "$want" ]; then
    echo "FAIL: product_name '$product', board_name '${board:0:40}': exit $status" >&2
    diff <(echo "$want") <(echo "$out") >&2 || true
    failures=$((failures + 1))
  else
    echo "ok: '$product' -> $model, board '${board:0:40}'"
  fi
done
[ "$failures" = 0 ]
