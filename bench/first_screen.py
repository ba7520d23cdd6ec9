#!/usr/bin/env python3
"""The time from a program's start to its first screen, against a bare
curses program: each is started on a new terminal (a pty of 100 x 30,
TERM=xterm-256color) and timed until it has drawn its first frame and
waits for a key (blocked reading the terminal); then it is ended. The two
run in turn, medians of RUNS; with --strace the system calls of one start
of each up to that point, counted by name, with the shared libraries it
opened, its reads of the terminal description, the locale files it opened
and its writes to the terminal.

  bench/first_screen.py BUILD_DIR INSTALLATION_DIR [RUNS] [--strace]

INSTALLATION_DIR is one made by `orbinstall --dir`, with the message files.
"""
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import termios
import time


def waiting_for_key(pid):
    # Blocked in read(0, ...): the frame is out. Under strace, its child.
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = f.read().split()
        if children and os.readlink(f"/proc/{pid}/exe").endswith("strace"):
            pid = int(children[0])
    except OSError:
        pass
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return False
    return len(fields) > 1 and fields[0] == "0" and int(fields[1], 16) == 0


def first_screen(argv, cwd):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.environ["TERM"] = "xterm-256color"
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        os.execv(argv[0], argv)
    start = time.perf_counter()
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    out = 0
    while True:
        r, _, _ = select.select([fd], [], [], 0.0002)
        if r:
            try:
                out += len(os.read(fd, 65536))
            except OSError:
                break
        elif waiting_for_key(pid):
            break
    elapsed = time.perf_counter() - start
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    return elapsed, out


def main():
    args = [a for a in sys.argv[1:] if a != "--strace"]
    build, home = os.path.abspath(args[0]), os.path.abspath(args[1])
    runs = int(args[2]) if len(args) > 2 else 21
    day = str(int(time.time() // 86400) + 25569)  # today, counted as the programs do
    programs = {
        "portmgr": [os.path.join(build, "portmgr/portmgr"), "Q", day, "1NNNNNNN", "0"],
        "bare curses": [os.path.join(build, "bench/first_screen_bare")],
    }
    if "--strace" in sys.argv:
        for name, argv in programs.items():
            trace = f"/tmp/first_screen_{os.getpid()}.trace"
            first_screen(["/usr/bin/strace", "-o", trace] + argv, home)
            counts = {}
            libraries = descriptions = locale_files = writes = 0
            with open(trace) as f:
                for line in f:
                    call = line.split("(", 1)[0].strip()
                    if call and not call.startswith(("+++", "---")):
                        counts[call] = counts.get(call, 0) + 1
                    opened = call == "openat" and " = -1 " not in line
                    libraries += opened and ".so" in line and "ld.so.cache" not in line
                    descriptions += opened and "terminfo/" in line
                    locale_files += opened and "/locale/" in line
                    writes += call == "write" and line.startswith("write(1,")
            os.unlink(trace)
            total = sum(counts.values())
            top = sorted(counts.items(), key=lambda kv: -kv[1])[:12]
            print(f"{name}: {total} system calls to the first screen:", " ".join(f"{k} {v}" for k, v in top))
            print(f"{name}: {libraries} shared libraries, {descriptions} terminal description reads, "
                  f"{locale_files} locale files, {writes} writes to the terminal")
        return
    times = {name: [] for name in programs}
    sizes = {}
    for _ in range(runs):
        for name, argv in programs.items():
            t, n = first_screen(argv, home)
            times[name].append(t)
            sizes[name] = n
    med = {name: sorted(v)[len(v) // 2] * 1e3 for name, v in times.items()}
    for name in programs:
        print(f"{name:12} first screen {med[name]:7.2f} ms (median of {runs}), {sizes[name]} bytes to the terminal")
    print(f"portmgr / bare curses {med['portmgr'] / med['bare curses']:.2f}")


if __name__ == "__main__":
    main()
