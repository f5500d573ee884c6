#!/usr/bin/env bash
# The shell examples of docs/disk.md, docs/ntfs-reader.md, docs/wmi-smbios.md, docs/volume.md and
# docs/vendor-dmi.md (its $MACHINE a demo machine of Windows 6.0), taken from the
# .md files now and run as written, from a folder laid out like the checkout (tools/, and build/host
# this build), with the build's dravik on PATH. Left out: `ctest` lines (this is a test already)
# and the block that reads a real machine's firmware with sudo. Each document's output must hold
# the answers its comments promise, and no example may write into the checkout.
#
#   docs_examples_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source_dir=$2
for tool in qemu-system-i386 nasm /usr/sbin/mkntfs /usr/sbin/ntfscp ntfscat /usr/sbin/sfdisk python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup-deps installs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$source_dir/tools" tools
mkdir build && ln -s "$build" build/host
export PATH=$build/bin:$PATH
before=$(cd "$source_dir" && git status --porcelain 2>/dev/null)

failures=0
extract() {  # doc: its sh blocks, without sudo blocks and ctest lines
  awk '/^```sh$/ {on = 1; block = ""; next}
       /^```$/ && on {on = 0; if (block !~ /sudo /) printf "%s", block; next}
       on && !/^ctest / {block = block $0 "\n"}' "$source_dir/docs/$1"
}
expect() {  # doc, output file, text...
  local doc=$1 out=$2; shift 2
  local text
  for text in "$@"; do
    grep -qF -- "$text" "$out" || { echo "FAIL: docs/$doc: no \"$text\" in its output"; failures=$((failures + 1)); }
  done
}
run_doc() {  # doc
  extract "$1" >"$work/${1%.md}.sh"
  [ -s "$work/${1%.md}.sh" ] || { echo "FAIL: no examples in docs/$1"; failures=$((failures + 1)); }
  bash -u "$work/${1%.md}.sh" >"$work/${1%.md}.out" 2>&1
}

run_doc disk.md
expect disk.md "$work/disk.out" "dravik: waiting for Tagwell.exe to finish" "Refused" \
  "PhysicalDrive0p3 : start=      104448, size=       40960, type=7" \
  "[XPE]" "Version=3.0.0.1" "exit 7" "partition 3" "disk 0, 64.0 MiB, partitions by Windows number:"
grep -qx 35 "$work/disk.out" || { echo "FAIL: docs/disk.md: settings_file_bytes is not 35"; failures=$((failures + 1)); }
run_doc ntfs-reader.md
expect ntfs-reader.md "$work/ntfs-reader.out" "dravik: read-ntfs: disk.img: partition index 1 is empty" "exit 1"
grep -q differ "$work/ntfs-reader.out" && { echo "FAIL: docs/ntfs-reader.md: cmp found a difference"; failures=$((failures + 1)); }
run_doc wmi-smbios.md
expect wmi-smbios.md "$work/wmi-smbios.out" "result=-1" "Enter GetBIOSMDIType11()" \
  "Leave GetKXFlag() on Step 4 and Return = 0" "GetBIOSMDIType11 Failed!"
run_doc volume.md
expect volume.md "$work/volume.out" "result=1"
grep -A1 -xF "$(printf 'Chkdsk.exe\t/X\t/F\tX:')" "$work/volume.out" | grep -qxF "$(printf 'Letrim.exe\t-r\tX:')" ||
  { echo "FAIL: docs/volume.md: not the disk checker, then the letter tool"; failures=$((failures + 1)); }
grep -qx 'x:' "$work/volume.out" && { echo "FAIL: docs/volume.md: dosdevices/x: is still there"; failures=$((failures + 1)); }
export MACHINE=$work/vendor-machine
tools/demo/make-machine "$MACHINE"
run_doc vendor-dmi.md
[ "$(grep -c '^result=' "$work/vendor-dmi.out")" -eq 2 ] && expect vendor-dmi.md "$work/vendor-dmi.out" "result=2" "result=1" ||
  { echo "FAIL: docs/vendor-dmi.md: not two results"; failures=$((failures + 1)); }

after=$(cd "$source_dir" && git status --porcelain 2>/dev/null)
[ "$before" = "$after" ] || { echo "FAIL: the examples changed the checkout:"; diff <(echo "$before") <(echo "$after"); failures=$((failures + 1)); }
if [ "$failures" -ne 0 ]; then
  for f in "$work"/*.out; do echo "== $f"; cat "$f"; done
  exit 1
fi
echo "ok: the examples of docs/disk.md, docs/ntfs-reader.md, docs/wmi-smbios.md, docs/volume.md and docs/vendor-dmi.md"
