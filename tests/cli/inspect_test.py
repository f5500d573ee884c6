#!/usr/bin/env python3
"""dravik inspect on a table of machines (the demo machine, an empty folder, broken files, logical
drives, a GPT disk): each report holds what the machine holds, validates against
docs/inspect.schema.json, and inspect changes nothing on the disk.

    inspect_test.py DRAVIK SOURCE_DIR
"""
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import jsonschema

dravik, source = sys.argv[1], sys.argv[2]
schema = json.load(open(os.path.join(source, "docs/inspect.schema.json")))
work = tempfile.mkdtemp()
failures = []
SFDISK = "/usr/sbin/sfdisk"


def all_required(node, where="schema"):
    """Every object of the schema requires each of its properties: reports hold every field."""
    if isinstance(node, dict):
        if "properties" in node and set(node.get("required", [])) != set(node["properties"]):
            failures.append(f"{where}: not every property is required")
        for k, v in node.items():
            all_required(v, where + "." + k)
    elif isinstance(node, list):
        for v in node:
            all_required(v, where)


all_required(schema)


def make_machine(name):
    path = os.path.join(work, name)
    subprocess.run([os.path.join(source, "tools/demo/make-machine"), path], check=True)
    return path


def inspect(machine, *more):
    p = subprocess.run([dravik, "--machine", machine, "inspect", *more], capture_output=True, timeout=60)
    assert p.returncode == 0, (machine, p.stderr)
    return p.stdout


def report(machine):
    raw = inspect(machine, "--json")
    r = json.loads(raw)
    jsonschema.validate(r, schema)
    return r, raw


def files(r):
    return {f["file"]: f for f in r["machine"]["files"]}


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


def sha(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


# The demo machine: what make-machine puts there, and nothing changed by looking.
demo = make_machine("demo")
disk = os.path.join(demo, "disks/PhysicalDrive0")
before = sha(disk)
r, _ = report(demo)
d = r["disk0"]
check("demo disk", d["readable"] and d["size_mib"] == 96 and d["active_partition"] == 1
      and d["xpe_partition"] == 3 and d["loader"].startswith("none") and d["table_kind"] == "MBR", d)
t = d["table"]
check("demo windows numbers", [e["windows_partition"] for e in t[:3]] == [1, 2, 3], t)
check("demo ntfs", [e["ntfs"] for e in t[:3]] == [True, False, True], t)
check("demo settings file", t[0]["settings_file"] is False and t[0]["settings_file_bytes"] is None
      and t[2]["settings_file"] is True and t[2]["settings_file_bytes"] > 0, t)
check("demo empty entry", t[3]["windows_partition"] is None and t[3]["ntfs"] is None
      and t[3]["settings_file"] is None, t[3])
check("demo layout", [(e["kind"], e["windows_partition"]) for e in d["layout"]["entries"]] ==
      [("primary", 1), ("primary", 2), ("primary", 3), ("empty", None)], d["layout"])
check("demo sizes", (d["size_bytes"], d["size_sectors"]) == (96 << 20, 96 << 11)
      and [(e["sectors"], e["bytes"]) for e in t[:3]] == [(81920, 81920 * 512), (20480, 20480 * 512), (40960, 40960 * 512)], d)
check("demo reasons", (d["readable_reason"], d["size_reason"], r["smbios"]["reason"]) == (None, None, None), d)
check("demo oem file", r["oem_file"]["GetBrandName"] == "Brym Media Center", r["oem_file"])
check("demo trace switch", r["trace_switch"] == {"present": True, "DumpMsg": 1, "tracing": True}, r["trace_switch"])
s = r["smbios"]
check("demo smbios", s["available"] and s["version"] == "2.7" and s["serial_number"] == "DEU9123456"
      and s["oem_record_version"] == 3, s)
check("demo oem strings", s["oem_strings"] == ["CDS_P HDRB", "DRW FBYTE=#3Q3P.", "Vennor"], s)
check("demo uuid", s["GetUUID"] == {"result": 1, "text": "44454c4c-80105100-c0b44880-3233504f"}, s)


def dmidecode_uuid(dump):
    out = subprocess.run(["dmidecode", "--from-dump", dump, "-t", "1"], capture_output=True, text=True).stdout
    return next((l.split(":", 1)[1].strip() for l in out.splitlines() if l.strip().startswith("UUID:")), None)


check("demo uuid as dmidecode says it", s["uuid_dmidecode"] == dmidecode_uuid(os.path.join(demo, "smbios.bin"))
      and s["uuid_zero_reason"] is None, s)
# The disk signature in one form in inspect and in a capture's manifest.
cap = os.path.join(work, "demo-capture")
subprocess.run([dravik, "--machine", demo, "capture", cap], check=True, capture_output=True)
layout_step = [x for x in json.load(open(os.path.join(cap, "capture.json")))["steps"] if x["step"] == "disk0_layout"][0]
check("signature as in capture.json", layout_step["signature"] == d["signature"] == "0x5d1a7c03", (layout_step, d))
o = r["options"]
check("demo options", o["vendor_library"] is None and o["GetBurnerType"] == 1 and o["GetCPCVersion"] == 2, o)
check("demo platform", r["model"]["GetKXPlatform"] == {"result": 0, "text": "KX-5200 Rev. B"}, r["model"])
check("demo files", [(f["file"], f["status"]) for f in r["machine"]["files"]] ==
      [("registry.reg", "ok"), ("smbios.bin", "ok"), ("wmi.ini", "ok"), ("disks/PhysicalDrive0", "ok"),
       ("drive_c/ZN/Bin/quarel.ini", "ok")], r["machine"])
check("demo folder", r["machine"]["folder"] == os.path.realpath(demo), r["machine"])
check("demo windows", r["windows"]["version"] == "6.0" and r["windows"]["note"].startswith("6.0:"), r["windows"])
check("demo code pages", (r["windows"]["ansi_code_page"], r["windows"]["oem_code_page"]) == (1252, 437), r["windows"])
check("demo nation", r["nation"] == {"geo_id": 94, "code": "DEU", "GetCountryAbbrName": "DEU"}, r["nation"])
check("demo wmi", r["wmi"] == {"Win32_ComputerSystem": {"Model": ["Brym Tremonte 5200"]},
                               "Win32_BaseBoard": {"Product": ["KX-5200 Rev. B"]}}, r["wmi"])
quiet = subprocess.run([dravik, "--machine", demo, "inspect"], capture_output=True,
                       env={k: v for k, v in os.environ.items() if k != "DRAVIK_TRACE"})
check("inspect writes no trace lines though the trace switch is on", quiet.stderr == b"", quiet.stderr[:300])
text = inspect(demo).decode()
check("demo text", "\n  xpe_partition:           3\n" in text
      and '\n  GetBrandName:            "Brym Media Center"\n' in text, text)
check("inspect --bogus", subprocess.run([dravik, "--machine", demo, "inspect", "--bogus"],
                                        capture_output=True).returncode == 2)
check("disk unchanged", sha(disk) == before)

# An empty folder: everything absent, each file missing with the system's reason.
empty = os.path.join(work, "empty")
os.mkdir(empty)
r, _ = report(empty)
check("empty disk", r["disk0"]["readable"] is False and r["disk0"]["table"] == [] and r["disk0"]["signature"] is None
      and r["disk0"]["layout"]["entries"] == [] and r["disk0"]["active_partition"] == 0, r["disk0"])
check("empty smbios", r["smbios"]["available"] is False and r["smbios"]["version"] is None
      and r["smbios"]["GetUUID"] == {"result": -1, "text": None}, r["smbios"])
check("empty reasons", (r["disk0"]["readable_reason"], r["disk0"]["size_reason"], r["smbios"]["reason"]) ==
      ("\\\\.\\PhysicalDrive0 does not open", "\\\\.\\PhysicalDrive0 does not open for reading and writing",
       "WMI gave no SMBiosData byte array"), (r["disk0"], r["smbios"]))
check("empty trace switch", r["trace_switch"] == {"present": False, "DumpMsg": None, "tracing": False}, r["trace_switch"])
check("empty files", [(f["status"], f["reason"]) for f in r["machine"]["files"]] ==
      [("missing", "No such file or directory")] * 4 + [("missing", "drive C: is not on the machine")],
      r["machine"])
# No Geo key: GetUserGeoID answers the world, 39070, as Windows does.
check("empty windows", r["windows"]["version"] is None and r["nation"]["geo_id"] == 39070
      and r["nation"]["GetCountryAbbrName"] == "XX", (r["windows"], r["nation"]))

# Broken files: registry lines by number, a cut smbios.bin in dmidecode's words, bad wmi.ini
# lines; texts with non-ASCII letters and backslashes come out as Unicode, escaped as JSON.
broken = make_machine("broken")
with open(os.path.join(broken, "registry.reg"), "w", newline="") as f:
    f.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\KXFlag\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n\"KXModel\"=dword:zz\r\n"
            "\"KXPlatform\"=\"Caf\u00e9 \\\\ \\\"board\\\"\"\r\n")
cut = os.path.join(broken, "smbios.bin")
data = open(cut, "rb").read()
open(cut, "wb").write(data[:100])
with open(os.path.join(broken, "wmi.ini"), "w", encoding="utf-8") as f:
    f.write("[Win32_ComputerSystem]\nModel=Gr\u00fc\u00dfe \\ 5200\nno equals here\n[Win32_BaseBoard\n")
r, raw = report(broken)
fs = files(r)
check("registry problems", fs["registry.reg"]["status"] == "problems" and
      [(p["line"], p["what"]) for p in fs["registry.reg"]["problems"]] ==
      [(3, "the key name is not closed with ]: its values are not read"),
       (5, "dword: takes 1 to 8 hexadecimal digits")], fs["registry.reg"])
dmidecode = subprocess.run(["dmidecode", "--from-dump", cut], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True).stdout
said = [l for l in dmidecode.splitlines() if l.startswith("Wrong DMI structures length")]
check("smbios cut as dmidecode says", fs["smbios.bin"]["status"] == "problems" and said and
      fs["smbios.bin"]["problems"][0]["what"] == said[0], (fs["smbios.bin"], dmidecode))
check("wmi problems", [(p["line"], p["what"]) for p in fs["wmi.ini"]["problems"]] ==
      [(3, "no = in the line: it is passed over"),
       (4, "the class name is not closed with ]: the line is passed over")], fs["wmi.ini"])
check("unicode texts", r["model"]["override_key"]["KXPlatform"] == "Caf\u00e9 \\ \"board\""
      and r["wmi"]["Win32_ComputerSystem"]["Model"] == ["Gr\u00fc\u00dfe \\ 5200"], (r["model"], r["wmi"]))
broken_text = inspect(broken).decode()
check("broken files as text", "\n  registry.reg:            problems (2)\n"
      "    line 3: the key name is not closed with ]: its values are not read\n"
      "    line 5: dword: takes 1 to 8 hexadecimal digits\n" in broken_text, broken_text[:800])
check("json escapes", "Caf\u00e9 \\\\ \\\"board\\\"".encode() in raw and b"\\x" not in raw, raw[:200])

# Logical drives: the layout of docs/disk.md, 12 entries, numbered 1 0 0 0 | 2 0 0 0 | 3 0 0 0.
logical = make_machine("logical")
img = os.path.join(logical, "disks/PhysicalDrive0")
os.remove(img)
open(img, "wb").truncate(64 << 20)
subprocess.run([SFDISK, "-q", img], check=True, text=True, input=
               "label: dos\n1: start=2048, size=8192, type=7, bootable\n2: start=10240, size=32768, type=5\n"
               "5: start=12288, size=4096, type=7\n6: start=18432, size=4096, type=d7\n")
r, _ = report(logical)
entries = r["disk0"]["layout"]["entries"]
n = None
check("logical numbers", [e["windows_partition"] for e in entries] == [1, n, n, n, 2, n, n, n, 3, n, n, n], entries)
check("extended numbered alike", r["disk0"]["table"][1]["windows_partition"] is None
      and entries[1]["windows_partition"] is None, (r["disk0"]["table"][1], entries[1]))
check("logical kinds", [e["kind"] for e in entries if e["kind"] != "empty"] ==
      ["primary", "extended", "logical", "extended", "logical"], entries)
check("logical sectors", [(e["first_sector"], e["type"]) for e in entries if e["windows_partition"]] ==
      [(2048, "0x07"), (12288, "0x07"), (18432, "0xd7")], entries)
check("logical xpe", r["disk0"]["xpe_partition"] == 3, r["disk0"])

# The code pages as the machine's registry gives them (a Cyrillic Windows).
m = make_machine("cyrillic")
with open(os.path.join(m, "registry.reg"), "a", newline="") as f:
    f.write('\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n'
            '"ACP"="1251"\r\n"OEMCP"="866"\r\n')
r, _ = report(m)
check("code pages from the registry", (r["windows"]["ansi_code_page"], r["windows"]["oem_code_page"]) == (1251, 866),
      r["windows"])

# The trace switch as the library reads it: a REG_SZ "0" keeps it on, a dword 0 turns it off.
for value, tracing in [('"DumpMsg"="0"', True), ('"DumpMsg"=dword:00000000', False), ("", True),
                       ('"DumpMsg"=dword:00000002', True)]:
    m = make_machine("trace")
    with open(os.path.join(m, "registry.reg"), "w", newline="") as f:
        f.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Vennor\\Lumaset]\r\n"
                + value + "\r\n")
    r, _ = report(m)
    check("trace switch " + (value or "without DumpMsg"), r["trace_switch"]["tracing"] is tracing
          and r["trace_switch"]["present"] is True, r["trace_switch"])


# Why GetUUID gives zeros: a table older than 2.2 (dmidecode still reads the UUID, as stored), and
# a System Information structure too short to hold it.
def smbios_dump(path, minor, system_fields):
    def structure(kind, handle, fields, strings):
        body = bytes([kind, 4 + len(fields)]) + struct.pack("<H", handle) + bytes(fields)
        return body + (b"".join(x.encode() + b"\0" for x in strings) or b"\0") + b"\0"
    # The library looks for structures after the first, the BIOS Information.
    table = (structure(0, 0, [1, 2, 0, 0xE8, 3, 0x0F, 8, 0, 0, 0, 0, 0, 0, 0], ["BIOS", "1.0", "01/01/2009"])
             + structure(1, 1, system_fields, ["Maker", "Model", "1.0", "SER12345"]) + structure(127, 2, [], []))
    ep = bytearray(32)
    ep[0:4], ep[5], ep[6], ep[7] = b"_SM_", 0x1F, 2, minor
    ep[8:10] = struct.pack("<H", len(table))
    ep[0x10:0x15] = b"_DMI_"
    ep[0x16:0x18], ep[0x18:0x1C] = struct.pack("<H", len(table)), struct.pack("<I", 32)
    ep[0x1C:0x1E], ep[0x1E] = struct.pack("<H", 3), 0x20 + minor
    ep[0x15] = (-sum(ep[0x10:0x1F])) & 0xFF
    ep[0x04] = (-sum(ep[0:0x1F])) & 0xFF
    open(path, "wb").write(bytes(ep) + table)


uuid = list(bytes.fromhex("00112233445566778899aabbccddeeff"))
for name, minor, fields, reason, shown in [
        ("2.1", 1, [1, 2, 3, 4] + uuid + [6], "SMBIOS 2.1 is below 2.2: the library reads no UUID", True),
        ("short", 7, [1, 2, 3, 4], "the System Information structure is 8 bytes long, too short to hold the UUID", False)]:
    m = make_machine("uuid-" + name)
    smbios_dump(os.path.join(m, "smbios.bin"), minor, fields)
    r, _ = report(m)
    s = r["smbios"]
    want = dmidecode_uuid(os.path.join(m, "smbios.bin")) if shown else None
    check("uuid zero reason " + name, s["uuid_zero_reason"] == reason and s["uuid_dmidecode"] == want
          and (want is not None) == shown and s["GetUUID"]["text"] == "00000000-00000000-00000000-00000000", (s, want))

# A GPT disk: said so, and that the boot exports refuse it.
gpt = make_machine("gpt")
img = os.path.join(gpt, "disks/PhysicalDrive0")
os.remove(img)
open(img, "wb").truncate(16 << 20)
subprocess.run([SFDISK, "-q", img], check=True, text=True, input="label: gpt\nstart=2048, size=8192\n")
r, _ = report(gpt)
check("gpt", r["disk0"]["table_kind"] == "GPT" and "refused" in r["disk0"]["boot_exports"]
      and r["disk0"]["layout"]["available"] is False, r["disk0"])

# The settings-file search per entry: the demo's FAT32 entry, never formatted, is looked at and
# holds none; an XPE volume of 64 KiB clusters (mkntfs), which the raw reader may not take, is
# "could not look" with the reader's reason, or found: never absent.
check("demo search", [e.get("settings_file_search") for e in t[:3]] == ["absent", "absent", "found"], t)
big = make_machine("big-clusters")
img = os.path.join(big, "disks/PhysicalDrive0")
volume, ini = os.path.join(work, "big.ntfs"), os.path.join(work, "znkxd.ini")
open(volume, "wb").truncate(40960 * 512)
open(ini, "wb").write(b"[XPE]\r\n")
subprocess.run(["/usr/sbin/mkntfs", "-F", "-Q", "-q", "-s", "512", "-c", "65536", "-p", "104448", volume],
               check=True, capture_output=True)
subprocess.run(["/usr/sbin/ntfscp", "-q", volume, ini, "znkxd.ini"], check=True)
subprocess.run(["dd", "if=" + volume, "of=" + img, "bs=512", "seek=104448", "conv=notrunc", "status=none"], check=True)
r, _ = report(big)
e = r["disk0"]["table"][2]
check("big clusters search", e["settings_file_search"] in ("could not look", "found")
      and (e["settings_file_search"] == "found" or e["settings_file_reason"]), e)

# Why disk 0's sector 0 or the SMBIOS table is not there: the step that failed, in the report.
m = make_machine("reasons")
with open(os.path.join(m, "disks/PhysicalDrive0"), "r+b") as f:
    f.truncate(100)
p = subprocess.run([dravik, "--machine", m, "inspect", "--json"], capture_output=True, timeout=60,
                   env=dict(os.environ, DRAVIK_WMI_FAIL="ExecQuery"))
r = json.loads(p.stdout)
jsonschema.validate(r, schema)
check("short disk and failed WMI step", (r["disk0"]["readable"], r["disk0"]["readable_reason"], r["smbios"]["available"],
      r["smbios"]["reason"]) == (False, "sector 0 gives 100 of its 512 bytes", False, "WMI step ExecQuery failed"),
      (r["disk0"], r["smbios"]))

# A registry.reg that cannot be read: the system's reason.
unreadable = make_machine("unreadable")
os.remove(os.path.join(unreadable, "registry.reg"))
os.mkdir(os.path.join(unreadable, "registry.reg"))
r, _ = report(unreadable)
check("unreadable registry", files(r)["registry.reg"]["status"] == "unreadable"
      and files(r)["registry.reg"]["reason"] == "Is a directory", files(r)["registry.reg"])

# disks/PhysicalDrive0 a folder or a FIFO: no disk, said as such, and inspect does not wait for a
# FIFO's writer.
for kind, reason in [("folder", "Is a directory"), ("fifo", "not a disk image or a block device")]:
    m = make_machine("disk-" + kind)
    os.remove(os.path.join(m, "disks/PhysicalDrive0"))
    (os.mkdir if kind == "folder" else os.mkfifo)(os.path.join(m, "disks/PhysicalDrive0"))
    try:
        r, _ = report(m)
        f = files(r)["disks/PhysicalDrive0"]
        check("disk 0 a " + kind, (f["status"], f["reason"]) == ("unreadable", reason)
              and r["disk0"]["readable"] is False, (f, r["disk0"]))
    except subprocess.TimeoutExpired:
        check("disk 0 a " + kind, False, "inspect waited")

# dosdevices/c: leading to no folder: drive C: is there without a volume, and inspect says so.
dangling = make_machine("dangling-c")
os.remove(os.path.join(dangling, "dosdevices/c:"))
os.symlink("../nowhere", os.path.join(dangling, "dosdevices/c:"))
r, _ = report(dangling)
f = files(r)["drive_c/ZN/Bin/quarel.ini"]
check("dangling c:", (f["status"], f["reason"]) == ("missing", "drive C: has no volume (dosdevices/c: leads to no folder)"), f)

# Disk 0 that this user may read but not write: the library opens it for writing too, so its disk
# queries answer 0; inspect says why beside those zeros.
ro = make_machine("read-only-disk")
os.chmod(os.path.join(ro, "disks/PhysicalDrive0"), 0o444)
as_user = []
if os.geteuid() == 0:
    as_user = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    os.chmod(work, 0o755)
if as_user and not os.access(as_user[0], os.X_OK):
    print("SKIP read-only disk: root without /usr/bin/setpriv, no user for whom permissions count")
else:
    p = subprocess.run(as_user + [dravik, "--machine", ro, "inspect", "--json"], capture_output=True, timeout=60)
    r = json.loads(p.stdout)
    jsonschema.validate(r, schema)
    f = files(r)["disks/PhysicalDrive0"]
    check("read-only disk", p.returncode == 0 and f["status"] == "problems"
          and [x["what"] for x in f["problems"]] == ["opens for reading only (Permission denied): the library opens "
                                                     "disk 0 to read and write, so its disk queries answer 0"]
          and r["disk0"]["active_partition"] == 0 and r["disk0"]["size_mib"] == 0
          and r["disk0"]["size_reason"] == "\\\\.\\PhysicalDrive0 does not open for reading and writing",
          (f, r["disk0"]))

shutil.rmtree(work)
if failures:
    print("\n".join(map(str, failures)))
    sys.exit(1)
print("inspect: ok")
