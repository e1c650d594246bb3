"""Tensimo sources created and removed as fast as OBS's window takes them, on supply
lines that several of them share, and what OBS is left with afterwards.

The host destroys removed sources one after another on a single thread. A removal
that waited for its turn on a busy shared line held up every removal behind it, so
a burst left hundreds of the module's threads, and their memory, behind for long
after it. The journey (test_removal_burst.py) and `make soak` both run it.

Memory is compared from the end of a warm-up burst like the measured one. The host
copies every frame a render thread hands over into memory it takes on that thread,
so from the thread's glibc arena (glibc's mmap threshold has risen above a frame's
size by then, as it does once a larger mapped block is freed). When the source
goes, the host frees the copy back into that arena, where it stays resident as the
arena's top: a thread arena's top is given back only once it outgrows the trim
threshold (twice the mmap threshold), and malloc_trim never gives it back. So
every arena a render thread used keeps about one frame (1.5 to 2 MB), and the
more threads live at once and the more sources come and go, the more arenas
hold one: after the other journeys on a loaded machine, a first burst grew OBS 32
by over 100 MB so, with nothing of the module left (its threads gone, its page
buffers all unmapped; a fixed mmap threshold made the growth vanish). There are
at most 8 arenas per core, so this memory stops growing once the arenas in play
hold their frame, whereas what a removed source left behind (its frames, buffers,
threads) would grow with every source. The warm-up burst, with the same lines,
sources at once and length, brings the arenas near that working set, and the
measured burst must then leave no more than the bound.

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
    warm_up_created: int = 0  # sources of the warm-up burst
    resident_cold_kb: int = 0  # before the warm-up burst
    resident_before_kb: int = 0  # after it: where the measured burst starts
    resident_peak_kb: int = 0
    resident_after_kb: int = 0

    def summary(self):
        mb = lambda kb: f"{kb / 1024:.0f} MB"  # noqa: E731
        gone = "not within the wait" if self.threads_gone_after is None else f"{self.threads_gone_after:.1f} s"
        return (f"{self.seconds:.0f} s on {self.lines} shared lines, after a warm-up burst of "
                f"{self.warm_up_created} sources: {self.created} sources created, "
                f"{self.removed} removed; module threads {self.threads_before} before, {self.threads_peak} at most, "
                f"{self.threads_after} after (gone {gone} after the last removal); resident memory "
                f"{mb(self.resident_cold_kb)} before the warm-up, {mb(self.resident_before_kb)} after it, {mb(self.resident_peak_kb)} at most, "
                f"{mb(self.resident_after_kb)} after")


def _create(obs, name, link):
    # Each polls every 50 ms, set-points too.
    obs.create_input(name, settings={"enabled": True, "model": "KA3005P", "com": link, "interval": 50,
                                     "show_setpoints": True})


def _churn(obs, links, seconds, per_line, prefix, figures):
    """Creates sources on the lines in turn, removing the oldest once `per_line` share
    each line, for `seconds`; then removes the rest. Counts into `figures` and
    returns when the last removal was done."""
    pid = obs.state["pid"]
    live = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        name = f"{prefix} {figures.created}"
        _create(obs, name, links[figures.created % len(links)])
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
    return time.monotonic()


def run_burst(obs, links, seconds, per_line=4, prefix="burst", wait_for_threads=60.0, settle_memory=20.0):
    """After a warm-up burst of the same length (see above), the measured burst:
    sources created and removed on the lines for `seconds`, `per_line` at most on
    each at once; then waits for the module's threads to go and the memory to come back."""
    pid = obs.state["pid"]
    figures = BurstFigures(seconds=seconds, lines=len(links))
    figures.resident_cold_kb = process_stats.resident_kb(pid)
    threads_cold = module_threads(pid)
    warm_up = BurstFigures(seconds=seconds, lines=len(links))
    _churn(obs, links, seconds, per_line, f"{prefix} warm-up", warm_up)
    wait_until(lambda: module_threads(pid) <= threads_cold, timeout=wait_for_threads, interval=0.05,
               message="the warm-up's threads gone")
    figures.warm_up_created = warm_up.created
    figures.threads_before = module_threads(pid)
    figures.resident_before_kb = figures.resident_peak_kb = process_stats.resident_kb(pid)
    figures.threads_peak = figures.threads_before
    last_removal = _churn(obs, links, seconds, per_line, prefix, figures)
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
