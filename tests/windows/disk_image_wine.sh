#!/usr/bin/env bash
# The real Dravik.dll's disk exports on a disk 0 that Wine maps to an image (scripts/wine-disk0):
# an sfdisk table with two mkntfs volumes, "znkxd.ini" put on the second with ntfscp. Each call
# goes through dravik.exe --trace and is held to its result, its out-parameters and its trace
# lines. SetBootPartition's loader is then booted in qemu-system-i386 and must start the chosen
# partition; a refused call must leave the image as it was. Wine answers no geometry and no
# layout for an image, so the calls that need them give their failure values.
#
#   disk_image_wine.sh DRAVIK_EXE SOURCE_DIR BUILD_DIR
set -euo pipefail
exe=$1
source=$2
build=$3
PATH=$PATH:/usr/sbin:/sbin
for tool in sfdisk mkntfs ntfscp ntfscat qemu-system-i386; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# shellcheck source=disk0_prefix.sh
. "$source/tests/windows/disk0_prefix.sh"
disk0_prefix wineprefix-disk0

# --- The disk: partition 1 active NTFS with boot.ini, partition 2 NTFS with the settings file,
# table entry 3 empty, entry 4 an extended container.
printf '[boot loader]\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n' >"$dir/boot.ini"
printf '[KXD]' >"$dir/znkxd.ini"
for v in 1 2; do
  truncate -s 4M "$dir/vol$v.img"
  mkntfs -F -Q -q -s 512 -c 4096 "$dir/vol$v.img" >/dev/null 2>&1
done
ntfscp -q "$dir/vol1.img" "$dir/boot.ini" boot.ini
ntfscp -q "$dir/vol2.img" "$dir/znkxd.ini" znkxd.ini
disk=$dir/disk.img
truncate -s 16M "$disk"
printf 'label: dos\n1: start=2048, size=8192, type=7, bootable\n2: start=10240, size=8192, type=7\n4: start=18432, size=8192, type=5\n' |
  sfdisk -q --no-reread --no-tell-kernel "$disk" >/dev/null
dd if="$dir/vol1.img" of="$disk" bs=512 seek=2048 conv=notrunc status=none
dd if="$dir/vol2.img" of="$disk" bs=512 seek=10240 conv=notrunc status=none
# Never a device as disk 0: the helper maps regular files only.
status=0
"$source/scripts/wine-disk0" "$DRAVIK_WINEPREFIX" /dev/null 2>/dev/null || status=$?
[ "$status" = 125 ] || fail "wine-disk0 mapped /dev/null (exit $status)"
"$source/scripts/wine-disk0" "$DRAVIK_WINEPREFIX" "$disk"
wine() { "$source/scripts/wine-run" "$@"; }
wine reg add 'HKLM\Software\Vennor\Lumaset' /f >/dev/null 2>&1

# dravik.exe --trace --yes CALL...: its standard output, then its trace lines, each in $out and
# $trace; held to the expected text.
check() {
  local want_out=$1 want_trace=$2
  shift 2
  local status=0
  wine "$exe" --trace --yes "$@" >"$dir/out" 2>"$dir/err" || status=$?
  local out trace
  out=$(tr -d '\r' <"$dir/out")
  trace=$(tr -d '\r' <"$dir/err" | grep '^\[Dravik\]' || true)
  if [ "$status" != 0 ] || [ "$out" != "$want_out" ] || [ "$trace" != "$want_trace" ]; then
    fail "$*: exit $status"
    diff <(printf '%s\n%s\n' "$want_out" "$want_trace") <(printf '%s\n%s\n' "$out" "$trace") >&2 || true
  else
    echo "ok: $*"
  fi
}

# --- Refusals write nothing --------------------------------------------------------------------
cp "$disk" "$dir/before.img"
for n in 3 4 0 5; do
  line="[Dravik] SetBootPartition() Partition=$n"
  check "result=0" "$line Begin
$line Refused" SetBootPartition "$n"
done
cmp -s "$disk" "$dir/before.img" || fail "a refused SetBootPartition changed the image"

# --- The settings file, found at table index 1 (partition 2) by the raw reader; the geometry
# request (CreatePartition's disk size) and the layout request (SetMBR's defaults) fail on an
# image. With the settings file found, no create-only script is tried either.
check "result=0
DrvLetter=X" "[Dravik] CreatePartition() Disk=0, Type=1, Offset=0, Size=10, DrvLetter=X
[Dravik] CreatePartition() Delete Num=0, Data=(null) EmbSize=0
[Dravik] CreatePartition() Delete Num=1, Data=[KXD] EmbSize=5
[Dravik] GetDiskSize() Start nDisc=0
[Dravik] GetDiskSize() End Disk Size=0
[Dravik] CreatePartition() Delete Num=2, Data=(null) EmbSize=0
[Dravik] CreatePartition() Delete Num=3, Data=(null) EmbSize=0
[Dravik] GetXPE_Partition() Start Disc=0
[Dravik] GetXPE_Partition() End nPartition=0" CreatePartition 0 1 0 10 X
# Without a layout the partition's number comes from the MBR's slots: the stand-in Letrim.exe
# beside the library is given the highest free letter (Wine's Z: is taken) for partition 2.
letrim=$(cd "$(dirname "$exe")" && pwd -P)/Letrim.exe
letrim="Z:${letrim//\//\\}"
check "result=1
pDriveLetter=Y" "[Dravik] ShowKXDPartitionAndDelHiberFile() pDriveLetter=Q
[Dravik] ShowKXDPartitionAndDelHiberFile() Num=0, Data=(null) Size=0
[Dravik] ShowKXDPartitionAndDelHiberFile() Num=1, Data=[KXD] Size=5
[Dravik] XPE partition is exist() = 2
[Dravik] ShowKXDPartitionAndDelHiberFile() File=$letrim, Param=Y: \\device\\harddisk0\\partition2" \
  ShowKXDPartitionAndDelHiberFile Q
check "result=0" "[Dravik] SetMBR() Disc=0, ModelName=KX, First=0, Second=0
[Dravik] GetActivePartition() Start nDisc=0
[Dravik] GetActivePartition() End nPartition=0
[Dravik] GetXPE_Partition() Start Disc=0
[Dravik] GetXPE_Partition() End nPartition=0
[Dravik] SetMBR() ActivePartition=0
[Dravik] SetMBR() XPePartition=0
[Dravik] SetMBR() End Failed" SetMBR 0 KX 0 0
wine "$exe" read-ntfs 0 1 znkxd.ini >"$dir/read.out"
cmp -s "$dir/read.out" <(ntfscat "$dir/vol2.img" znkxd.ini) ||
  fail "read-ntfs 0 1 znkxd.ini does not give what ntfscat reads"
cmp -s "$disk" "$dir/before.img" || fail "the settings-file calls changed the image"
# inspect on this MBR disk: the layout request Wine fails is named as the cause, not a GPT disk.
# In the C locale Wine's code pages are 1252 and 437, and inspect says so.
LC_ALL=C wine "$exe" inspect --json >"$dir/inspect.json"
want='"layout":{"available":false,"reason":"the layout request fails on this MBR disk: the active and XPE queries answer 0","entries":[]}'
grep -qF "\"table_kind\":\"MBR\",\"boot_exports\":null,$want" "$dir/inspect.json" ||
  fail "inspect's layout on the image: $(grep -o '"table_kind".*"layout":{[^}]*}' "$dir/inspect.json")"
python3 -c 'import json, sys, jsonschema
jsonschema.validate(json.load(open(sys.argv[1])), json.load(open(sys.argv[2])))' \
  "$dir/inspect.json" "$source/docs/inspect.schema.json" || fail "dravik.exe inspect --json does not fit docs/inspect.schema.json"
# Why GetDiskSize answers 0 (Wine fails the geometry request on an image), and why there is no
# SMBIOS table wherever Wine's WMI has none.
want='"readable":true,"readable_reason":null,"size_mib":0,"size_reason":"the geometry request (IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) fails"'
grep -qF "$want" "$dir/inspect.json" ||
  fail "inspect's disk 0 reasons on the image: $(grep -o '"readable".*"size_bytes"' "$dir/inspect.json")"
python3 -c 'import json, sys
s = json.load(open(sys.argv[1]))["smbios"]
sys.exit(0 if (s["available"], s["reason"] is None) in ((True, True), (False, False)) else 1)' "$dir/inspect.json" ||
  fail "inspect's smbios has no reason beside available: false: $(grep -o '"smbios":{[^}]*' "$dir/inspect.json")"
# The bar of disk 0, asked for by name while standard output is piped: UTF-8 blocks and SGR
# colours, COLUMNS wide; Wine gives no layout, so the entries have no Windows numbers ("?").
COLUMNS=60 wine "$exe" inspect --color=always >"$dir/bar.txt"
sed -n '/^disk 0, /,/^disk0$/p' "$dir/bar.txt" | sed 's/\x1b\[[0-9;]*m//g' >"$dir/bar.plain"
printf '%s\r\n' 'disk 0, size unknown, partitions by Windows number:' \
  '  free█?* NTFS███████████? NTFS ini███████░ext░░░░░░░░░░░░░░' \
  '                                          ·free·············' \
  >"$dir/bar.want"
head -3 "$dir/bar.plain" | cmp -s - "$dir/bar.want" || fail "inspect --color=always: the bar differs: $(head -3 "$dir/bar.plain" | diff "$dir/bar.want" - | cat -A)"
grep -q $'\x1b\[44;34m' "$dir/bar.txt" || fail "inspect --color=always: no NTFS colour"
wine "$exe" inspect | grep -q '^disk 0, ' && fail "inspect piped without --color draws the bar"
grep -qF '"ansi_code_page":1252,"oem_code_page":437}' "$dir/inspect.json" ||
  fail "inspect's code pages: $(grep -o '"ansi_code_page":[^}]*' "$dir/inspect.json")"

# --- boot.ini, taken off partition 1's volume, switched to partition 2 and put back.
ntfscat "$dir/vol1.img" boot.ini >"$dir/prefix-boot.ini"
cp "$dir/prefix-boot.ini" "$DRAVIK_WINEPREFIX/drive_c/boot.ini"
check "result=1" "[Dravik] ChangeBootIni() Path=c:\\boot.ini, Partition=2
[Dravik] ChangeBootIni() End Successed" ChangeBootIni 'c:\boot.ini' 2
printf '[boot loader]\r\ndefault=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n' >"$dir/want-boot.ini"
cmp -s "$DRAVIK_WINEPREFIX/drive_c/boot.ini" "$dir/want-boot.ini" ||
  fail "ChangeBootIni did not switch boot.ini to partition 2"

# --- SetBootPartition N: the table kept, the loader booted in qemu starts partition N ---------

# A partition's first sector replaced (in a copy) by one that reports its number on qemu's debug
# console and exits qemu with status 2n+1.
reporting_sector() {
  local n=$1 text="DRAVIK P$1 DL=" i code=""
  for ((i = 0; i < ${#text}; i++)); do code+=$(printf '\\xB0\\x%02X\\xE6\\xE9' "'${text:i:1}"); done
  code+='\x88\xD0\xE6\xE9\xB0\x0A\xE6\xE9'                   # the drive number, a newline
  code+=$(printf '\\xB0\\x%02X\\xE6\\xF4' "$n")'\xFA\xF4\xEB\xFD'  # exit device, then halt
  printf "$code" >"$dir/sector"
  truncate -s 510 "$dir/sector"
  printf '\x55\xAA' >>"$dir/sector"
  cat "$dir/sector"
}

for n in 2 1; do
  check "result=1" "[Dravik] SetBootPartition() Partition=$n Begin
[Dravik] SetBootPartition() Partition=$n End" SetBootPartition "$n"
  cmp -s <(dd if="$disk" bs=1 skip=446 count=66 status=none) \
    <(dd if="$dir/before.img" bs=1 skip=446 count=66 status=none) ||
    fail "SetBootPartition $n changed the partition table"
  cmp -s <(dd if="$disk" bs=512 skip=1 status=none) <(dd if="$dir/before.img" bs=512 skip=1 status=none) ||
    fail "SetBootPartition $n wrote past sector 0"
  cmp -s <(head -c 440 "$disk") <(head -c 440 "$dir/before.img") &&
    fail "SetBootPartition $n wrote no loader"

  cp "$disk" "$dir/boot.img"
  for p in 1:2048 2:10240; do
    reporting_sector "${p%%:*}" | dd of="$dir/boot.img" bs=512 seek="${p#*:}" conv=notrunc status=none
  done
  rm -f "$dir/debugcon.log"
  status=0
  timeout 60 qemu-system-i386 -nographic -no-reboot -net none -m 16 -machine pc,accel=tcg \
    -serial none -monitor none -boot c -drive "file=$dir/boot.img,format=raw,if=ide,index=0" \
    -debugcon "file:$dir/debugcon.log" -global isa-debugcon.iobase=0xe9 \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 </dev/null >"$dir/qemu.out" 2>&1 || status=$?
  if [ "$status" != $((2 * n + 1)) ] ||
     [ "$(cat "$dir/debugcon.log")" != "$(printf 'DRAVIK P%d DL=\x80' "$n")" ]; then
    fail "the loader SetBootPartition wrote did not start partition $n: qemu exit $status, console:
$(od -c "$dir/debugcon.log" | head -5)
$(cat "$dir/qemu.out")"
  else
    echo "ok: qemu booted the loader, which started partition $n"
  fi
done

# --- A GPT disk with a hybrid MBR: sfdisk's GPT (1 data, 2 Windows, 3 the XPE partition with the
# settings file), then an MBR written into sector 0 whose slot 1 is the XPE partition, slot 2
# Windows and slot 3 0xEE. Windows numbers the disk by its GPT, so slot 1 is partition 1 ("data")
# there: every export that numbers a partition by its MBR slot refuses the disk, with the stand-ins
# of Diskpart, Chkdsk and Letrim in place to log any run, and the image stays as it was.
gpt=$dir/gpt.img
truncate -s 16M "$gpt"
data=type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
printf 'label: gpt\n1: start=2048, size=8192, %s\n2: start=10240, size=8192, %s\n3: start=18432, size=8192, %s\n' \
  "$data" "$data" "$data" | sfdisk -q --no-reread --no-tell-kernel "$gpt" >/dev/null
dd if="$dir/vol1.img" of="$gpt" bs=512 seek=10240 conv=notrunc status=none
dd if="$dir/vol2.img" of="$gpt" bs=512 seek=18432 conv=notrunc status=none
mbr_slot() {  # type, first sector, sector count: one 16-byte entry
  local v hex
  hex=$(printf '\\x00\\x00\\x00\\x00\\x%02x\\x00\\x00\\x00' $(($1)))
  for v in "$2" "$3"; do
    hex+=$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))
  done
  printf "$hex"
}
{ mbr_slot 7 18432 8192; mbr_slot 7 10240 8192; mbr_slot 0xee 1 2047; mbr_slot 0 0 0; } |
  dd of="$gpt" bs=1 seek=446 conv=notrunc status=none
"$source/scripts/wine-disk0" "$DRAVIK_WINEPREFIX" "$gpt"
for p in Diskpart.exe Chkdsk.exe; do cp "$build/stand-ins/$p" "$DRAVIK_WINEPREFIX/drive_c/windows/system32/$p"; done
export DRAVIK_STANDIN_LOG='C:\gpt-standins.log'
rm -f "$DRAVIK_WINEPREFIX/drive_c/gpt-standins.log"
# What the refusals keep from happening: the raw reader finds the settings file in slot 1.
wine "$exe" read-ntfs 0 0 znkxd.ini >"$dir/read.out"
cmp -s "$dir/read.out" "$dir/znkxd.ini" || fail "read-ntfs 0 0 on the hybrid MBR does not find the settings file"
cp "$gpt" "$dir/gpt-before.img"
refused() { echo "[Dravik] $1() Disc=0 GPT disk Refused"; }
check "result=0
DrvLetter=X" "[Dravik] CreatePartition() Disk=0, Type=1, Offset=0, Size=10, DrvLetter=X
$(refused CreatePartition)" CreatePartition 0 1 0 10 X
check "result=0
pDriveLetter=" "[Dravik] ShowKXDPartitionAndDelHiberFile() pDriveLetter=Q
$(refused ShowKXDPartitionAndDelHiberFile)" ShowKXDPartitionAndDelHiberFile Q
check "result=0" "[Dravik] HideAndDismountKXDPartition() pLetter=C
$(refused HideAndDismountKXDPartition)
[Dravik] HideAndDismountKXDPartition() nRet=0" HideAndDismountKXDPartition C
check "result=0" "[Dravik] SetMBR() Disc=0, ModelName=KX, First=0, Second=0
[Dravik] GetActivePartition() Start nDisc=0
$(refused GetActivePartition)
[Dravik] GetActivePartition() End nPartition=0
[Dravik] GetXPE_Partition() Start Disc=0
$(refused GetXPE_Partition)
[Dravik] GetXPE_Partition() End nPartition=0
[Dravik] SetMBR() ActivePartition=0
[Dravik] SetMBR() XPePartition=0
[Dravik] SetMBR() End Failed" SetMBR 0 KX 0 0
check "result=0" "[Dravik] SetBootPartition() Partition=1 Begin
[Dravik] SetBootPartition() Partition=1 Refused" SetBootPartition 1
unset DRAVIK_STANDIN_LOG
[ ! -e "$DRAVIK_WINEPREFIX/drive_c/gpt-standins.log" ] ||
  fail "a program ran on the GPT disk: $(cat "$DRAVIK_WINEPREFIX/drive_c/gpt-standins.log")"
[ ! -e "$DRAVIK_WINEPREFIX/drive_c/Partition.txt" ] || fail "a Diskpart script was left on the GPT disk"
cmp -s "$gpt" "$dir/gpt-before.img" || fail "a refused call changed the GPT disk's image"

# --- A partition whose first sector is no boot sector: entry 1 a FAT32 partition never formatted
# (all zero), entry 2 the mkntfs volume. The loader would jump into the zeros and at the next
# start write sector 0 back without its signature: refused, the image as it was; entry 2 is not.
blank=$dir/blank.img
truncate -s 16M "$blank"
printf 'label: dos\n1: start=2048, size=8192, type=c, bootable\n2: start=10240, size=8192, type=7\n' |
  sfdisk -q --no-reread --no-tell-kernel "$blank" >/dev/null
dd if="$dir/vol2.img" of="$blank" bs=512 seek=10240 conv=notrunc status=none
"$source/scripts/wine-disk0" "$DRAVIK_WINEPREFIX" "$blank"
cp "$blank" "$dir/blank-before.img"
check "result=0" "[Dravik] SetBootPartition() Partition=1 Begin
[Dravik] SetBootPartition() Partition=1 Refused" SetBootPartition 1
cmp -s "$blank" "$dir/blank-before.img" || fail "SetBootPartition 1 on a blank partition changed the image"
check "result=1" "[Dravik] SetBootPartition() Partition=2 Begin
[Dravik] SetBootPartition() Partition=2 End" SetBootPartition 2


# --- A volume the raw reader may not take (64 KiB clusters, mkntfs) holding the settings file on
# entry 2: whether the reader cannot look there or reads the file, never "not there" and the
# create-only script; with the stand-in Diskpart in place nothing runs and the image stays.
truncate -s 4M "$dir/big.img"
mkntfs -F -Q -q -s 512 -c 65536 "$dir/big.img" >/dev/null 2>&1
ntfscp -q "$dir/big.img" "$dir/znkxd.ini" znkxd.ini
big=$dir/bigdisk.img
truncate -s 16M "$big"
printf 'label: dos\n1: start=2048, size=8192, type=7\n2: start=10240, size=8192, type=7\n' |
  sfdisk -q --no-reread --no-tell-kernel "$big" >/dev/null
dd if="$dir/vol1.img" of="$big" bs=512 seek=2048 conv=notrunc status=none
dd if="$dir/big.img" of="$big" bs=512 seek=10240 conv=notrunc status=none
"$source/scripts/wine-disk0" "$DRAVIK_WINEPREFIX" "$big"
cp "$big" "$dir/big-before.img"
export DRAVIK_STANDIN_LOG='C:\big-standins.log'
rm -f "$DRAVIK_WINEPREFIX/drive_c/big-standins.log"
status=0
wine "$exe" --trace --yes CreatePartition 0 1 0 10 X >"$dir/out" 2>"$dir/err" || status=$?
unset DRAVIK_STANDIN_LOG
out=$(tr -d '\r' <"$dir/out")
[ "$status" = 0 ] && [ "$out" = "result=0
DrvLetter=X" ] || fail "CreatePartition on 64 KiB clusters: exit $status, $out"
grep -q 'CreatePartition() Command=create' "$dir/err" && fail "CreatePartition wrote the create-only script beside the XPE partition"
grep -qE 'Delete Num=1 Could not look: |Delete Num=1, Data=\[KXD\]' "$dir/err" ||
  fail "entry 1 neither found nor said unlooked: $(tr -d '\r' <"$dir/err" | grep 'Delete Num=1')"
[ ! -e "$DRAVIK_WINEPREFIX/drive_c/big-standins.log" ] ||
  fail "a program ran: $(cat "$DRAVIK_WINEPREFIX/drive_c/big-standins.log")"
cmp -s "$big" "$dir/big-before.img" || fail "CreatePartition changed the image"

[ "$failures" = 0 ]
