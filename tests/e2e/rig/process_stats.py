"""What a running process uses, read from /proc: resident memory, its threads by
name, and the processor time each kind of thread has had.

    resident_kb(pid)                 # VmRSS
    thread_names(pid)                # ["obs", "tensimo-worker", ...]
    cpu_seconds_by_name(pid)         # {"tensimo-worker": 1.25, ...}, all such threads together
"""

import os

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def resident_kb(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as source:
        for line in source:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise LookupError(f"no VmRSS for pid {pid}")


def _tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []


def _comm(pid, task):
    with open(f"/proc/{pid}/task/{task}/comm", encoding="utf-8", errors="replace") as source:
        return source.read().strip()


def thread_names(pid):
    names = []
    for task in _tasks(pid):
        try:
            names.append(_comm(pid, task))
        except OSError:  # the thread ended meanwhile
            pass
    return names


def cpu_seconds_by_name(pid):
    """User and system time of the process's live threads, summed per thread name."""
    seconds = {}
    for task in _tasks(pid):
        try:
            name = _comm(pid, task)
            with open(f"/proc/{pid}/task/{task}/stat", encoding="ascii") as source:
                fields = source.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        seconds[name] = seconds.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    return seconds
