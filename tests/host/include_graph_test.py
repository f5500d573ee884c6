#!/usr/bin/env python3
"""The folders of src/ include each other as src/CMakeLists.txt links them; the headers each
file of src/ and tools/ may include are on a list.

    include_graph_test.py ROOT        checks ROOT/src and ROOT/tools against ROOT/src/CMakeLists.txt
    include_graph_test.py --self-test checks the checker on small made-up trees

Fails (exit 1, one line per finding) on
  - a circle between folders (a folder that reaches itself through #include "..." lines),
  - a platform adapter (src/platform/<name>/...) that includes anything but the ports
    (src/platform), the leaves (bytes, unicode) and its own adapter's folders,
  - a folder that includes one its CMake target does not link, directly or through the targets
    it links (the folders declared with dravik_folder()),
  - a header in <...> that is not on the file's list (denied by default): the core (every folder
    of src/ but the adapters) has the standard headers of CORE_STANDARD and its folder's line in
    FOLDER_STANDARD, so no <fstream>, <filesystem>, <cstdlib> or <thread>; the command's shared
    files (tools/cli, tools/docgen) the standard headers of TOOLS_STANDARD; system headers
    (<windows.h>, <unistd.h>, anything outside the C++ library) only in the adapters, in the
    command's per-platform files (tools/cli/Unix/, tools/cli/Windows/, loader_posix.cpp,
    loader_win32.cpp) and in the stand-ins and probes, which are programs of one platform,
  - a program started or a variable read by the C library in the core (std::system, popen),
  - an environment variable read in src/ outside platform/host/environment.cpp, the one place
    the host build reads them (the Windows adapter reads PATH as the loader does), or in the
    command's shared files,
  - an adapter's header (platform/host/..., platform/win32/...) in the command's shared files,
  - a folder of src/ that includes one of the command's folders (COMMAND_FOLDERS: capture/, which
    runs over the ports like the core but only for `dravik capture`, never in the shipped library).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
ENVIRONMENT = 'platform/host/environment.cpp'
WIN32_ADAPTER = 'platform/win32'
GETENV = re.compile(r'\b(?:secure_getenv|getenv|_wgetenv|GetEnvironmentVariable[AW]?)\s*\(')
START = re.compile(r'(?<![\w.>])(?:std::|::)?(?:system|popen|_wsystem)\s*\(')
# Every header of the C++ library (C++20), the C compatibility headers among them.
STANDARD_LIBRARY = set('''
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
    chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
    coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
    cwctype deque exception execution filesystem format forward_list fstream functional future
    initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
    memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio
    regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
    stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
    type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
    version'''.split())
# What the core computes with: no files, no processes, no threads, no clocks, no environment.
CORE_STANDARD = set('''
    algorithm array bit cstddef cstdint cstdio cstring exception functional initializer_list
    iterator limits map memory new optional set span stdexcept string string_view type_traits
    unordered_map utility variant vector'''.split())
# A folder's own additions to CORE_STANDARD, each with its reason.
FOLDER_STANDARD = {
    'platform/host/sim': {'mutex'},  # the registry file's index is built once, on first use
}
# The command's shared files also write files (capture), read the clock (its manifest) and draw
# random numbers (a captured disk's unique id).
TOOLS_STANDARD = CORE_STANDARD | set('''
    cctype cerrno chrono cstdlib ctime filesystem fstream random sstream system_error'''.split())
# Files of one platform, which may include its system headers.
PLATFORM_FILES = ('tools/cli/Unix/', 'tools/cli/Windows/', 'tools/cli/loader_posix.cpp',
                  'tools/cli/loader_win32.cpp', 'tools/stand-ins/', 'tools/nations/',
                  'tools/code-pages/')
ADAPTER_INCLUDE = re.compile(r'^platform/(?:host|win32)/')
FOLDER_CALL = re.compile(r'dravik_folder\(([^)]*)\)', re.S)
LEAVES = {'bytes', 'unicode'}
# Folders of src/ that only the command (tools/) and the tests use.
COMMAND_FOLDERS = {'capture'}
PORTS = 'platform'
PURE = 'platform/host/sim'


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


def is_adapter(folder):
    parts = folder.split('/')
    return parts[0] == PORTS and len(parts) > 1 and not (folder + '/').startswith(PURE + '/')


def allowed_headers(path):
    """The standard headers `path` may include; None where any header, system ones too, may be."""
    here = folder_of(path)
    if path.startswith('tools/'):
        return None if path.startswith(PLATFORM_FILES) else TOOLS_STANDARD
    if is_adapter(here):
        return None
    return CORE_STANDARD | FOLDER_STANDARD.get(here, set())


def file_findings(path, text):
    """The findings of one file by itself: its <...> headers and the calls it may not make."""
    findings = []
    here = folder_of(path)
    allowed = allowed_headers(path)
    tool = path.startswith('tools/')
    for inc in SYSTEM_INCLUDE.findall(text):
        if allowed is None or inc in allowed:
            continue
        kind = 'standard' if inc in STANDARD_LIBRARY else 'system'
        findings.append(f'{kind} header <{inc}> in {here} ({path})')
    if not tool and not is_adapter(here) and START.search(text):
        findings.append(f'program started in {path}: the processes port starts programs')
    # The Windows adapter reads PATH as the system's loader searches it (the System port).
    reads_here = allowed is None if tool else path == ENVIRONMENT or here == WIN32_ADAPTER
    if GETENV.search(text) and not reads_here:
        findings.append(f'environment read in {path}, not in {ENVIRONMENT}')
    if tool and allowed is not None:
        for inc in INCLUDE.findall(text):
            if ADAPTER_INCLUDE.match(inc):
                findings.append(f'platform header "{inc}" in the shared file {path}')
    return findings


def check(files, cmake_text):
    """files: path under src/ (tools' files under tools/) -> text. Returns the findings, sorted."""
    known = {folder_of(p) for p in files if not p.startswith('tools/')}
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
        if b in COMMAND_FOLDERS and not a.startswith('tools/'):
            findings.append(f'command\'s folder {b} included by {a}, which the shipped library holds ({where})')
    for path, text in sorted(files.items()):
        findings += file_findings(path, text)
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
    tools = os.path.join(root, 'tools')
    for dirpath, _, names in os.walk(tools):
        for n in names:
            if n.endswith(('.h', '.cpp', '.c', '.inc')):
                full = os.path.join(dirpath, n)
                with open(full, encoding='utf-8', errors='replace') as f:
                    files[os.path.relpath(full, root).replace(os.sep, '/')] = f.read()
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
        'platform/win32/system.cpp': '#include <windows.h>\nGetEnvironmentVariableW(L"PATH", 0, 0);',
        'tools/cli/main.cpp': '#include <fstream>\n#include "exports/export_table.h"\n'
                              '#include "Unix/main.inc"',
        'tools/cli/capture.cpp': '#include "capture/capture.h"',
        'capture/capture.h': '#include "disk/disk.h"',
        'tools/cli/Unix/main.inc': '#include <unistd.h>\n#include "platform/host/machine.h"\n'
                                   'const char* m = std::getenv("DRAVIK_MACHINE");',
        'tools/stand-ins/letrim.cpp': '#include <windows.h>\nint r = std::system("x");',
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
        ('file access in the pure layer', {'platform/host/sim/x.cpp': '#include <fstream>'},
         {'standard'}),
        ('a variable read outside the environment reader',
         {'platform/host/wmi.cpp': 'auto v = std::getenv("DRAVIK_WMI_FAIL");'}, {'environment'}),
        ('the escape of a subsystem round the ports',
         {'disk/escape.cpp': '#include <fstream>\n#include <filesystem>\n#include <cstdlib>\n'
                             'int a = std::system("x");\nconst char* b = secure_getenv("HOME");'},
         {'standard', 'program', 'environment'}),
        ('a standard header off the core\'s list, no dot in its name',
         {'ntfs/x.cpp': '#include <thread>'}, {'standard'}),
        ('a system header without a dot', {'smbios/x.cpp': '#include <gtest>'}, {'system'}),
        ('popen in the pure layer', {'platform/host/sim/x.cpp': 'FILE* f = popen("ls", "r");'},
         {'program'}),
        ('a system header in a shared file of the command',
         {'tools/cli/main.cpp': '#include <unistd.h>\n#include <cstdio>'}, {'system'}),
        ('an adapter header in a shared file of the command',
         {'tools/cli/inspect.cpp': '#include "platform/host/machine.h"'}, {'platform'}),
        ('a variable read in a shared file of the command',
         {'tools/cli/capture.cpp': 'const char* m = std::getenv("DRAVIK_MACHINE");'},
         {'environment'}),
        ('the command\'s capture in a subsystem', {'exports/x.cpp': '#include "capture/capture.h"'},
         {'command\'s'}),
    ]
    failed = 0
    for name, extra, expected in cases:
        got = check({**clean, **extra}, cmake)
        kinds = {'unlinked' if 'does not link' in f else f.split()[0] for f in got}
        print(f'self-test "{name}": caught by {sorted(kinds) or "nothing"}')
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
