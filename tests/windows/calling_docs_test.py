#!/usr/bin/env python3
"""The examples of docs/calling.md, taken from the file as it stands, built and run under Wine.

The first C block (linked with an import library) is built with mingw as C and as C++ against
lib/libDravik.dll.a, and for the MSVC ABI (clang, lld-link) as C and as C++ against
lib/Dravik.lib; the second (loading at run time) with mingw as C and as C++. The NSIS lines go
verbatim into a silent installer built by makensis; after each line that leaves a result in $0
the installer writes the export's name, $0 and (where the line fills it) $1, as the C programs
print them. Every program runs on one private prefix whose disk 0 is a disk image with a third
partition (scripts/wine-disk0), and all must print the same lines. The Inno Setup block is not
run: Inno Setup is not packaged here.

  calling_docs_test.py SOURCE_DIR BUILD_DIR MINGW_CC MINGW_CXX
Exit 77 (skipped) when makensis or sfdisk is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def blocks(markdown, language):
    return re.findall(r"^```" + language + r"\n(.*?)^```$", markdown, re.S | re.M)


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise SystemExit(f"FAIL: {' '.join(command)} exited {result.returncode}\n"
                         f"{result.stdout}{result.stderr}")
    return result.stdout


def installer_script(lines):
    """The documented NSIS lines inside a silent installer that records each result."""
    out = ['Unicode true', 'SilentInstall silent', 'RequestExecutionLevel user',
           'OutFile "calling.exe"', 'Section', 'FileOpen $R9 "$EXEDIR\\results.txt" w']
    looked_up = {}  # register -> export found by GetProcAddress
    pending = None
    for line in lines:
        out.append(line)
        name = None
        if m := re.search(r"Dravik::(\w+)\(", line):
            name = m.group(1)
        elif m := re.search(r'GetProcAddress\(.*m "([^"]+)"\) p \.r(\d)', line):
            pending = (m.group(2), m.group(1))
        elif m := re.search(r"'::\$(\d)\(", line):
            if pending and pending[0] == m.group(1):
                looked_up[m.group(1)] = pending[1]
            name = looked_up.get(m.group(1))
        if name and ".r0" in line:
            shown = re.sub(r"^\?(\w+)@@.*$", r"\1", name)  # the decorated name's function
            out.append(f'FileWrite $R9 "{shown} $0{" $1" if ".r1" in line else ""}$\\n"')
    out += ['FileClose $R9', 'SectionEnd']
    return "\n".join(out) + "\n"


def main():
    source, build, cc, cxx = sys.argv[1:5]
    for tool in ("makensis", "sfdisk"):
        if shutil.which(tool, path=os.environ["PATH"] + ":/usr/sbin:/sbin") is None:
            print(f"skipped: {tool} is not installed (scripts/setup-deps installs it)")
            return SKIP
    markdown = open(os.path.join(source, "docs", "calling.md"), encoding="utf-8").read()
    c_blocks = blocks(markdown, "c")
    nsis_blocks = blocks(markdown, "nsis")
    if len(c_blocks) != 2 or len(nsis_blocks) != 1 or len(blocks(markdown, "pascal")) != 1:
        raise SystemExit("FAIL: docs/calling.md should hold two C blocks, one NSIS block and the "
                         f"Inno Setup block; found {len(c_blocks)}, {len(nsis_blocks)} and "
                         f"{len(blocks(markdown, 'pascal'))}")
    print("Inno Setup block: not run (Inno Setup is not packaged here)")

    # The imports the page lists are those of the built modules.
    listed = re.search(r"imports only Windows system\s+DLLs: ([A-Z0-9,\s]+?(?:and\s+[A-Z0-9]+)?) \(",
                       markdown)
    if listed is None:
        raise SystemExit("FAIL: docs/calling.md no longer lists the DLL's imports")
    listed = sorted(re.split(r",\s*|\s+and\s+", listed.group(1).replace("\n", " ").strip()))
    for module in ("Dravik.dll", "dravik.exe"):
        dump = run(["i686-w64-mingw32-objdump", "-p", os.path.join(build, "bin", module)])
        imports = sorted(n.upper().removesuffix(".DLL")
                         for n in re.findall(r"^\tDLL Name: (\S+)$", dump, re.M))
        if imports != listed:
            raise SystemExit(f"FAIL: {module} imports {imports}; docs/calling.md lists {listed}")
    print("imports as listed:", ", ".join(listed))

    work = tempfile.mkdtemp(prefix="calling-docs.", dir=build)
    prefix = os.path.join(build, "wineprefix-disk0")
    env = dict(os.environ, DRAVIK_WINEPREFIX=prefix,
               PATH=os.environ["PATH"] + ":/usr/sbin:/sbin")
    wine_run = os.path.join(source, "scripts", "wine-run")
    try:
        shutil.copy(os.path.join(build, "bin", "Dravik.dll"), work)
        include = os.path.join(source, "include")
        lib = os.path.join(build, "lib")
        programs = []

        # Sources, as the docs give them.
        for i, text in enumerate(c_blocks, 1):
            with open(os.path.join(work, f"example{i}.c"), "w") as f:
                f.write(text)
        for lang, compiler in (("c", cc), ("c++", cxx)):
            tag = lang.replace("+", "x")
            for i in (1, 2):
                exe = os.path.join(work, f"example{i}_mingw_{tag}.exe")
                # -static: the C++ runtime inside the program, as Dravik.dll carries its own.
                command = [compiler, "-x", lang, "-Wall", "-Wextra", "-Werror", "-static", "-o",
                           exe, os.path.join(work, f"example{i}.c"), "-I", include]
                if i == 1:
                    command += ["-L", lib, "-lDravik"]
                run(command)
                programs.append(exe)

        # The page's mingw command lines, as written, each in a folder laid out as the installed
        # prefix (include/, lib/, bin/Dravik.dll) with setup.c; the program they make is run
        # from where the command puts it.
        commands = re.findall(r"`(i686-w64-mingw32-g(?:cc|\+\+) [^`]*)`", markdown)
        if len(commands) != 2:
            raise SystemExit(f"FAIL: docs/calling.md should give a mingw C and C++ command line; "
                             f"found {commands}")
        for i, command in enumerate(commands, 1):
            folder = os.path.join(work, f"prefix{i}")
            os.mkdir(folder)
            os.symlink(include, os.path.join(folder, "include"))
            os.symlink(lib, os.path.join(folder, "lib"))
            shutil.copy(os.path.join(work, "example1.c"), os.path.join(folder, "setup.c"))
            os.mkdir(os.path.join(folder, "bin"))
            shutil.copy(os.path.join(work, "Dravik.dll"), os.path.join(folder, "bin"))
            run(command.split(), cwd=folder)
            output = re.search(r"-o (\S+)", command)
            programs.append(os.path.join(folder, output.group(1) if output else "a.exe"))

        # The MSVC ABI: no Windows SDK here, so its C runtime is stood in for by a stdio.h of
        # our own that declares printf, an import library for msvcrt.dll (printf, exit and the
        # memset the compiler calls for zeroed arrays) and an entry point
        # that calls main and exit.
        shim = os.path.join(work, "msvc-include")
        os.mkdir(shim)
        with open(os.path.join(shim, "stdio.h"), "w") as f:
            f.write("#pragma once\n#ifdef __cplusplus\nextern \"C\"\n#endif\n"
                    "int __cdecl printf(const char *format, ...);\n")
        with open(os.path.join(work, "msvcrt.def"), "w") as f:
            f.write("LIBRARY msvcrt.dll\nEXPORTS\n  printf\n  exit\n  memset\n")
        run(["llvm-dlltool", "-m", "i386", "-D", "msvcrt.dll", "-d",
             os.path.join(work, "msvcrt.def"), "-l", os.path.join(work, "msvcrt.lib")])
        with open(os.path.join(work, "start.c"), "w") as f:
            f.write("int main(void);\n__declspec(dllimport) void __cdecl exit(int status);\n"
                    "void __cdecl Start(void) { exit(main()); }\n")
        msvc = ["clang", "--target=i686-pc-windows-msvc", "-O2", "-Wall", "-Werror"]
        run(msvc + ["-c", "-o", os.path.join(work, "start.obj"), os.path.join(work, "start.c")])
        for lang in ("c", "c++"):
            tag = lang.replace("+", "x")
            obj = os.path.join(work, f"example1_msvc_{tag}.obj")
            exe = os.path.join(work, f"example1_msvc_{tag}.exe")
            run(msvc + ["-x", lang, "-c", "-o", obj, "-I", shim, "-I", include,
                        "-isystem", "/usr/i686-w64-mingw32/include",
                        os.path.join(work, "example1.c")])
            run(["lld-link", "/nologo", "/nodefaultlib", "/subsystem:console", "/entry:Start",
                 f"/out:{exe}", obj, os.path.join(work, "start.obj"),
                 os.path.join(lib, "Dravik.lib"), os.path.join(work, "msvcrt.lib")])
            programs.append(exe)

        nsi = os.path.join(work, "calling.nsi")
        with open(nsi, "w") as f:
            f.write(installer_script(nsis_blocks[0].splitlines()))
        run(["makensis", "-V2", nsi], cwd=work)

        # The machine: disk 0 an image with a third partition, an OEM file with a brand.
        image = os.path.join(work, "disk.img")
        with open(image, "wb") as f:
            f.truncate(8 << 20)
        subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", image], check=True,
                       input="label: dos\nstart=2048, size=2048, type=7, bootable\n"
                             "start=4096, size=2048, type=7\nstart=6144, size=4096, type=7\n",
                       text=True, env=env, capture_output=True)
        # The third partition starts with a boot sector's signature: SetBootPartition refuses
        # a partition whose first sector is no boot sector.
        with open(image, "r+b") as f:
            f.seek(6144 * 512 + 510)
            f.write(b"\x55\xaa")
        run([os.path.join(source, "scripts", "wine-disk0"), prefix, image], env=env)
        oem = os.path.join(prefix, "drive_c", "ZN", "Bin")
        os.makedirs(oem, exist_ok=True)
        with open(os.path.join(oem, "quarel.ini"), "w", newline="\r\n") as f:
            f.write("[BIOS Strings]\nBrandName=Docs Brand\n")

        outputs = {}
        for exe in programs:
            outputs[os.path.basename(exe)] = run([wine_run, exe], env=env)
        run([wine_run, os.path.join(work, "calling.exe")], env=env)
        with open(os.path.join(work, "results.txt"), encoding="latin-1") as f:
            outputs["calling.exe (NSIS)"] = f.read()
        outputs = {k: v.replace("\r", "") for k, v in outputs.items()}

        reference_name = os.path.basename(programs[0])
        reference = outputs[reference_name]
        expected_names = ["GetBrandName", "GetCountryAbbrName", "SetBootPartition",
                          "GetCPCVersionFromBios"]
        names = [line.split(" ")[0] for line in reference.splitlines()]
        failures = []
        if names != expected_names:
            failures.append(f"{reference_name} printed {names}, not {expected_names}")
        if "GetBrandName 0 Docs Brand\n" not in reference or "SetBootPartition 1\n" not in reference:
            failures.append(f"{reference_name} did not answer from the OEM file and the image:\n"
                            f"{reference}")
        for name, text in outputs.items():
            if text != reference:
                failures.append(f"{name} printed\n{text}where {reference_name} printed\n{reference}")
        if failures:
            print("FAIL: " + "\n".join(failures))
            return 1
        print(f"all {len(outputs)} examples printed:\n{reference}", end="")
        return 0
    finally:
        subprocess.run([wine_run, "--kill", build], env=env)
        subprocess.run([os.path.join(source, "scripts", "wine-disk0"), "--unmap", prefix])
        shutil.rmtree(os.path.join(prefix, "drive_c", "ZN"), ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
