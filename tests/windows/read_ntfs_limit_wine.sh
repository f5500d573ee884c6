#!/usr/bin/env bash
# The 32-bit dravik.exe's file size limit under Wine: the reader hands its one buffer over as
# the result, so a sparse file of 512 MiB comes out whole (zeros, exactly its size) where a
# copy needed twice that; 2 GiB is more than a 32-bit vector holds and is refused at once
# ("no memory for 2147483648 bytes", exit 1, nothing on standard output). Between the two the
# limit is the largest free piece of the process's address space (docs/ntfs-reader.md).
#
#   read_ntfs_limit_wine.sh DRAVIK_EXE WINE_RUN
set -euo pipefail
exe=$1
wine_run=$2
PATH=$PATH:/usr/sbin:/sbin
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

readable=$((512 << 20))
refused=$((2048 << 20))
truncate -s 16M "$dir/volume.img"
mkntfs -F -Q -q -s 512 -c 4096 "$dir/volume.img" >/dev/null 2>&1
for name in readable.bin refused.bin; do
  ntfscp -q "$dir/volume.img" /dev/null "$name"
done
inode() { ntfsls -i "$dir/volume.img" | awk -v name="$1" '$2 == name {print $1}'; }
ntfstruncate "$dir/volume.img" "$(inode readable.bin)" "$readable" >/dev/null 2>&1
ntfstruncate "$dir/volume.img" "$(inode refused.bin)" "$refused" >/dev/null 2>&1
truncate -s 20M "$dir/disk.img"
printf 'label: dos\nstart=2048, size=32768, type=7\n' |
  sfdisk -q --no-reread --no-tell-kernel "$dir/disk.img" >/dev/null
dd if="$dir/volume.img" of="$dir/disk.img" bs=512 seek=2048 conv=notrunc status=none
image="Z:${dir//\//\\}\\disk.img"

# Counted and checked as it streams: no 512 MiB file on the test machine's disk.
status=0
result=$("$wine_run" "$exe" read-ntfs --image "$image" 0 readable.bin 2>"$dir/err" |
  python3 -c '
import sys
size = nonzero = 0
while chunk := sys.stdin.buffer.read(1 << 20):
    size += len(chunk)
    nonzero += len(chunk) - chunk.count(0)
print(size, nonzero)') || status=$?
if [ "$status" -ne 0 ] || [ "$result" != "$readable 0" ]; then
  echo "readable.bin ($readable bytes of zeros): exit $status, bytes and non-zero bytes: $result" >&2
  cat "$dir/err" >&2
  exit 1
fi

status=0
"$wine_run" "$exe" read-ntfs --image "$image" 0 refused.bin >"$dir/out" 2>"$dir/err" || status=$?
if [ "$status" -ne 1 ] || [ -s "$dir/out" ] || ! grep -q "no memory for $refused bytes" "$dir/err"; then
  echo "refused.bin ($refused bytes): exit $status, $(wc -c <"$dir/out") bytes out, said: $(cat "$dir/err")" >&2
  exit 1
fi
echo "dravik.exe reads $readable bytes and refuses $refused"
