#!/usr/bin/env bash
# dravik.exe capture end to end: a private Wine prefix holding what the library reads (the OEM
# file, the trace switch, Software\KXFlag with a model only, so the platform comes from WMI, a
# nation, Windows 6.0 for the program, the vendor stand-in beside it, machine values for Wine's
# WMI where scripts/with-dmi can make them, and disk 0 mapped by scripts/wine-disk0 to an
# sfdisk + mkntfs image with the settings file on two entries and a logical drive) is captured
# by the real dravik.exe; the host build's dravik then replays the folder, and every query
# export prints exactly the lines (result, out-parameters, trace lines) dravik.exe printed on
# the prefix. The capture goes onto a drive smaller than disk 0 (where a mount namespace can be
# made); qemu reads the captured disk as disk 0 where it was read, read-ntfs on it gives what
# ntfscat gives on the original volumes, and dmidecode reads the captured smbios.bin where there
# is one.
#
#   capture_wine.sh DRAVIK_EXE SOURCE_DIR BUILD_DIR [HOST_BUILD_DIR]
set -euo pipefail
exe=$1
source=$2
build=$(cd "$3" && pwd)
host=${4:-$source/build/host}
PATH=$PATH:/usr/sbin:/sbin
for tool in sfdisk mkntfs ntfscp ntfscat; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
host_dravik=$host/bin/dravik
[ -x "$host_dravik" ] && [ -f "$host/stand-ins/Velbrix.dll" ] ||
  { echo "skipped: no host build at $host (build it first: cmake --build --preset host)"; exit 77; }

# shellcheck source=disk0_prefix.sh
. "$source/tests/windows/disk0_prefix.sh"
disk0_prefix wineprefix-capture
wine() { "$source/scripts/wine-run" "$@"; }

# --- The program folder: dravik.exe and Dravik.dll with the vendor stand-in beside them.
program=$dir/program
mkdir -p "$program"
cp "$exe" "$(dirname "$exe")/Dravik.dll" "$build/stand-ins/Velbrix.dll" "$program/"
printf 'type1=Velbrix CDS_D HDRBDRW\noptions=tvout ntsc pal\n' >"$program/Velbrix.cfg"
dravik_exe=$program/$(basename "$exe")

# --- Disk 0: entries 1 and 2 NTFS volumes holding the settings file, entry 3 an extended
# partition with one logical NTFS drive.
for v in 1 2 5; do
  truncate -s 4M "$dir/vol$v.img"
  mkntfs -F -Q -q -s 512 -c 4096 "$dir/vol$v.img" >/dev/null 2>&1
done
printf '[KXD]\r\nentry=1\r\n' >"$dir/first.ini"
head -c 10000 /dev/zero | tr '\0' 'k' >"$dir/second.ini"
ntfscp -q "$dir/vol1.img" "$dir/first.ini" znkxd.ini
ntfscp -q "$dir/vol2.img" "$dir/second.ini" znkxd.ini
ntfscp -q "$dir/vol5.img" "$dir/first.ini" znkxd.ini
disk=$dir/disk.img
truncate -s 64M "$disk"
printf 'label: dos\nlabel-id: 0x7e57ab1e\n1: start=2048, size=8192, type=7, bootable\n2: start=10240, size=8192, type=7\n3: start=18432, size=20480, type=5\n5: start=20480, size=8192, type=7\n' |
  sfdisk -q --no-reread --no-tell-kernel "$disk" >/dev/null
for p in 1:2048 2:10240 5:20480; do
  dd if="$dir/vol${p%%:*}.img" of="$disk" bs=512 seek="${p##*:}" conv=notrunc status=none
done
"$source/scripts/wine-disk0" "$DRAVIK_WINEPREFIX" "$disk"

# --- The registry and the OEM file.
wine reg add 'HKLM\Software\Vennor\Lumaset' /f >/dev/null 2>&1
wine reg delete 'HKLM\Software\KXFlag' /f >/dev/null 2>&1 || true
wine reg add 'HKLM\Software\KXFlag' /v KXModel /t REG_DWORD /d 9 /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\International\Geo' /v Nation /t REG_SZ /d 94 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\AppDefaults\dravik.exe' /v Version /t REG_SZ /d vista /f >/dev/null 2>&1
mkdir -p "$DRAVIK_WINEPREFIX/drive_c/ZN/Bin"
printf '[BIOS Strings]\r\nBrandName = Brym Tremonte 7\r\nSKUOptionConfig=qt2\r\nODDConfigurationFlag=10\r\n' \
  >"$DRAVIK_WINEPREFIX/drive_c/ZN/Bin/quarel.ini"
printf '[boot loader]\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n' \
  >"$DRAVIK_WINEPREFIX/drive_c/boot.ini"

# --- Wine's WMI with machine values, where the mount namespace can be made.
dmi=("$source/scripts/with-dmi" sys_vendor="Vennor Test" product_name="Castavel 7 Pro"
     board_vendor="Vennor Boards" board_name=" KX-7 Board ")
"${dmi[@]}" -- true 2>/dev/null || { echo "note: no machine values for Wine's WMI (with-dmi cannot run here)"; dmi=(); }
run() { if [ ${#dmi[@]} -gt 0 ]; then "${dmi[@]}" -- "$@"; else "$@"; fi; }

# --- The capture, onto a drive smaller than disk 0 where a private mount namespace can give one
# (a 16 MiB tmpfs; Wine's server opens the files, so it runs in that namespace too and the
# folder is copied out before the namespace ends).
captured=$dir/captured
small=$dir/small
mkdir -p "$small"
status=0
"$source/scripts/wine-run" --kill "$build"
if unshare -m --propagation private sh -c 'mount -t tmpfs -o size=16m dravik-small "$1"' sh "$small" 2>/dev/null; then
  # shellcheck disable=SC2016
  run unshare -m --propagation private sh -c '
    mount -t tmpfs -o size=16m dravik-small "$1" || exit 125
    wine=$2 exe=$3 out=$4
    "$wine" "$exe" capture "$5"; s=$?
    "$wine" --kill "$(dirname "$exe")"
    df -B1 --output=size "$1" | tail -1 >"$out.drive"
    cp -a "$1/captured" "$out" || s=126
    exit $s' sh "$small" "$source/scripts/wine-run" "$dravik_exe" "$captured" "Z:${small//\//\\}\\captured" \
    >"$dir/capture.out" 2>&1 || status=$?
  drive=$(tr -d ' ' <"$captured.drive")
  [ "$drive" -lt $(( 64 << 20 )) ] || fail "the drive the capture went to ($drive bytes) is not smaller than disk 0"
else
  echo "note: no private mount namespace; the capture goes to the scratch folder's own drive"
  run "$source/scripts/wine-run" "$dravik_exe" capture "Z:${captured//\//\\}" >"$dir/capture.out" 2>&1 || status=$?
fi
cat "$dir/capture.out"
[ "$status" = 0 ] || { fail "dravik.exe capture: exit $status"; exit 1; }
for f in registry.reg wmi.ini capture.json drive_c/ZN/Bin/quarel.ini drive_c/boot.ini \
         system32/Velbrix.cfg disks/PhysicalDrive0.vhd; do
  [ -f "$captured/$f" ] || fail "the capture has no $f"
done
python3 - "$captured/capture.json" "$(basename "$dravik_exe")" <<'PY' || fail "capture.json is not what the capture did"
import json, sys
m = json.load(open(sys.argv[1]))
assert m["complete"] is True, m.get("complete")
assert m["source"] == "Windows, " + sys.argv[2], m["source"]  # no folder: it may hold the user's name
failed = sorted(s["step"] for s in m["steps"] if not s["ok"])
# Wine's WMI has no SMBIOS table and Wine answers no layout for an image.
assert failed == ["disk0_layout", "smbios"], failed
size = [s for s in m["steps"] if s["step"] == "disk0_size"][0]
assert size["how"] == "end of device" and size["bytes"] == 64 << 20, size
entries = {s["step"]: s.get("bytes") for s in m["steps"] if s["step"].endswith("_settings_file")}
assert entries["disk0_entry1_settings_file"] == 16 and entries["disk0_entry2_settings_file"] == 10000, entries
PY
[ ! -e "$captured/capture.incomplete" ] || fail "the finished capture still holds capture.incomplete"
python3 - "$captured/answers.json" <<'PY' || fail "answers.json does not hold Dravik.dll's answers"
import json, sys
a = json.load(open(sys.argv[1]))
assert a["library"]["file"] == "Dravik.dll" and a["library"]["version"].count(".") == 3, a["library"]
names = [x["export"] for x in a["answers"]]
assert len(names) == 18 and "GetKXPlatform" in names and "SetMBR" not in names, names
npc = [x for x in a["answers"] if x["export"] == "GetNPCVersion"][0]
assert npc["trace_known"] and npc["trace"], npc  # the trace switch is on
PY
# The recorded answers, replayed on the host build over the capture.
rc=0
"$host_dravik" --machine "$captured" verify >"$dir/verify.out" 2>&1 || rc=$?
cat "$dir/verify.out"
[ "$rc" = 0 ] || fail "verify: exit $rc"

# --- Every query export, on the prefix and on the replay: the same lines.
lines() {  # standard output, then the trace lines, CR removed
  tr -d '\r' <"$1"
  echo "--- trace"
  tr -d '\r' <"$2" | grep -v '^dravik:' || true
}
for e in GetBrandName IsBrymPlatform IsCreateDesktopIcon GetCNBInstallType GetCountryAbbrName \
         GetKXModel GetKXPlatform GetUUID GetDate GetCountryCode GetRawData GetInstallLabelPrint \
         GetNPCVersion GetODDConfig GetCPCVersionFromBios GetCPCVersion GetCPCTVOut GetBurnerType; do
  run "$source/scripts/wine-run" "$dravik_exe" --trace "$e" >"$dir/w.out" 2>"$dir/w.err" || fail "$e: dravik.exe exit $?"
  "$host_dravik" --machine "$captured" --trace "$e" >"$dir/h.out" 2>"$dir/h.err" || fail "$e: dravik exit $?"
  if [ "$(lines "$dir/w.out" "$dir/w.err")" != "$(lines "$dir/h.out" "$dir/h.err")" ]; then
    fail "$e: the replay answers otherwise"
    diff <(lines "$dir/w.out" "$dir/w.err") <(lines "$dir/h.out" "$dir/h.err") >&2 || true
  else
    echo "ok: $e $(tr -d '\r' <"$dir/w.out" | tr '\n' ' ')"
  fi
done

# --- The captured disk: a virtual hard disk that qemu reads as disk 0 at every range read and as
# zeros elsewhere, a few MiB.
image=$captured/disks/PhysicalDrive0.vhd
"$source/tests/support/vhd_compare.py" "$image" "$disk" "$captured/capture.json" || fail "qemu does not read the captured disk as disk 0"
[ "$(stat -c %s "$image")" -lt $(( 16 << 20 )) ] || fail "the captured disk is $(stat -c %s "$image") bytes"
for entry in 1:1 2:2; do
  "$host_dravik" read-ntfs --image "$image" $(( ${entry%%:*} - 1 )) znkxd.ini >"$dir/read.out" ||
    fail "read-ntfs on entry ${entry%%:*} of the captured disk"
  cmp -s "$dir/read.out" <(ntfscat "$dir/vol${entry##*:}.img" znkxd.ini) ||
    fail "read-ntfs on entry ${entry%%:*} does not give what ntfscat gives"
done
if [ -f "$captured/smbios.bin" ]; then
  dmidecode --from-dump "$captured/smbios.bin" >/dev/null || fail "dmidecode does not read smbios.bin"
else
  grep -q '"step":"smbios".*"ok":false' "$captured/capture.json" ||
    fail "no smbios.bin, and capture.json does not say why"
  echo "ok: Wine's WMI gives no SMBIOS table; capture.json says so"
fi
[ "$failures" = 0 ]
