#!/usr/bin/env bash
# dravik.exe read-ntfs under Wine: a non-resident binary file from an mkntfs volume in an
# sfdisk-made disk image must come out byte for byte as ntfscat reads it; an empty entry and a
# missing name are exit 1 with nothing on standard output and each its own message.
#
#   read_ntfs_wine.sh DRAVIK_EXE WINE_RUN
set -euo pipefail
exe=$1
wine_run=$2
PATH=$PATH:/usr/sbin:/sbin
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

truncate -s 2M "$dir/volume.img"
mkntfs -F -Q -q -s 512 -c 4096 "$dir/volume.img" >/dev/null 2>&1
head -c 9000 /dev/urandom >"$dir/znkxd.ini"
ntfscp -q "$dir/volume.img" "$dir/znkxd.ini" znkxd.ini
truncate -s 4M "$dir/disk.img"
printf 'label: dos\n4: start=2048, size=4096, type=7\n' |
  sfdisk -q --no-reread --no-tell-kernel "$dir/disk.img" >/dev/null
dd if="$dir/volume.img" of="$dir/disk.img" bs=512 seek=2048 conv=notrunc,sparse status=none

image="Z:${dir//\//\\}\\disk.img"
"$wine_run" "$exe" read-ntfs --image "$image" 3 znkxd.ini >"$dir/out"
ntfscat "$dir/volume.img" znkxd.ini | cmp - "$dir/out"

nothing() {  # index name message: exit 1, nothing on standard output, the message on error
  local status=0
  "$wine_run" "$exe" read-ntfs --image "$image" "$1" "$2" >"$dir/none" 2>"$dir/err" || status=$?
  if [ "$status" -ne 1 ] || [ -s "$dir/none" ]; then
    echo "index $1, $2: exit $status and $(wc -c <"$dir/none") bytes" >&2
    exit 1
  fi
  grep -q "$3" "$dir/err" || { echo "index $1, $2: $(cat "$dir/err")" >&2; exit 1; }
}
nothing 0 znkxd.ini 'partition index 0 is empty'
nothing 3 other.ini 'other.ini not found in the root directory of partition index 3'
echo "read-ntfs under Wine agrees with ntfscat"
