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
import subprocess
import sys
import tempfile

import jsonschema

dravik, source = sys.argv[1], sys.argv[2]
schema = json.load(open(os.path.join(source, "docs/inspect.schema.json")))
work = tempfile.mkdtemp()
failures = []
SFDISK = "/usr/sbin/sfdisk"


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
check("demo empty entry", "windows_partition" not in t[3], t[3])
check("demo layout", [(e["kind"], e["windows_partition"]) for e in d["layout"]["entries"]] ==
      [("primary", 1), ("primary", 2), ("primary", 3), ("empty", 0)], d["layout"])
check("demo oem file", r["oem_file"]["GetBrandName"] == "Brym Media Center", r["oem_file"])
check("demo trace switch", r["trace_switch"] == {"present": True, "DumpMsg": 1}, r["trace_switch"])
s = r["smbios"]
check("demo smbios", s["available"] and s["version"] == "2.7" and s["serial_number"] == "DEU9123456"
      and s["oem_record_version"] == 3, s)
check("demo oem strings", s["oem_strings"] == ["CDS_P HDRB", "DRW FBYTE=#3Q3P.", "Vennor"], s)
check("demo uuid", s["GetUUID"] == {"result": 1, "text": "44454c4c-80105100-c0b44880-3233504f"}, s)
o = r["options"]
check("demo options", o["vendor_library"] is None and o["GetBurnerType"] == 1 and o["GetCPCVersion"] == 2, o)
check("demo platform", r["model"]["GetKXPlatform"] == {"result": 0, "text": "KX-5200 Rev. B"}, r["model"])
check("demo files", [(f["file"], f["status"]) for f in r["machine"]["files"]] ==
      [("registry.reg", "ok"), ("smbios.bin", "ok"), ("wmi.ini", "ok"), ("disks/PhysicalDrive0", "ok"),
       ("drive_c/ZN/Bin/quarel.ini", "ok")], r["machine"])
check("demo folder", r["machine"]["folder"] == os.path.realpath(demo), r["machine"])
check("demo windows", r["windows"]["version"] == "6.0" and r["windows"]["note"].startswith("6.0:"), r["windows"])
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
check("empty disk", r["disk0"] == {"readable": False}, r["disk0"])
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
check("logical numbers", [e["windows_partition"] for e in entries] == [1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0], entries)
check("logical kinds", [e["kind"] for e in entries if e["kind"] != "empty"] ==
      ["primary", "extended", "logical", "extended", "logical"], entries)
check("logical sectors", [(e["first_sector"], e["type"]) for e in entries if e["windows_partition"]] ==
      [(2048, "0x07"), (12288, "0x07"), (18432, "0xd7")], entries)
check("logical xpe", r["disk0"]["xpe_partition"] == 3, r["disk0"])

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
          and r["disk0"]["active_partition"] == 0, (f, r["disk0"].get("active_partition")))

shutil.rmtree(work)
if failures:
    print("\n".join(map(str, failures)))
    sys.exit(1)
print("inspect: ok")
