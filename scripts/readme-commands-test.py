#!/usr/bin/env python3
"""Runs the README's command blocks marked for it and checks that each one succeeds.

A block is marked by the line `<!-- readme-test -->` right before its opening fence. Each block
runs as one bash script (`set -euo pipefail`) as a reader would run it from the top of the
source tree after the two commands: in a fresh home of its own (HOME and the XDG folders inside
it, no display), from a folder where `build/dev/bin` is the build tree's bin folder. Where the
system allows it, a block runs in namespaces of its own: a network with only loopback and a
/tmp of its own, so that blocks reach no network and runs side by side do not meet. Whatever a
block started and left running (services started on demand, servers started with `&`) is
ended afterwards: each process whose environment names a folder of the block's own, and every
process left below this runner (it adopts what a block's processes leave behind, so a service
that detaches itself or keeps its environment unreadable is still found).

Usage: readme-commands-test.py --readme README.md --bin DIR --work DIR [--show]
"""
import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

MARK = "<!-- readme-test -->"
BLOCK_TIMEOUT = 120


def marked_blocks(readme: Path):
    """(line number, script) of every marked block."""
    lines = readme.read_text().splitlines()
    blocks = []
    for i, line in enumerate(lines):
        if line.strip() != MARK:
            continue
        if i + 1 >= len(lines) or not lines[i + 1].lstrip().startswith("```"):
            raise SystemExit(f"FAIL: {readme}:{i + 1}: the mark is not right before a fenced block")
        fence = lines[i + 1].lstrip()
        indent = len(lines[i + 1]) - len(fence)
        body = []
        for j in range(i + 2, len(lines)):
            if lines[j].strip() == "```":
                break
            body.append(lines[j][indent:])
        else:
            raise SystemExit(f"FAIL: {readme}:{i + 2}: the block does not end")
        blocks.append((i + 2, "\n".join(body) + "\n"))
    return blocks


def isolation_prefix():
    """A command that runs its argument with only loopback and a private /tmp, when possible."""
    unshare, ip = shutil.which("unshare"), shutil.which("ip")
    if not unshare or not ip:
        return None
    probe = [unshare, "-rnm", "sh", "-c", f"mount -t tmpfs tmpfs /tmp && {ip} link set lo up"]
    try:
        if subprocess.run(probe, capture_output=True, timeout=20).returncode != 0:
            return None
    except (OSError, subprocess.TimeoutExpired):
        return None
    # The namespaces are made as root of a namespace of our own; the block then runs as this
    # user again (in one more namespace, without privileges), so that it meets what a person
    # meets: a user who is not root, who cannot look into a program that is not dumpable.
    uid, gid = os.getuid(), os.getgid()
    again = f"exec {unshare} -U --map-user={uid} --map-group={gid}" if uid != 0 else "exec"
    return [unshare, "-rnm", "sh", "-c", f'mount -t tmpfs tmpfs /tmp && {ip} link set lo up && {again} "$@"', "sh"]


def processes_of(root: str):
    """Pids of the processes with an environment variable inside `root` (those a block started)."""
    prefix = root.encode() + b"/"
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            environ = (entry / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if any(value.startswith(prefix) for _, _, value in (e.partition(b"=") for e in environ)):
            pids.append(int(entry.name))
    return pids


PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans():
    """Makes this runner the parent of whatever its descendants leave behind when they exit."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def descendants():
    """Pids of the processes below this one (each one's parent read from /proc/<pid>/stat)."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The name is in parentheses and may hold spaces: the fields after its last ")" follow.
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 1:
            parents[int(entry.name)] = int(fields[1])
    below, frontier = set(), {os.getpid()}
    while frontier:
        frontier = {pid for pid, parent in parents.items() if parent in frontier and pid not in below}
        below |= frontier
    return sorted(below)


# The services the programs start on demand; each ends by itself when it has been idle a while.
ON_DEMAND_SERVICES = {"Listkeeper", "Keyminder", "Brokerwell", "Siftwell", "dbus-daemon"}


def program_name(pid):
    """The file name of the program a process runs, or None when it has ended."""
    try:
        return Path(Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")).name
    except (OSError, IndexError):
        return None


def reap():
    """Collects the exit of every adopted child that has ended."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_processes(root: str):
    def left():
        reap()
        return sorted(set(processes_of(root)) | set(descendants()))

    for sig in (signal.SIGTERM, signal.SIGKILL):
        pids = left()
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and left():
            time.sleep(0.1)


def run_block(number, line, script, bin_dir: Path, work: Path, prefix, show):
    root = work / f"block-{number}"
    shutil.rmtree(root, ignore_errors=True)
    home = root / "home"
    cwd = root / "tree"
    (cwd / "build" / "dev").mkdir(parents=True)
    (cwd / "build" / "dev" / "bin").symlink_to(bin_dir.resolve())
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LUMORA_IPC_DIR",
                                                              "LUMORA_IPC_REGISTRY", "DBUS_SESSION_BUS_ADDRESS")}
    env["HOME"] = str(home)
    for name, folder in (("CONFIG", ".config"), ("DATA", ".local/share"), ("CACHE", ".cache"), ("STATE", ".local/state")):
        env[f"XDG_{name}_HOME"] = str(home / folder)
        (home / folder).mkdir(parents=True, exist_ok=True)
    env["XDG_RUNTIME_DIR"] = str(root / "runtime")
    (root / "runtime").mkdir(mode=0o700)
    script_file = root / "block.sh"
    script_file.write_text("set -euo pipefail\n" + script)
    command = (prefix or []) + ["bash", str(script_file)]
    started = time.monotonic()
    # The output goes to a file: what the block leaves running may hold it open after the
    # block ended.
    log = root / "output.txt"
    with open(log, "wb") as output:
        block = subprocess.Popen(command, cwd=cwd, env=env, stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                 start_new_session=True)
        try:
            status = block.wait(timeout=BLOCK_TIMEOUT)
        except subprocess.TimeoutExpired:
            status = f"a time-out ({BLOCK_TIMEOUT} s)"
            os.killpg(block.pid, signal.SIGKILL)
            block.wait()
        finally:
            # What a block starts it ends: a program it left running fails it (the services
            # that start on demand end by themselves when idle, and are not the block's).
            def still_running():
                reap()
                return [name for name in map(program_name, sorted(set(processes_of(str(root))) | set(descendants())))
                        if name and name not in ON_DEMAND_SERVICES]
            deadline = time.monotonic() + 5  # a program that was told to stop may take a moment
            while (left_running := still_running()) and time.monotonic() < deadline:
                time.sleep(0.1)
            end_processes(str(root))
    out = log.read_text(errors="replace")
    took = time.monotonic() - started
    if status == 0 and left_running:
        status = "the block left running: " + ", ".join(sorted(set(left_running)))
    if status != 0:
        print(f"FAIL: the block at README.md line {line} ended with {status} after {took:.1f} s:")
        print("  " + script.rstrip().replace("\n", "\n  "))
        print("--- its output:")
        print(out.rstrip()[-4000:])
        return False
    print(f"ok: the block at line {line} ({took:.1f} s)")
    if show:
        print("  " + out.rstrip().replace("\n", "\n  "))
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True, type=Path)
    parser.add_argument("--bin", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--show", action="store_true", help="print the output of the blocks that succeed too")
    args = parser.parse_args()
    adopt_orphans()
    blocks = marked_blocks(args.readme)
    if not blocks:
        print(f"FAIL: no block of {args.readme} is marked with {MARK}")
        return 1
    args.work.mkdir(parents=True, exist_ok=True)
    # A private /tmp would hide a work folder inside /tmp.
    prefix = None if args.work.resolve().is_relative_to("/tmp") else isolation_prefix()
    if not prefix:
        print("note: no network and /tmp namespaces here; the blocks run in the system's own")
    results = [run_block(n, line, script, args.bin, args.work.resolve(), prefix, args.show) for n, (line, script) in enumerate(blocks, 1)]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
