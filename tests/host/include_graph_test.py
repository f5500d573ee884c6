#!/usr/bin/env python3
"""The folders of src/ include each other as src/CMakeLists.txt links them.

    include_graph_test.py ROOT        checks ROOT/src against ROOT/src/CMakeLists.txt
    include_graph_test.py --self-test checks the checker on small made-up trees

Fails (exit 1, one line per finding) on
  - a circle between folders (a folder that reaches itself through #include "..." lines),
  - a platform adapter (src/platform/<name>/...) that includes anything but the ports
    (src/platform), the leaves (bytes, unicode) and its own adapter's folders,
  - a folder that includes one its CMake target does not link, directly or through the targets
    it links (the folders declared with dravik_folder()),
  - a system header (<windows.h>, <unistd.h>, <sys/...>: a name with a dot or a slash) outside
    the adapters, or file access (<fstream>, <filesystem>) in the simulation's pure
    layer (platform/host/sim),
  - an environment variable read outside platform/host/environment.cpp, the one place the host
    build reads them.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
PURE = 'platform/host/sim'
FILE_ACCESS = {'fstream', 'filesystem'}
ENVIRONMENT = 'platform/host/environment.cpp'
GETENV = re.compile(r'\bgetenv\s*\(')
FOLDER_CALL = re.compile(r'dravik_folder\(([^)]*)\)', re.S)
LEAVES = {'bytes', 'unicode'}
PORTS = 'platform'


def folder_of(path):
    return os.path.dirname(path) or '.'


def declared_graph(cmake_text):
    """folder -> set of folders its target links, from the dravik_folder() calls."""
    targets, links = {}, {}
    for call in FOLDER_CALL.findall(re.sub(r'#[^\n]*', '', cmake_text)):
        words = call.split()
        folder, rest = words[0], words[1:]
        name, depends, key = None, [], None
        for w in rest:
            if w in ('NAME', 'DEPENDS', 'EXCLUDE', 'HEADERS'):
                key = w
            elif key == 'NAME':
                name = w
            elif key == 'DEPENDS':
                depends.append(w)
        targets['dravik_' + (name or folder.replace('/', '_'))] = folder
        links[folder] = depends
    return {f: {targets[d] for d in deps if d in targets} for f, deps in links.items()}


def reachable(graph, start):
    seen, todo = set(), [start]
    while todo:
        for nxt in graph.get(todo.pop(), ()):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


def check(files, cmake_text):
    """files: path under src/ -> text. Returns the findings, sorted."""
    known = {folder_of(p) for p in files}
    edges = {}  # (from, to) -> first "file: include" that makes it
    for path, text in sorted(files.items()):
        here = folder_of(path)
        for inc in INCLUDE.findall(text):
            there = folder_of(inc)
            if there == here or there not in known:
                continue  # the folder's own headers, the public header, tools' own
            edges.setdefault((here, there), f'{path}: #include "{inc}"')
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)

    findings = []
    for (a, b), where in edges.items():
        if a in reachable(graph, b):
            findings.append(f'circle {a} -> {b} -> ... -> {a} ({where})')
        parts = a.split('/')
        if parts[0] == PORTS and len(parts) > 1:
            adapter = '/'.join(parts[:2])
            own = b == adapter or b.startswith(adapter + '/')
            # The pure layer below an adapter (sim/) reaches nothing of the adapter above it.
            if not (b == PORTS or b in LEAVES or (own and not a.startswith(b + '/'))):
                findings.append(f'adapter {a} includes {b} ({where})')
    for path, text in sorted(files.items()):
        here = folder_of(path)
        parts = here.split('/')
        adapter = parts[0] == PORTS and len(parts) > 1 and not (here + '/').startswith(PURE + '/')
        for inc in SYSTEM_INCLUDE.findall(text):
            if adapter:
                continue
            if '.' in inc or '/' in inc or ((here + '/').startswith(PURE + '/') and inc in FILE_ACCESS):
                findings.append(f'system header <{inc}> in {here} ({path})')
        if path != ENVIRONMENT and GETENV.search(text):
            findings.append(f'environment read in {path}, not in {ENVIRONMENT}')
    declared = declared_graph(cmake_text)
    for (a, b), where in edges.items():
        if a in declared and b not in reachable(declared, a):
            findings.append(f'{a} includes {b}, which its target does not link ({where})')
    return sorted(findings)


def read_tree(root):
    files = {}
    src = os.path.join(root, 'src')
    for dirpath, _, names in os.walk(src):
        for n in names:
            if n.endswith(('.h', '.cpp')):
                full = os.path.join(dirpath, n)
                with open(full, encoding='utf-8', errors='replace') as f:
                    files[os.path.relpath(full, src).replace(os.sep, '/')] = f.read()
    with open(os.path.join(src, 'CMakeLists.txt'), encoding='utf-8') as f:
        return files, f.read()


def self_test():
    cmake = '''dravik_folder(bytes HEADERS)
dravik_folder(platform HEADERS NAME ports DEPENDS dravik_bytes)
dravik_folder(base DEPENDS dravik_ports)   # a comment (with parentheses)
dravik_folder(disk DEPENDS dravik_base dravik_bytes)
dravik_folder(smbios DEPENDS dravik_base)
dravik_folder(dmi DEPENDS dravik_smbios)
dravik_folder(platform/host/sim NAME host_sim DEPENDS dravik_ports)
dravik_folder(platform/host NAME host_platform DEPENDS dravik_ports dravik_host_sim)
'''
    clean = {
        'bytes/le.h': '',
        'platform/ports.h': '#include "bytes/le.h"',
        'base/library.h': '#include "platform/ports.h"',
        'disk/disk.h': '#include "base/library.h"\n#include "bytes/le.h"\n#include "disk/other.h"',
        'smbios/table.h': '#include "base/library.h"',
        'dmi/options.cpp': '#include "smbios/table.h"\n#include "base/library.h"\n#include <vector>',
        'platform/host/sim/parse.h': '#include "platform/ports.h"\n#include "bytes/le.h"',
        'platform/host/devices.cpp': '#include <unistd.h>\n#include "platform/host/sim/parse.h"\n'
                                     '#include "dravik/dravik.h"',
        'platform/host/environment.cpp': 'const char* v = std::getenv(name);',
    }
    # The kinds of finding each change to the clean tree must give.
    cases = [
        ('clean tree', {}, set()),
        ('circle between two folders', {'smbios/x.cpp': '#include "dmi/options.h"',
                                        'dmi/options.h': ''}, {'circle', 'unlinked'}),
        ('circle through three folders', {'bytes/x.h': '#include "disk/disk.h"'},
         {'circle', 'unlinked'}),
        ('adapter includes a subsystem', {'platform/host/system.cpp': '#include "disk/disk.h"'},
         {'adapter', 'unlinked'}),
        ('pure layer includes its adapter', {'platform/host/sim/x.cpp': '#include "platform/host/machine.h"',
                                             'platform/host/machine.h': ''},
         {'adapter', 'circle', 'unlinked'}),
        ('include the target does not link', {'disk/x.cpp': '#include "smbios/table.h"'}, {'unlinked'}),
        ('system header in a subsystem', {'disk/x.cpp': '#include <unistd.h>'}, {'system'}),
        ('file access in the pure layer', {'platform/host/sim/x.cpp': '#include <fstream>'}, {'system'}),
        ('a variable read outside the environment reader',
         {'platform/host/wmi.cpp': 'auto v = std::getenv("DRAVIK_WMI_FAIL");'}, {'environment'}),
    ]
    failed = 0
    for name, extra, expected in cases:
        got = check({**clean, **extra}, cmake)
        kinds = {'unlinked' if 'does not link' in f else f.split()[0] for f in got}
        if kinds != expected:
            failed += 1
            print(f'self-test "{name}": {sorted(kinds)}, expected {sorted(expected)}: {got}')
    print(f'self-test: {len(cases) - failed} of {len(cases)} cases as expected')
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    files, cmake = read_tree(argv[1])
    findings = check(files, cmake)
    for f in findings:
        print(f)
    print(f'{len(files)} files, {len(findings)} findings')
    return 1 if findings else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
