#!/usr/bin/env python3
"""inspect's bar of disk 0 as a user sees it: run in a real pseudo-terminal of a given width, and
piped with --color=always. Each partition sfdisk reads back from the image is a run of its role's
colour where its sectors put it (to scale within a column or two), labelled by its Windows
number; tiny partitions keep a column; piped without --color the text is as it always was.

    inspect_bar_test.py DRAVIK SOURCE_DIR
"""
import fcntl
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios

dravik, source = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp()
failures = []
SFDISK = "/usr/sbin/sfdisk"
# The SGR background of each role.
NTFS, XPE, OTHER, EXTENDED, FREE, EXTENDED_FREE = 44, 42, 43, 45, 47, 105
ESC = re.compile(r"\x1b\[([0-9;]*)m")
# Without colours only the environment asked for here counts.
BASE_ENV = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "NO_COLOR", "DRAVIK_TRACE")}
BASE_ENV["TERM"] = "xterm"


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


def make_machine(name, table=None, size=64 << 20):
    path = os.path.join(work, name)
    subprocess.run([os.path.join(source, "tools/demo/make-machine"), path], check=True)
    if table:
        image = os.path.join(path, "disks/PhysicalDrive0")
        os.remove(image)
        open(image, "wb").truncate(size)
        subprocess.run([SFDISK, "-q", "--no-reread", "--no-tell-kernel", image], check=True,
                       capture_output=True, text=True, input="label: dos\n" + table)
    return path


def on_terminal(machine, columns, *args, env=None):
    """inspect's standard output on a pseudo-terminal `columns` wide, as the terminal receives it."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, columns, 0, 0))
    p = subprocess.Popen([dravik, "--machine", machine, "inspect", *args], stdin=slave, stdout=slave,
                         stderr=subprocess.PIPE, env=dict(BASE_ENV, **(env or {})))
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the other side is closed
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    err = p.stderr.read()
    p.wait(timeout=60)
    check(f"inspect {' '.join(args)} on a terminal: exit", p.returncode == 0, err)
    return out.decode().replace("\r\n", "\n")


def piped(machine, *args, env=None):
    p = subprocess.run([dravik, "--machine", machine, "inspect", *args], capture_output=True,
                       env=dict(BASE_ENV, **(env or {})), timeout=60)
    return p


def cells(line):
    """A bar line as (character, SGR background or None) per column, its two-column indent cut."""
    out, background = [], None
    at = 0
    for m in ESC.finditer(line + "\x1b[m"):
        for ch in line[at:m.start()]:
            out.append((ch, background))
        codes = [int(c) for c in m.group(1).split(";") if c]
        background = None if codes in ([], [0]) else next((c for c in codes if 40 <= c <= 47 or 100 <= c <= 107), None)
        at = m.end()
    return out[2:]


def bar(text):
    """The bar's rows (as cells) in inspect's text; None when there is none."""
    lines = text.split("\n")
    head = next((i for i, l in enumerate(lines) if l.startswith("disk 0, ")), None)
    if head is None:
        return None
    rows = []
    for line in lines[head + 1:]:
        plain = ESC.sub("", line)
        if plain.startswith("  \u2588 NTFS") or not plain.startswith("  "):
            break
        rows.append(cells(line))
    return rows


def runs(row):
    """Runs of one background: (first column, width, background, text in it)."""
    out = []
    for i, (ch, bg) in enumerate(row):
        if out and out[-1][2] == bg and out[-1][0] + out[-1][1] == i:
            first, width, _, text = out[-1]
            out[-1] = (first, width + 1, bg, text + ch)
        else:
            out.append((i, 1, bg, ch))
    return out


def partitions(machine):
    """sfdisk's partitions of the image with the roles and Windows numbers inspect --json gives."""
    image = os.path.join(machine, "disks/PhysicalDrive0")
    table = json.loads(subprocess.run([SFDISK, "-J", image], capture_output=True, check=True).stdout)
    facts = json.loads(piped(machine, "--json").stdout)["disk0"]
    numbers = {e["first_sector"]: e["windows_partition"] for e in facts["layout"]["entries"]}
    return table["partitiontable"]["partitions"], numbers, os.path.getsize(image) // 512


def check_bar(name, text, machine, columns, roles):
    """Every partition, in the order of its sectors, a run of its role's colour in its row (the
    logical drives in the second), labelled by its Windows number (an asterisk on the active
    one); on a terminal of 60 columns or more, where it is three columns or more, as wide and as
    far along as its sectors make it, give or take a column for each stretch of the row (each
    takes a column at least, so on a narrow terminal the small ones push the large ones aside)."""
    rows = bar(text)
    check(name + ": a bar", rows is not None and len(rows) >= 1, text[:600])
    if not rows:
        return
    width = columns - 2
    check(name + ": rows as wide as the terminal", all(len(r) <= width for r in rows) and len(rows[0]) == width,
          [len(r) for r in rows])
    parts, numbers, total = partitions(machine)
    for row_number, row in enumerate(rows):
        mine = sorted((p for p in parts if (int(re.search(r"(\d+)$", p["node"]).group(1)) >= 5) == (row_number == 1)),
                      key=lambda p: p["start"])
        shown = [r for r in runs(row) if r[2] not in (None, FREE, EXTENDED_FREE)]
        stretches = len(runs(row))
        check(f"{name}: row {row_number + 1} holds {len(mine)} partitions", len(shown) == len(mine), (shown, mine))
        for p, run in zip(mine, shown):
            node = int(re.search(r"(\d+)$", p["node"]).group(1))
            number = numbers.get(p["start"])
            want = roles[node]
            check(f"{name}: partition {node} in its colour", run[2] == want, (run, want))
            scaled, start = p["size"] / total * width, p["start"] / total * width
            if scaled >= 3 and columns >= 60:
                check(f"{name}: partition {node} to scale", abs(run[1] - scaled) <= 2 and abs(run[0] - start) <= stretches,
                      (run, scaled, start))
            label = (str(number) if number else "ext" if want == EXTENDED else "?") + ("*" if p.get("bootable") else "")
            words = run[3].strip("\u2588\u2593\u2592\u2591")
            check(f"{name}: partition {node} labelled {label}", words.startswith(label)
                  or (run[1] < len(label) and label.startswith(words)), run)


# The demo machine at two widths: entry 1 NTFS and active, entry 2 FAT32 (other), entry 3 the XPE
# partition with "znkxd.ini", free space at the end.
demo = make_machine("demo")
roles = {1: NTFS, 2: OTHER, 3: XPE}
plain = piped(demo)
check("piped: no bar", b"disk 0, " not in plain.stdout and b"\x1b" not in plain.stdout, plain.stdout[:300])
check("--no-color piped: the same text", piped(demo, "--no-color").stdout == plain.stdout)
for columns in (80, 132):
    text = on_terminal(demo, columns)
    check_bar(f"demo at {columns}", text, demo, columns, roles)
    rows = bar(text)
    if rows:
        xpe = "".join(ch for ch, _ in rows[0])
        check(f"demo at {columns}: marks", "1* NTFS" in xpe and "3 XPE ini" in xpe and "free" in xpe, xpe)
    check(f"demo at {columns}: the rest of the text as piped", text.split("\ndisk0\n", 1)[1] ==
          plain.stdout.decode().split("\ndisk0\n", 1)[1])
    check(f"demo at {columns}: legend", "* active" in ESC.sub("", text) and "ini holds znkxd.ini" in ESC.sub("", text))
    never = on_terminal(demo, columns, "--color=never")
    check(f"--color=never on a terminal at {columns}", never == plain.stdout.decode(), never[:400])

# --color=always piped: COLUMNS gives the width, as for ls.
p = piped(demo, "--color=always", env={"COLUMNS": "100"})
check_bar("demo piped with --color=always", p.stdout.decode(), demo, 100, roles)
p = piped(demo, "--color", env={"COLUMNS": "70"})
check_bar("demo piped with --color", p.stdout.decode(), demo, 70, roles)
# A COLUMNS that is no width: 80 columns; one of millions: 1024 at the most.
for columns, width in (("abc", 80), ("-5", 80), ("99999999999999999999", 1024)):
    p = piped(demo, "--color=always", env={"COLUMNS": columns})
    rows = bar(p.stdout.decode())
    check(f"COLUMNS={columns}", p.returncode == 0 and rows and len(rows[0]) == width - 2, (p.returncode, rows and len(rows[0])))
# NO_COLOR on a terminal: the bar without escapes, the roles told by the blocks' shades.
text = on_terminal(demo, 80, env={"NO_COLOR": "1"})
check("NO_COLOR: no escapes", "\x1b" not in text, text[:300])
rows = bar(text)
if rows:
    shades = "".join(ch for ch, _ in rows[0])
    check("NO_COLOR: shades", re.fullmatch(r"\u00b7+\u2588+1\* NTFS\u2588+2 FAT32\u2592*\u2593+3 XPE ini\u2593+\u00b7+free\u00b7+", shades)
          is not None, shades)
# A narrow terminal: every partition still has its number; too narrow for the stretches: said so.
text = on_terminal(demo, 14)
check_bar("demo at 14", text, demo, 14, roles)
text = on_terminal(demo, 6)
check("demo at 6 columns", "disk 0: its 5 stretches do not fit in 6 columns\n" in text and bar(text) is None, text[:300])

# Logical drives: entry 1 NTFS-typed but unformatted (other) and active, entry 2 extended holding
# logical drive 5 and 6 (Windows' partitions 2 and 3, so 6 is the XPE partition).
logical = make_machine("logical", "1: start=2048, size=16384, type=7, bootable\n2: start=20480, size=81920, type=5\n"
                       "5: start=22528, size=30720, type=7\n6: start=55296, size=20480, type=b\n")
roles = {1: OTHER, 2: EXTENDED, 5: OTHER, 6: XPE}
for columns in (60, 100):
    text = on_terminal(logical, columns)
    check_bar(f"logical at {columns}", text, logical, columns, roles)
    rows = bar(text)
    if rows and len(rows) == 2:
        extended = next(r for r in runs(rows[0]) if r[2] == EXTENDED)
        inside = [c for c, (_, bg) in enumerate(rows[1]) if bg is not None]
        check(f"logical at {columns}: row two under the extended entry", inside and inside[0] == extended[0]
              and inside[-1] == extended[0] + extended[1] - 1, (extended, inside))
        check(f"logical at {columns}: free inside the extended entry",
              any(r[2] == EXTENDED_FREE for r in runs(rows[1])), runs(rows[1]))

# Tiny partitions (one and two sectors, a logical drive of eight) beside large ones: each keeps
# a column with its number, at 80 columns and on a narrow terminal.
tiny = make_machine("tiny", "1: start=2048, size=1, type=7\n2: start=4096, size=2, type=b\n"
                    "3: start=8192, size=90000, type=7, bootable\n4: start=100352, size=20480, type=5\n"
                    "5: start=102400, size=8, type=7\n6: start=106496, size=10240, type=b\n")
roles = {1: OTHER, 2: OTHER, 3: OTHER, 4: EXTENDED, 5: OTHER, 6: XPE}
for columns in (80, 24):
    text = on_terminal(tiny, columns)
    check_bar(f"tiny at {columns}", text, tiny, columns, roles)
    rows = bar(text)
    if rows and len(rows) == 2:
        top = "".join(ch for ch, _ in rows[0])
        bottom = "".join(ch for ch, _ in rows[1])
        check(f"tiny at {columns}: numbers in order", re.search(r"1.*2.*3\*.*ext", top) and re.search(r"4.*5", bottom),
              (top, bottom))

# A GPT disk: its protective entry, and the refusal in the heading.
gpt = make_machine("gpt", None)
image = os.path.join(gpt, "disks/PhysicalDrive0")
os.remove(image)
open(image, "wb").truncate(16 << 20)
subprocess.run([SFDISK, "-q", image], check=True, capture_output=True, text=True, input="label: gpt\nstart=2048, size=8192\n")
text = ESC.sub("", on_terminal(gpt, 70))
check("gpt heading", "disk 0, 16.0 MiB, GPT: the boot exports refuse it, partitions by Windows number:\n" in text, text[:300])
check("gpt entry", "\n  \u2592? GPT\u2592" in text, text[:300])

# A hybrid MBR: the same GPT disk with an NTFS-typed entry beside the protective one.
with open(image, "r+b") as f:
    f.seek(446 + 16)
    f.write(bytes([0, 0, 0, 0, 0x07, 0, 0, 0]) + struct.pack("<II", 2048, 8192))
text = ESC.sub("", on_terminal(gpt, 70))
check("hybrid heading", "disk 0, 16.0 MiB, hybrid MBR (GPT): the boot exports refuse it," in text, text[:300])
check("hybrid entries", re.search(r"\n  \u2592\? GPT\u2592+\?", text) is not None, text[:300])

# Usage: an unknown WHEN is a usage error naming the option; --json stays JSON.
p = piped(demo, "--color=sometimes")
check("--color=sometimes", p.returncode == 2 and b"--color" in p.stderr and p.stdout == b"", p.stderr)
p = piped(demo, "--json", "--color=always")
check("--json --color=always", json.loads(p.stdout)["disk0"]["xpe_partition"] == 3 and b"\x1b" not in p.stdout)

# The README's example, run as written from a folder laid out like the checkout: what it shows
# there, its colours left out.
readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
example = re.search(r"```sh\n(m=\$\(mktemp -d\)/machine && tools/demo/make-machine \$m\n.*?--color.*?\n)```\n\nshows[^\n]*\n\n```text\n(.*?)```",
                    readme, re.S)
check("README: the bar's example", example is not None)
if example:
    checkout = os.path.join(work, "checkout")
    os.makedirs(os.path.join(checkout, "build"))
    os.symlink(os.path.join(os.path.abspath(source), "tools"), os.path.join(checkout, "tools"))
    os.symlink(os.path.dirname(os.path.dirname(os.path.abspath(dravik))), os.path.join(checkout, "build/host"))
    p = subprocess.run(["bash", "-euc", example.group(1)], cwd=checkout, capture_output=True, text=True,
                       env=dict(BASE_ENV, TMPDIR=work), timeout=60)
    check("README: the bar's example as shown", ESC.sub("", p.stdout) == example.group(2), (p.stdout, p.stderr))

shutil.rmtree(work, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("inspect_bar_test: ok")
