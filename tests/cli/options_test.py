#!/usr/bin/env python3
"""The dravik command's conventions on the demo machine: the machine check, traces only when
asked, --help, help EXPORT, suggestions, --list --json, --json calls and the wait notices.

    options_test.py DRAVIK SOURCE_DIR
"""
import json
import os
import subprocess
import sys
import tempfile

dravik, source = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp()
machine = os.path.join(work, "m")
subprocess.run([os.path.join(source, "tools/demo/make-machine"), machine], check=True)
failures = []


def run(*args, env=None):
    full = dict(os.environ)
    full.pop("DRAVIK_MACHINE", None)
    full.pop("DRAVIK_TRACE", None)
    full.update(env or {})
    p = subprocess.run([dravik, *args], capture_output=True, text=True, env=full)
    return p.returncode, p.stdout, p.stderr


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


# (arguments, environment, exit status, text stderr must start with)
usage_cases = [
    (["--machine", "/nope", "inspect"], {}, 2, "dravik: --machine /nope: No such file or directory"),
    (["--machine", "/etc/passwd", "GetBrandName"], {}, 2, "dravik: --machine /etc/passwd: not a folder"),
    (["--machine=", "GetUUID"], {}, 2, "dravik: --machine : an empty name"),
    (["GetUUID"], {"DRAVIK_MACHINE": "/nope"}, 2, "dravik: DRAVIK_MACHINE=/nope: No such file or directory"),
    (["getuuid"], {}, 2, "dravik: unknown export getuuid; did you mean GetUUID?"),
    (["GetUIID"], {}, 2, "dravik: unknown export GetUIID; did you mean GetUUID?"),
    (["setbootpartiton", "1"], {}, 2, "dravik: unknown export setbootpartiton; did you mean SetBootPartition?"),
    (["Frobnicate"], {}, 2, "dravik: unknown export Frobnicate (see dravik --list)"),
    (["help", "getkxmodel"], {}, 2, "dravik: unknown export getkxmodel; did you mean GetKXModel?"),
    (["--bogus"], {}, 2, "dravik: unknown option --bogus"),
    (["GetUUID", "extra"], {}, 2, "dravik: GetUUID takes 0 argument(s), 1 given"),
    (["CreatePartition", "0", "1", "0", "100", "ZZ"], {}, 2, "dravik: DrvLetter holds at most 1 character(s): ZZ"),
    (["ShowKXDPartitionAndDelHiberFile", "Zé"], {}, 2, "dravik: pDriveLetter holds at most 1 character(s): Zé"),
    # Every form refuses words it does not take, --version and --help as --list does.
    (["--version", "extra"], {}, 2, "dravik: --version takes nothing after it, not extra"),
    (["--help", "extra"], {}, 2, "dravik: --help takes nothing after it, not extra"),
    (["-h", "GetUUID"], {}, 2, "dravik: -h takes nothing after it, not GetUUID"),
    (["--list", "extra"], {}, 2, "dravik: --list takes no command"),
    # A variable naming what is not there is an error that names it, not ignored.
    (["--machine", machine, "GetUUID"], {"DRAVIK_WMI_FAIL": "ExecQuery,Bogus"}, 2,
     "dravik: DRAVIK_WMI_FAIL=ExecQuery,Bogus: no WMI step Bogus (the steps: CoInitialize,"),
    (["--machine", machine, "inspect"], {"DRAVIK_TRACE": "/nonexistent/trace.log"}, 2,
     "dravik: DRAVIK_TRACE=/nonexistent/trace.log: the trace file cannot be written: No such file or directory"),
    (["--machine", machine, "GetUUID"], {"DRAVIK_TRACE": work}, 2,
     f"dravik: DRAVIK_TRACE={work}: the trace file cannot be written: Is a directory"),
]
for args, env, status, err_start in usage_cases:
    rc, out, err = run(*args, env=env)
    check(args, rc == status and err.startswith(err_start) and out == "", (rc, out, err))
# The steps in any case, with blanks; a trace file that does not exist yet in a folder that does.
for env in [{"DRAVIK_WMI_FAIL": " execquery , CoInitialize"}, {"DRAVIK_TRACE": os.path.join(work, "new.log")}]:
    rc, out, err = run("--machine", machine, "GetUUID", env=env)
    check(f"GetUUID with {env}", rc == 0 and out.startswith("result="), (rc, out, err))
# Numbers take a 0x prefix, as --help says.
check("0x documented", "0x prefix" in run("--help")[1], "")
rc, out, err = run("--machine", machine, "--json", "ChangeBootIni", os.path.join(work, "none.ini"), "0x2")
check("0x number", rc == 0 and json.loads(out)["result"] == 0, (rc, out, err))

# capture's words: --help prints its usage, an unknown option and a second folder are usage
# errors; none of them becomes a folder (run where a stray one would show).
stray = os.path.join(work, "stray")
os.mkdir(stray)
for args, status, out_start, err_start in [
        (["capture", "--help"], 0, "usage: dravik [--machine DIR] capture [--keep-paths] OUT", ""),
        (["capture", "-h"], 0, "usage: dravik [--machine DIR] capture [--keep-paths] OUT", ""),
        (["capture", "-x"], 2, "", "dravik: capture: unknown option -x"),
        (["capture", "out", "--bogus"], 2, "", "dravik: capture: unknown option --bogus"),
        (["capture", "one", "two"], 2, "", "dravik: capture takes one folder to write, 2 given"),
        (["capture"], 2, "", "dravik: capture takes one folder to write, 0 given")]:
    p = subprocess.run([dravik, *args], capture_output=True, text=True, cwd=stray,
                       env={k: v for k, v in os.environ.items() if k != "DRAVIK_MACHINE"})
    check(args, p.returncode == status and p.stdout.startswith(out_start) and p.stderr.startswith(err_start),
          (p.returncode, p.stdout, p.stderr))
    check(f"{args}: no folder made", os.listdir(stray) == [], os.listdir(stray))
# A folder whose name starts with '-' follows "--".
p = subprocess.run([dravik, "capture", "--", "-dash"], capture_output=True, text=True, cwd=stray,
                   env={k: v for k, v in os.environ.items() if k != "DRAVIK_MACHINE"})
check("capture -- -dash", p.returncode == 0 and os.path.isfile(os.path.join(stray, "-dash", "capture.json")),
      (p.returncode, p.stderr))

# --help names every option, variable and exit code.
rc, out, _ = run("--help")
for word in ["--machine DIR", "--trace", "--json", "--yes", "--list", "--version", "--help",
             "DRAVIK_MACHINE", "DRAVIK_TRACE", "DRAVIK_TIME_SCALE", "DRAVIK_MODULE_DIR",
             "DRAVIK_WMI_FAIL", "DRAVIK_NOTICES", "exit status", "  0 ", "  1 ", "  2 ", "help [EXPORT]",
             "inspect [--json]", "read-ntfs --image FILE", "capture could not write",
             "exists and is not empty", "without --yes"]:
    check(f"--help names {word}", rc == 0 and word in out, out)

# help EXPORT: parameters with buffer sizes and the results.
rc, out, _ = run("help", "GetUUID")
check("help GetUUID", rc == 0 and "pUUID  wide buffer out, 36 characters" in out
      and "1 with the text; -1 without SMBIOS data" in out, out)
rc2, out2, _ = run("GetUUID", "--help")
check("GetUUID --help is help GetUUID", rc2 == 0 and out2 == out, out2)
rc, out, _ = run("inspect", "--help")
check("inspect --help", rc == 0 and out.startswith("usage: dravik [--machine DIR] inspect [--json]"), out)
rc, out, _ = run("help", "GetUUID", env={"DRAVIK_MACHINE": "/nope"})
check("help needs no machine", rc == 0 and "pUUID" in out, out)
rc, out, _ = run("help", "GetCPCVersionFromBios")
check("help names the decorated symbol", "?GetCPCVersionFromBios@@YAHXZ" in out, out)

# --list --json: every export of the text list, with its parameters.
rc, out, _ = run("--list", "--json")
listed = json.loads(out)
rc, text, _ = run("--list")
check("--list --json holds the --list exports",
      [e["name"] for e in listed] == [line.split("(")[0] for line in text.splitlines()], listed)
uuid = next(e for e in listed if e["name"] == "GetUUID")
check("GetUUID in --list --json", uuid["parameters"] == [
    {"name": "pUUID", "kind": "wide buffer out", "characters": 36, "argument": False}], uuid)

# --json on a call; the demo machine's trace switch is on, yet nothing is traced unless asked.
rc, out, err = run("--machine", machine, "--json", "GetUUID")
check("--json GetUUID", rc == 0 and json.loads(out) == {
    "export": "GetUUID", "result": 1, "out": {"pUUID": "44454c4c-80105100-c0b44880-3233504f"}}
      and err == "", (out, err))
rc, out, err = run("--machine", machine, "GetCountryAbbrName")
check("no trace lines unless asked", out == "result=1\npAbbrName=DEU\n" and err == "", (out, err))
rc, out, err = run("--machine", machine, "--trace", "SetBootPartition", "9")
check("--trace: trace lines on stderr", out == "result=0\n" and "Refused" in err, (out, err))
trace = os.path.join(work, "trace.log")
rc, out, err = run("--machine", machine, "SetBootPartition", "9", env={"DRAVIK_TRACE": trace})
check("DRAVIK_TRACE=FILE: trace lines in the file only",
      err == "" and "Refused" in open(trace).read(), (err,))

# The settling pause is said before it starts (1.05 s at this scale); no Diskpart here.
rc, out, err = run("--machine", machine, "CreatePartition", "0", "7", "0", "16", "Z",
                   env={"DRAVIK_TIME_SCALE": "0.07"})
check("the settling pause is announced",
      rc == 0 and "dravik: pausing 1.1 s for Windows to take in the new partition layout\n" in err,
      (out, err))

# registry.reg problems: on standard error with --trace, as FILE:LINE: what; silent otherwise.
bad = os.path.join(work, "bad")
os.mkdir(bad)
reg = os.path.join(bad, "registry.reg")
with open(reg, "w", newline="") as f:
    f.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n"
            "\"KXModel\"=dword:zz\r\n")
rc, out, err = run("--machine", bad, "--trace", "GetKXModel")
check("--trace names registry problems", f"dravik: {os.path.realpath(reg)}:4: dword: takes 1 to 8 hexadecimal digits\n"
      in err, err)
rc, out, err = run("--machine", bad, "GetKXModel")
check("registry problems silent without --trace", err == "" and out == "result=1\n", (out, err))

# On a terminal the wait shows the seconds that have passed (2.1 s at this scale).
import pty
leader, follower = pty.openpty()
full = dict(os.environ, DRAVIK_TIME_SCALE="0.14")
full.pop("DRAVIK_TRACE", None)
p = subprocess.Popen([dravik, "--machine", machine, "CreatePartition", "0", "7", "0", "16", "Z"],
                     stdout=subprocess.PIPE, stderr=follower, env=full)
p.wait()
os.close(follower)
seen = b""
while True:
    try:
        chunk = os.read(leader, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
os.close(leader)
check("elapsed seconds on a terminal", b"\rdravik: pausing 2.1 s for Windows to take in the new partition layout (1 s)" in seen
      and seen.endswith(b"\n"), seen)

# A DRAVIK_TIME_SCALE that is no factor is said, not taken for 1 in silence.
for scale, said in [("0,01", True), ("-1", True), ("0.5", False)]:
    rc, out, err = run("--machine", machine, "GetUUID", env={"DRAVIK_TIME_SCALE": scale})
    check("DRAVIK_TIME_SCALE=" + scale, rc == 0 and out.startswith("result=1") and
          (f"dravik: DRAVIK_TIME_SCALE={scale} is not a non-negative number" in err) == said, (rc, out, err))

# Standard output on a full disk: the answer is lost, so the command fails and says so.
if os.path.exists("/dev/full"):
    for args in [["inspect", "--json"], ["--list", "--json"], ["GetUUID"], ["--help"]]:
        with open("/dev/full", "w") as full_disk:
            p = subprocess.run([dravik, "--machine", machine, *args], stdout=full_disk, stderr=subprocess.PIPE, text=True)
        check(f"{args} on a full disk", p.returncode == 1 and "dravik: writing standard output failed" in p.stderr,
              (p.returncode, p.stderr))
else:
    print("SKIP full-disk output: no /dev/full")

# DRAVIK_TRACE naming a FIFO: with nobody reading, the pieces go nowhere and nothing waits (as
# on Windows without a debugger listening); with a reader, it gets every line.
fifo = os.path.join(work, "trace.fifo")
os.mkfifo(fifo)
try:
    p = subprocess.run([dravik, "--machine", machine, "GetNPCVersion"], capture_output=True, text=True,
                       env=dict(os.environ, DRAVIK_TRACE=fifo), timeout=20)
    check("a trace FIFO without a reader", p.returncode == 0 and p.stdout.startswith("result="), (p.returncode, p.stdout))
except subprocess.TimeoutExpired:
    check("a trace FIFO without a reader", False, "the command waited for a reader")
# A listener that stays (it holds the FIFO open for writing too, so it never sees an end) hears
# every line; one that goes away after the first piece (cat stops when the first writer closes)
# must not take the program with it (SIGPIPE).
def listen(fifo_path, heard):
    fd = os.open(fifo_path, os.O_RDWR | os.O_NONBLOCK)
    heard["fd"] = fd
    while not heard.get("stop"):
        try:
            chunk = os.read(fd, 65536)
            heard["text"] = heard.get("text", "") + chunk.decode("utf-8", "replace")
        except BlockingIOError:
            time.sleep(0.01)
    os.close(fd)

import threading, time
heard = {}
thread = threading.Thread(target=listen, args=(fifo, heard))
thread.start()
while "fd" not in heard:
    time.sleep(0.01)
try:
    p = subprocess.run([dravik, "--machine", machine, "GetODDConfig"], capture_output=True, text=True,
                       env=dict(os.environ, DRAVIK_TRACE=fifo), timeout=20)
    time.sleep(0.3)
    heard["stop"] = True
    thread.join()
    text = heard.get("text", "")
    check("a trace FIFO with a listener", p.returncode == 0 and "Enter GetBIOSMDIType11()" in text and
          "CheckVersion() SMBios Version" in text, (p.returncode, text))
except subprocess.TimeoutExpired:
    heard["stop"] = True
    thread.join()
    check("a trace FIFO with a listener", False, "the command waited with a listener there")
for attempt in range(5):
    listener = subprocess.Popen(["cat", fifo], stdout=subprocess.DEVNULL)
    time.sleep(0.2)  # the reader opens its end first, as a debugger is there before the program
    try:
        p = subprocess.run([dravik, "--machine", machine, "GetODDConfig"], capture_output=True, text=True,
                           env=dict(os.environ, DRAVIK_TRACE=fifo), timeout=20)
        listener.wait(timeout=20)
        check("a trace listener that goes away", p.returncode == 0 and p.stdout.startswith("result="),
              (attempt, p.returncode, p.stdout))
    except subprocess.TimeoutExpired:
        listener.kill()
        check("a trace listener that goes away", False, "the command waited once the reader had gone")

if failures:
    print("\n".join(map(str, failures)))
    sys.exit(1)
print("options: ok")
