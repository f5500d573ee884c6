#!/usr/bin/env bash
# The shell examples of docs/capture.md, run as written on the demo machine (named DIR, the
# capture OUT, from a folder whose build/host is this build); the Windows lines (dravik.exe)
# are left to the Wine ring. The replay must then answer as the machine did.
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir build
ln -s "$build" build/host
export PATH=$build/bin:$PATH
"$source_dir/tools/demo/make-machine" DIR "$build/stand-ins"
awk '/^ *```sh$/ {on = 1; next} /^ *```$/ {on = 0} on {sub(/^ +/, "")} on && !/^dravik\.exe/' "$source_dir/docs/capture.md" \
  >examples.sh
grep -q 'capture OUT' examples.sh
bash -euo pipefail examples.sh >/dev/null 2>&1
for e in GetCPCVersion GetCPCTVOut GetNPCVersion GetBrandName; do
  [ "$(dravik --machine OUT "$e" 2>&1)" = "$(dravik --machine DIR "$e" 2>&1)" ] || { echo "FAIL: $e" >&2; exit 1; }
done
echo "ok: the examples of docs/capture.md"
