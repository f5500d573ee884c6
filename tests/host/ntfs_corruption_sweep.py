#!/usr/bin/env python3
"""One-byte corruptions of an mkntfs volume against `dravik read-ntfs`: whatever it prints with
exit 0 must be the settings file as written, or what ntfscat reads (without a complaint) from
the same damaged volume. Anything else is another file's bytes passed off as the answer.

Damaged: the boot sector, record 0 ($MFT), record 5 (the root), the settings file's record, the
root's first INDX block and the one the descent to the settings file's name ends in (and that
name's entry header), record 10 ($UpCase) and the first sector of its table, each byte set to a
few values. The reduced set (CI) takes every 11th offset (every 17th to 31st in the descent's
own structures, every one in the entry header) and two values (five in the entry header);
--full takes every offset and five values.

    ntfs_corruption_sweep.py DRAVIK [--full]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

DRAVIK = sys.argv[1]
FULL = "--full" in sys.argv[2:]
SETTINGS = b"[XPE]\r\nPartition=2\r\nImage=xpe.wim\r\n" * 200  # non-resident: 7 200 bytes
START = 2048  # the partition's first sector on the disk


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20, **kw)


def inode(volume, name):
    for line in run(["ntfsls", "-i", volume]).stdout.decode().splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[1] == name:
            return int(parts[0])
    raise SystemExit("no inode for " + name)


def fixed(image, at, size):
    """A FILE record or INDX block with its update sequence undone (a name may cross a sector's
    last two bytes)."""
    copy = bytearray(image[at:at + size])
    usa, count = struct.unpack_from("<HH", copy, 4)
    for k in range(1, count):
        copy[512 * k - 2:512 * k] = copy[usa + 2 * k:usa + 2 * k + 2]
    return bytes(copy)


def main():
    work = tempfile.mkdtemp(prefix="dravik-sweep-")
    try:
        volume = os.path.join(work, "volume.img")
        with open(volume, "wb") as f:
            f.truncate(4 << 20)
        run(["mkntfs", "-F", "-Q", "-q", "-s", "512", "-c", "4096", volume], check=True)
        source = os.path.join(work, "src")
        for i in range(120):  # enough names for INDX blocks
            with open(source, "wb") as f:
                f.write(b"x" * (i % 5) * 700)
            run(["ntfscp", "-q", volume, source, "file%03d.bin" % i], check=True)
        with open(source, "wb") as f:
            f.write(SETTINGS)
        run(["ntfscp", "-q", volume, source, "znkxd.ini"], check=True)
        with open(volume, "rb") as f:
            image = bytearray(f.read())
        cluster = image[0x0D] * 512
        mft = struct.unpack_from("<Q", image, 0x30)[0] * cluster
        record = lambda n: mft + 1024 * n
        indx = image.find(b"INDX")
        regions = [("boot sector", 0, 512, 11), ("record 0", record(0), 1024, 11),
                   ("record 5", record(5), 1024, 11),
                   ("file record", record(inode(volume, "znkxd.ini")), 1024, 11)]
        if indx > 0:
            regions.append(("INDX block", indx, 4096, 11))
        # The block that holds the name's entry (the end of the descent), record 10 and the
        # $UpCase table (its units up to 0xFF: an ASCII root's whole collation).
        block = next((b for b in range(0, len(image), 4096)
                      if image[b:b + 4] == b"INDX" and "znkxd.ini".encode("utf-16-le") in fixed(image, b, 4096)),
                     -1)
        assert block > 0, "no INDX block holds the name"
        if block != indx:
            regions.append(("the name's INDX block", block, 4096, 17))
        # Its entry's header (record number, lengths, flags): every byte and value, even reduced.
        entry = fixed(image, block, 4096).find("znkxd.ini".encode("utf-16-le")) - 0x52
        regions.append(("the name's index entry", block + entry, 0x10, 0))
        units = b"".join(struct.pack("<H", u) for u in range(ord("a"))) + b"A\0"
        upcase = image.find(units)
        assert upcase > 0 and upcase % cluster == 0, "no $UpCase table"
        regions += [("record 10", record(10), 1024, 23), ("$UpCase", upcase, 512, 31)]
        disk = os.path.join(work, "disk.img")
        sectors = len(image) // 512
        with open(disk, "wb") as f:
            f.truncate((START + sectors) * 512)
        subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", disk], check=True,
                       input=("label: dos\nstart=%d, size=%d, type=7\n" % (START, sectors)).encode(),
                       stdout=subprocess.DEVNULL)
        with open(disk, "rb") as f:
            table = f.read(512)
        damaged = os.path.join(work, "damaged.img")
        every = [0x00, 0xFF, 0x01, 0x80, 0x7F]
        tried = wrong = 0
        print("damaged: " + ", ".join("%s at %d" % (name, at) for name, at, _, _ in regions))
        for name, at, size, step in regions:
            # A step of 0: every offset with every value, even in the reduced set.
            values = every if FULL or step == 0 else [0x00, 0xFF]
            for offset in range(0, size, 1 if FULL or step == 0 else step):
                for value in values:
                    if image[at + offset] == value:
                        continue
                    copy = bytearray(image)
                    copy[at + offset] = value
                    with open(damaged, "wb") as f:
                        f.write(copy)
                    with open(disk, "r+b") as f:
                        f.write(table)
                        f.seek(START * 512)
                        f.write(copy)
                    tried += 1
                    ours = run([DRAVIK, "read-ntfs", "--image", disk, "0", "znkxd.ini"])
                    if ours.returncode != 0:
                        continue
                    if ours.stdout == SETTINGS:
                        continue
                    theirs = run(["ntfscat", damaged, "znkxd.ini"])
                    if theirs.returncode == 0 and not theirs.stderr and theirs.stdout == ours.stdout:
                        continue
                    wrong += 1
                    print("WRONG BYTES: %s offset %d = 0x%02x: %d bytes" % (name, offset, value, len(ours.stdout)))
        print("%d corruptions, %d with wrong bytes and exit 0" % (tried, wrong))
        return 1 if wrong else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
