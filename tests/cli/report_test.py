#!/usr/bin/env python3
"""dravik report, rendered by headless Chromium: the demo machine, a disk with logical drives and
a capture of it. Each page passes html-validate; each screenshot shows every partition that
sfdisk reads back from the disk image in its role's colour at the x-position its sectors give,
the logical drives in the second row; machine texts with markup in them stay text.

    report_test.py DRAVIK SOURCE_DIR
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

dravik, source = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp()
failures = []
SBIN = "/usr/sbin"
CHROMIUM = shutil.which("chromium")
VALIDATOR = shutil.which("html-validate")
if not CHROMIUM or not VALIDATOR:
    print("report_test: chromium or html-validate missing (scripts/setup-deps installs them)")
    sys.exit(77)

# The roles' colours as the page's legend shows them.
FRAME, FREE, NTFS, XPE, OTHER = (0x1B, 0x26, 0x31), (0xD5, 0xD8, 0xDC), (0x3A, 0x6F, 0xD8), (0x2E, 0x8B, 0x57), (0xE0, 0x91, 0x2F)
EXTENDED, EXTENDED_FREE, SETTINGS, ACTIVE = (0x8E, 0x44, 0xAD), (0xD7, 0xBD, 0xE2), (0xF1, 0xC4, 0x0F), (0xC0, 0x39, 0x2B)
BAR_WIDTH, ROW = 960, 56


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=120, **kw)


def make_machine(name):
    path = os.path.join(work, name)
    subprocess.run([os.path.join(source, "tools/demo/make-machine"), path], check=True)
    return path


def report(machine, name):
    out = os.path.join(work, name + ".html")
    p = run(dravik, "--machine", machine, "report", "--out", out)
    check(name + ": report", p.returncode == 0 and p.stdout == b"", p.stderr)
    v = run(VALIDATOR, out)
    check(name + ": html-validate", v.returncode == 0, v.stdout.decode() + v.stderr.decode())
    return out, open(out, encoding="utf-8").read()


def screenshot(page, name):
    png = os.path.join(work, name + ".png")
    profile = tempfile.mkdtemp(dir=work)
    args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
            "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=1100,900",
            "--screenshot=" + png, "file://" + page]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    p = run(*args)
    assert p.returncode == 0 and os.path.exists(png), p.stderr.decode()[-2000:]
    return read_png(png)


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA, non-interlaced PNG as rows of (r, g, b)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
            step = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = previous[i], previous[i - step] if i >= step else 0
            if f == 1: line[i] = (line[i] + a) & 0xFF
            elif f == 2: line[i] = (line[i] + b) & 0xFF
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return rows


def bar_origin(pixels):
    """The top-left pixel inside the bar's frame: the first row with a long run of the frame colour."""
    for y, row in enumerate(pixels):
        for x in range(len(row) - BAR_WIDTH):
            if row[x] == FRAME and all(row[x + i] == FRAME for i in range(0, BAR_WIDTH, 16)):
                return x + 2, y + 2
    return None


def sfdisk(image):
    return json.loads(run(SBIN + "/sfdisk", "-J", image).stdout)["partitiontable"]


def check_bar(name, pixels, image, expected):
    """`expected`: the partition's number (as sfdisk names it: 1-4 primary, 5 on logical) ->
    (colour, strip at the top or None, strip at the bottom or None). Gaps: (row, sector) -> colour."""
    origin = bar_origin(pixels)
    check(name + ": bar found", origin is not None)
    if origin is None:
        return
    left, top = origin
    table = sfdisk(image)
    total = os.path.getsize(image) // 512
    x = lambda sector: left + round(sector / total * BAR_WIDTH)
    for p in table["partitions"]:
        number = int(re.search(r"(\d+)$", p["node"]).group(1))
        colour, upper, lower = expected[number]
        row = 1 if number >= 5 else 0
        y0 = top + row * ROW
        mid = x(p["start"] + p["size"] // 2)
        # Beside the midpoint, above the label.
        for at in (mid, x(p["start"]) + 3, x(p["start"] + p["size"]) - 3):
            check(f"{name}: partition {number} at x={at}", pixels[y0 + 18][at] == colour,
                  (pixels[y0 + 18][at], colour))
        check(f"{name}: partition {number} top strip", pixels[y0 + 3][mid] == (upper or colour),
              pixels[y0 + 3][mid])
        check(f"{name}: partition {number} bottom strip", pixels[y0 + ROW - 3][mid] == (lower or colour),
              pixels[y0 + ROW - 3][mid])
    return x, left, top


def check_gap(name, pixels, where, row, sector, colour):
    x, left, top = where
    at = x(sector)
    check(f"{name}: gap at sector {sector}", pixels[top + row * ROW + 18][at] == colour,
          (pixels[top + row * ROW + 18][at], colour))


# The demo machine: entry 1 NTFS and active, entry 2 FAT32, entry 3 NTFS, the XPE partition,
# with "znkxd.ini"; 25 MiB free at the end.
demo = make_machine("demo")
page, html = report(demo, "demo")
pixels = screenshot(page, "demo")
image = os.path.join(demo, "disks/PhysicalDrive0")
where = check_bar("demo", pixels, image, {1: (NTFS, None, ACTIVE), 2: (OTHER, None, None), 3: (XPE, SETTINGS, None)})
if where:
    check_gap("demo", pixels, where, 0, 145408 + 25600, FREE)
for text in ("44454c4c-5100-8010-8048-b4c04f503332", "Brym Media Center", "GetCPCVersionFromBios",
             "<th>code pages</th><td>ANSI 1252, OEM 437</td>",
             "<th>trace switch</th><td>key present, DumpMsg 1; tracing on</td>"):
    check("demo page holds " + text, text in html)

# Logical drives: entry 1 NTFS and active, entry 2 extended, holding logical drive 5 (NTFS) and
# logical drive 6 (other, Windows' partition 3, so the XPE partition), free space after them
# inside the extended partition and after it on the disk.
logical = make_machine("logical")
image = os.path.join(logical, "disks/PhysicalDrive0")
os.remove(image)
with open(image, "wb") as f:
    f.truncate(64 << 20)
subprocess.run([SBIN + "/sfdisk", "-q", "--no-reread", "--no-tell-kernel", image], check=True,
               capture_output=True, input=b"label: dos\n1: start=2048, size=16384, type=7, bootable\n"
               b"2: start=20480, size=81920, type=5\n5: start=22528, size=30720, type=7\n"
               b"6: start=55296, size=20480, type=b\n")
for start, size in ((2048, 16384), (22528, 30720)):
    volume = os.path.join(work, "volume")
    with open(volume, "wb") as f:
        f.truncate(size * 512)
    subprocess.run([SBIN + "/mkntfs", "-F", "-Q", "-q", "-s", "512", "-p", str(start), volume], check=True,
                   capture_output=True)
    with open(image, "r+b") as f:
        f.seek(start * 512)
        f.write(open(volume, "rb").read())
page, html = report(logical, "logical")
pixels = screenshot(page, "logical")
expected = {1: (NTFS, None, ACTIVE), 2: (EXTENDED, None, None), 5: (NTFS, None, None), 6: (XPE, None, None)}
where = check_bar("logical", pixels, image, expected)
if where:
    check_gap("logical", pixels, where, 1, 90000, EXTENDED_FREE)
    check_gap("logical", pixels, where, 0, 120000, FREE)

# A capture of it, with the SMBIOS step failing on the machine: the same bar, the failed step.
capture = os.path.join(work, "capture")
p = run(dravik, "--machine", logical, "capture", capture, env=dict(os.environ, DRAVIK_WMI_FAIL="ExecQuery"))
check("capture", p.returncode == 0, p.stderr)
page, html = report(capture, "capture")
pixels = screenshot(page, "capture")
# The captured disk is a virtual hard disk; sfdisk reads its table from qemu's raw copy of it.
captured_raw = os.path.join(work, "captured.img")
run("qemu-img", "convert", "-f", "vpc", "-O", "raw", os.path.join(capture, "disks/PhysicalDrive0.vhd"), captured_raw)
check_bar("capture", pixels, captured_raw, expected)
manifest = json.load(open(os.path.join(capture, "capture.json")))
check("capture failures listed", manifest["failures"] and all(
    f.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;").replace("'", "&#39;")
    in html for f in manifest["failures"]), manifest["failures"])

# Where the capture holds the machine's answers (answers.json): each beside this build's, the
# same ones said so, one recorded otherwise marked with its difference, as text.
answers_path = os.path.join(capture, "answers.json")
recorded = json.load(open(answers_path))
for a in recorded["answers"]:
    if a["export"] == "GetUUID":
        a["out"]["pUUID"] = "<script>x</script>"
json.dump(recorded, open(answers_path, "w"))
page, html = report(capture, "capture-answers")
rows = re.findall(r"<tr[^>]*><td>(Get\w+|Is\w+)</td>.*?</tr>", html)
check("every recorded answer shown", len(rows) == len(recorded["answers"]), rows)
check("the same said so", '<tr><td>GetKXModel</td>' in html and "the same" in html, html)
check("a difference marked", re.search(r'<tr class="differs"><td>GetUUID</td>.*pUUID.*&lt;script&gt;x&lt;/script&gt;.*on the machine', html)
      is not None and "<script" not in html, html)

# Hostile texts: a platform override and a brand name holding markup, quotes and ampersands.
hostile = make_machine("hostile")
with open(os.path.join(hostile, "registry.reg"), "a", newline="") as f:
    f.write('\r\n[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n"KXPlatform"="<script>alert(\\"x\\")</script> & \'q\'"\r\n')
with open(os.path.join(hostile, "drive_c/ZN/Bin/quarel.ini"), "w", newline="") as f:
    f.write("[BIOS Strings]\r\nBrandName = <b onmouseover=\"x\">Brym</b> & Co\r\n")
with open(os.path.join(hostile, "capture.json"), "w") as f:
    f.write('{"dravik_version":"1 & 2","steps":[{"n":-1.5e3}],"failures":["smbios: <img src=x>\\u00e9\\ud83d\\ude00"]}')
page, html = report(hostile, "hostile")
check("capture failure as text", "smbios: &lt;img src=x&gt;\u00e9\U0001F600" in html and "dravik 1 &amp; 2" in html, html)
check("no markup from the machine", "<script" not in html and "<b " not in html and "<img" not in html, html)
check("platform shown as text", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;q&#39;" in html, html)
check("brand shown as text", "&lt;b onmouseover=&quot;x&quot;&gt;Brym&lt;/b&gt; &amp; Co" in html, html)

with open(os.path.join(hostile, "capture.json"), "w") as f:
    f.write('{"failures":["cut')
page, html = report(hostile, "hostile-cut")
check("a broken capture.json is said", "capture.json is not a JSON object" in html, html)

# On standard output without --out; the usage errors.
p = run(dravik, "--machine", demo, "report")
check("report on stdout", p.returncode == 0 and p.stdout.startswith(b"<!DOCTYPE html>"), p.stderr)
for bad in (["--out"], ["extra"], ["--out", "a", "--out", "b"]):
    check("report " + " ".join(bad), run(dravik, "--machine", demo, "report", *bad).returncode == 2)
p = run(dravik, "--machine", demo, "report", "--out", os.path.join(work, "no/such/dir/r.html"))
check("unwritable --out", p.returncode == 1 and b"No such file" in p.stderr, p.stderr)

shutil.rmtree(work, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("report_test: ok")
