#!/usr/bin/env python3
"""The Windows-ring table of docs/architecture.md names exactly the tests of this build tree.

    ring_table_test.py SOURCE_DIR CTEST BUILD_DIR

Reads the first column of the table under "## The Windows ring" and the test names that
`ctest -N` lists for BUILD_DIR; prints each name that is on one side only and exits 1 then.
"""
import re
import subprocess
import sys

source, ctest, build = sys.argv[1:4]
doc = open(f"{source}/docs/architecture.md", encoding="utf-8").read()
section = doc.split("\n## The Windows ring\n", 1)
if len(section) != 2:
    sys.exit("FAIL: docs/architecture.md has no '## The Windows ring' section")
table = re.search(r"^\| CTest test \|.*?\n((?:\|.*\n)+)", section[1], re.M)
if table is None:
    sys.exit("FAIL: no '| CTest test |' table under '## The Windows ring'")
documented = set(re.findall(r"^\| `([^`]+)` \|", table.group(1), re.M))

listing = subprocess.run([ctest, "-N"], cwd=build, capture_output=True, text=True, check=True).stdout
registered = set(re.findall(r"^\s*Test\s+#\d+: (\S+)$", listing, re.M))
if not registered:
    sys.exit("FAIL: ctest -N listed no tests:\n" + listing)

failed = False
for name in sorted(registered - documented):
    print(f"FAIL: {name} is a test of the Windows ring but not in docs/architecture.md's table")
    failed = True
for name in sorted(documented - registered):
    print(f"FAIL: docs/architecture.md's table names {name}, which is no test of the Windows ring")
    failed = True
print(f"{len(documented)} documented, {len(registered)} registered")
sys.exit(1 if failed else 0)
