#!/usr/bin/env bash
# An NSIS installer that calls a query export of Dravik.dll COUNT times with the "?u" option
# docs/calling.md offers, so that the System plug-in loads and unloads the library around every
# call, then writes how many calls it made. The installer must reach its end.
#
#   unload_nsis.sh BUILD_DIR WINE_RUN [COUNT]   (COUNT 2000 when not given)
# Exit 77 (skipped) when makensis is missing.
set -euo pipefail
build=$1
wine_run=$2
count=${3:-2000}
command -v makensis >/dev/null || { echo "skipped: makensis is not installed"; exit 77; }

work=$(mktemp -d "$build/unload-nsis.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$build/bin/Dravik.dll" "$work/"
cat >"$work/unload.nsi" <<EOF
Unicode true
SilentInstall silent
RequestExecutionLevel user
OutFile "unload.exe"
Section
  InitPluginsDir
  File /oname=\$PLUGINSDIR\\Dravik.dll Dravik.dll
  StrCpy \$1 0
  loop:
    System::Call '\$PLUGINSDIR\\Dravik::GetCNBInstallType() i .r0 ?cu'
    IntOp \$1 \$1 + 1
    IntCmp \$1 $count done loop done
  done:
  FileOpen \$R9 "\$EXEDIR\\calls.txt" w
  FileWrite \$R9 "\$1 calls, last \$0"
  FileClose \$R9
SectionEnd
EOF
(cd "$work" && makensis -V2 unload.nsi >/dev/null)
start=$(date +%s)
status=0
"$wine_run" "$work/unload.exe" || status=$?
echo "installer exit $status after $(( $(date +%s) - start )) s"
result=$(cat "$work/calls.txt" 2>/dev/null || true)
echo "installer wrote: ${result:-nothing}"
case $result in
  "$count calls, last "-1|"$count calls, last "[0-3]) exit 0 ;;
esac
echo "FAIL: the installer did not make its $count calls to the end" >&2
exit 1
