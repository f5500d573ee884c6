#!/usr/bin/env bash
# dravik inspect on the demo machine: the report names what the machine holds, in text and as
# JSON, and changes nothing on the disk.
set -euo pipefail
dravik=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source_dir/tools/demo/make-machine" "$work/m"
before=$(sha256sum "$work/m/disks/PhysicalDrive0" | cut -d' ' -f1)

"$dravik" --machine "$work/m" inspect --json 2>/dev/null >"$work/report.json"
python3 - "$work/report.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
d = r["disk0"]
assert d["readable"] and d["size_mib"] == 96, d
assert d["active_partition"] == 1 and d["xpe_partition"] == 3, d
assert d["loader"].startswith("none"), d["loader"]
t = d["table"]
assert [e["windows_partition"] for e in t[:3]] == [1, 2, 3], t
assert [e["ntfs"] for e in t[:3]] == [True, False, True], t
assert t[0]["settings_file"] is False and t[2]["settings_file"] > 0, t
assert "windows_partition" not in t[3], t[3]
assert r["oem_file"]["GetBrandName"] == "Brym Media Center", r["oem_file"]
assert r["trace_switch"] == {"present": True, "DumpMsg": 1}, r["trace_switch"]
s = r["smbios"]
assert s["available"] and s["version"] == "2.7", s
assert s["serial_number"] == "DEU9123456" and s["oem_record_version"] == 3, s
assert s["oem_strings"] == ["CDS_P HDRB", "DRW FBYTE=#3Q3P.", "Vennor"], s["oem_strings"]
assert s["GetUUID"] == {"result": 1, "text": "44454c4c-80105100-c0b44880-3233504f"}, s["GetUUID"]
o = r["options"]
assert o["vendor_library"] is None and o["GetBurnerType"] == 1 and o["GetCPCVersion"] == 2, o
assert r["model"]["GetKXPlatform"] == {"result": 0, "text": "KX-5200 Rev. B"}, r["model"]
PY

"$dravik" --machine "$work/m" inspect 2>/dev/null >"$work/report.txt"
grep -q '^  xpe_partition: *3$' "$work/report.txt"
grep -q '^  GetBrandName: *"Brym Media Center"$' "$work/report.txt"
if "$dravik" --machine "$work/m" inspect --bogus 2>/dev/null; then exit 1; fi

# An empty machine folder: a report of absences, not a failure. A folder that is not there is
# a usage error that names it.
mkdir "$work/empty"
"$dravik" --machine "$work/empty" inspect --json 2>/dev/null | python3 -c \
  'import json,sys; r=json.load(sys.stdin); assert r["disk0"] == {"readable": False}, r'
if "$dravik" --machine "$work/none" inspect 2>"$work/err"; then exit 1; else [ $? -eq 2 ]; fi
grep -qx "dravik: --machine $work/none: No such file or directory" "$work/err"

after=$(sha256sum "$work/m/disks/PhysicalDrive0" | cut -d' ' -f1)
[ "$before" = "$after" ]
echo "inspect: ok"
