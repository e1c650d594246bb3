"""Tensimo sources created and removed as fast as OBS's window takes them, on supply
lines that several of them share, and what OBS is left with afterwards.

The host destroys removed sources one after another on a single thread. A removal
that waited for its turn on a busy shared line held up every removal behind it, so
a burst left hundreds of the module's threads, and their memory, behind for long
after it. The journey (test_removal_burst.py) and `make soak` both run it.

    figures = run_burst(obs, links, seconds=10)
    figures.threads_gone_after   # seconds from the last removal until the threads were gone
"""

import dataclasses
import time

from . import process_stats
from .waiting import wait_until

MODULE_THREADS = ("tensimo-worker", "tensimo-render")


def module_threads(pid):
    return sum(name in MODULE_THREADS for name in process_stats.thread_names(pid))


@dataclasses.dataclass
class BurstFigures:
    seconds: float
    lines: int
    created: int = 0
    removed: int = 0
    threads_before: int = 0
    threads_peak: int = 0
    threads_after: int = 0
    threads_gone_after: float = None  # None: not gone within the wait
    resident_cold_kb: int = 0  # before the warm-up
    resident_before_kb: int = 0
    resident_peak_kb: int = 0
    resident_after_kb: int = 0

    def summary(self):
        mb = lambda kb: f"{kb / 1024:.0f} MB"  # noqa: E731
        gone = "not within the wait" if self.threads_gone_after is None else f"{self.threads_gone_after:.1f} s"
        return (f"{self.seconds:.0f} s on {self.lines} shared lines: {self.created} sources created, "
                f"{self.removed} removed; module threads {self.threads_before} before, {self.threads_peak} at most, "
                f"{self.threads_after} after (gone {gone} after the last removal); resident memory "
                f"{mb(self.resident_cold_kb)} before the warm-up, {mb(self.resident_before_kb)} before, {mb(self.resident_peak_kb)} at most, "
                f"{mb(self.resident_after_kb)} after")


def run_burst(obs, links, seconds, per_line=4, prefix="burst", wait_for_threads=60.0, settle_memory=20.0):
    """Creates sources on the lines in turn (each polling every 50 ms, set-points too),
    removing the oldest once `per_line` share each line, for `seconds`; then removes
    the rest and waits for the module's threads to go and the memory to come back."""
    pid = obs.state["pid"]
    figures = BurstFigures(seconds=seconds, lines=len(links))
    figures.resident_cold_kb = process_stats.resident_kb(pid)
    threads_cold = module_threads(pid)
    # Where the burst starts from: as many sources as it keeps at once have been
    # made and removed, so that fonts, drawing caches and the allocator's per-thread
    # arenas are in place, as they are in an OBS that has shown sources before.
    warm = [f"{prefix} warm-up {index}" for index in range(per_line * len(links))]
    for index, name in enumerate(warm):
        obs.create_input(name, settings={"enabled": True, "model": "KA3005P", "com": links[index % len(links)],
                                         "interval": 50, "show_setpoints": True})
    for name in reversed(warm):
        obs.remove_input(name)
    wait_until(lambda: module_threads(pid) <= threads_cold, timeout=wait_for_threads, interval=0.05,
               message="the warm-up's threads gone")
    figures.threads_before = module_threads(pid)
    figures.resident_before_kb = figures.resident_peak_kb = process_stats.resident_kb(pid)
    figures.threads_peak = figures.threads_before
    live = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        name = f"{prefix} {figures.created}"
        obs.create_input(name, settings={"enabled": True, "model": "KA3005P",
                                         "com": links[figures.created % len(links)], "interval": 50,
                                         "show_setpoints": True})
        figures.created += 1
        live.append(name)
        if len(live) > per_line * len(links):
            obs.remove_input(live.pop(0))
            figures.removed += 1
        figures.threads_peak = max(figures.threads_peak, module_threads(pid))
        figures.resident_peak_kb = max(figures.resident_peak_kb, process_stats.resident_kb(pid))
    while live:
        obs.remove_input(live.pop())
        figures.removed += 1
    last_removal = time.monotonic()
    try:
        wait_until(lambda: module_threads(pid) <= figures.threads_before, timeout=wait_for_threads, interval=0.05,
                   message="the module's threads of the removed sources gone")
        figures.threads_gone_after = time.monotonic() - last_removal
    except AssertionError:
        pass
    figures.threads_after = module_threads(pid)
    # Memory given back may take the allocator a moment; it is read until it is back or the wait ends.
    try:
        wait_until(lambda: process_stats.resident_kb(pid) - figures.resident_before_kb < 100 * 1024,
                   timeout=settle_memory, interval=0.2, message="the memory back")
    except AssertionError:
        pass
    figures.resident_after_kb = process_stats.resident_kb(pid)
    return figures
