#!/usr/bin/env python3
# Runs a command and reports the CPU time (user + system) and the voluntary
# context switches (the times it waited: for another thread, for the disk) of
# each of its threads, grouped by thread name: which stage of a pipeline did
# the work, and which one kept waking up.
#
#   python3 bench/thread_cpu.py COMMAND [ARG ...]
#
# The threads are sampled from /proc/<pid>/task/*/stat and status every few
# milliseconds while the command runs; each thread's last sample counts, so
# a thread misses at most its last few milliseconds. Threads a thread starts
# inherit its name unless they name themselves (vltx's compressor workers
# are "vltx-zstd", named by the thread that starts them).
import os
import subprocess
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")


def sample(pid, seen):
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except (FileNotFoundError, ProcessLookupError):
            continue
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2 :].split()
        user, system = int(fields[11]), int(fields[12])
        waits = seen.get(int(tid), (name, 0, 0, 0))[3]
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        waits = int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
        seen[int(tid)] = (name, user, system, waits)


def main():
    if len(sys.argv) < 2:
        print(__doc__ or "usage: thread_cpu.py COMMAND [ARG ...]", file=sys.stderr)
        return 2
    start = time.monotonic()
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = {}
    while child.poll() is None:
        sample(child.pid, seen)
        time.sleep(0.003)
    wall = time.monotonic() - start
    groups = {}
    for tid in sorted(seen):
        name, user, system, waits = seen[tid]
        g = groups.setdefault(name, [0, 0, 0, 0])
        g[0] += 1
        g[1] += user
        g[2] += system
        g[3] += waits
    print(f"{'thread':<34} {'count':>5} {'user s':>7} {'sys s':>7} {'cpu s':>7} {'waits':>7}")
    total = total_waits = 0
    for key, (count, user, system, waits) in sorted(groups.items(), key=lambda kv: -(kv[1][1] + kv[1][2])):
        total += user + system
        total_waits += waits
        print(f"{key:<34} {count:>5} {user / TICK:>7.2f} {system / TICK:>7.2f} {(user + system) / TICK:>7.2f} {waits:>7}")
    print(f"{'all threads':<34} {len(seen):>5} {'':>7} {'':>7} {total / TICK:>7.2f} {total_waits:>7}"
          f"   wall {wall:.2f} s, exit {child.returncode}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
