#!/usr/bin/env python3
"""A captured disk 0 checked through qemu-img, which reads it as "vpc": converted to a raw image,
it is the original's size, byte-equal to the original at every range capture.json lists and zero
everywhere else.

    vhd_compare.py VHD ORIGINAL CAPTURE_JSON
"""
import json
import os
import subprocess
import sys
import tempfile

vhd, original, manifest = sys.argv[1:4]
info = json.loads(subprocess.run(["qemu-img", "info", "--output=json", vhd], check=True,
                                 capture_output=True, text=True).stdout)
assert info["format"] == "vpc", info["format"]
size = os.path.getsize(original)
assert info["virtual-size"] == size, (info["virtual-size"], size)
ranges = [(r["offset"], r["bytes"]) for s in json.load(open(manifest))["steps"]
          if s["step"] == "disk0_image" for r in s["ranges"]]
assert ranges, "capture.json lists no range"
with tempfile.TemporaryDirectory() as tmp:
    raw = os.path.join(tmp, "raw")
    subprocess.run(["qemu-img", "convert", "-f", "vpc", "-O", "raw", vhd, raw], check=True)
    assert os.path.getsize(raw) == size, (os.path.getsize(raw), size)
    with open(raw, "rb", buffering=0) as r, open(original, "rb", buffering=0) as o:
        at = 0
        for offset, count in sorted(ranges) + [(size, 0)]:
            # Between ranges: zeros, read in pieces (the disk may be large and sparse), holes skipped.
            while at < offset:
                try:
                    data_at = os.lseek(r.fileno(), at, os.SEEK_DATA)
                except OSError:
                    data_at = offset
                if data_at >= offset:
                    break
                r.seek(data_at)
                piece = r.read(min(1 << 20, offset - data_at))
                assert not any(piece), "a byte outside the captured ranges near %d is not zero" % data_at
                at = data_at + len(piece)
            r.seek(offset)
            o.seek(offset)
            assert r.read(count) == o.read(count), "the range at %d differs" % offset
            at = offset + count
print("ok: %s reads as the original at %d range(s), zero elsewhere" % (vhd, len(ranges)))
