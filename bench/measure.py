#!/usr/bin/python3
"""Times for the bench scripts.

  measure.py run [-o OUT] [-e ERR] [-i IN] -- COMMAND...
      Runs COMMAND (stdout and stderr to /dev/null unless named) and prints "WALL/CPU": its wall
      time and its processor time (user + system of the command and of every process under it),
      in seconds. The processor time is what the waits of this process collect; this process is
      the subreaper of the command's processes, so one that leaves its parent (a daemon) is
      still waited for and counted. Ends with the command's exit status (128 + N for a signal).
  measure.py stat median|min wall|cpu      reads WALL/CPU tokens on stdin, prints one figure
  measure.py ratio A B                     prints A / B (0 when B is 0)
  measure.py load                          prints the one-minute load average
  measure.py machine                       prints the machine line every bench starts with: the
      processor model, how many processors this process may run on (of how many, when fewer)
      and the load averages over 1, 5 and 15 minutes
"""
import ctypes
import os
import statistics
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def children_seconds():
    r = os.times()
    return r.children_user + r.children_system


def run(args):
    paths = {"-o": None, "-e": None, "-i": None}
    while args and args[0] != "--":
        paths[args[0]] = args[1]
        args = args[2:]
    command = args[1:]
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    streams = [
        os.open(paths["-i"] or os.devnull, os.O_RDONLY),
        os.open(paths["-o"] or os.devnull, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        os.open(paths["-e"] or os.devnull, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    before = children_seconds()
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        for n, fd in enumerate(streams):
            os.dup2(fd, n)
        try:
            os.execvp(command[0], command)
        except OSError as e:
            os.write(2, ("%s: %s\n" % (command[0], e)).encode())
        os._exit(127)
    for fd in streams:
        os.close(fd)
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - start
    # Processes the command left behind are ours now: wait for them (for a while) to count them.
    deadline = time.monotonic() + 30
    while True:
        try:
            gone, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if gone == 0:
            if time.monotonic() > deadline:
                break
            time.sleep(0.01)
    cpu = children_seconds() - before
    print("%.4f/%.4f" % (wall, cpu))
    sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


def stat(how, which):
    tokens = sys.stdin.read().split()
    values = [float(t.split("/")[0 if which == "wall" else 1]) for t in tokens]
    print("%.4f" % (statistics.median(values) if how == "median" else min(values)))


def processor_model():
    # x86 names it "model name"; other architectures use other keys, or none.
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key.strip() in ("model name", "Model", "Hardware", "cpu model", "cpu") and value.strip():
                    return " ".join(value.split())
    except OSError:
        pass
    return os.uname().machine


def machine():
    usable, present = len(os.sched_getaffinity(0)), os.cpu_count()
    count = "%d processors" % usable + ("" if usable == present else " of %d" % present)
    load = " ".join(open("/proc/loadavg").read().split()[:3])
    print("machine: %s, %s, load %s" % (processor_model(), count, load))


def main():
    what, args = sys.argv[1], sys.argv[2:]
    if what == "run":
        run(args)
    elif what == "stat":
        stat(*args)
    elif what == "ratio":
        a, b = float(args[0]), float(args[1])
        print("%.2f" % (a / b if b else 0))
    elif what == "load":
        print(open("/proc/loadavg").read().split()[0])
    elif what == "machine":
        machine()
    else:
        sys.exit(__doc__)


main()
