"""What the host pays for Tensimo sources: the real OBS Studio under Xvfb (the
end-to-end rig of tests/e2e), first with OBS colour sources of the Tensimo frame's
size, then with 1, 8 and 32 Tensimo sources (a quarter polling simulated supplies
of mixed families, each on its own pseudo-terminal, the rest following them in
mixed layouts and skins). For each scene the processor time of every OBS thread is
sampled over a window after a warm-up and reported per thread name, grouped into
the module's threads, the host's graphics thread, software OpenGL's threads and
the rest, with OBS's resident memory and its own rendering statistics.

    xvfb-run -a /usr/bin/python3 -B bench/host_cost.py --build build [--seconds 15]

With software OpenGL (Xvfb) the graphics thread's texture uploads cost far more
than a GPU would; the colour sources show what the host pays for sources that
upload nothing.
"""

import argparse
import os
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from rig import obs_process, process_stats  # noqa: E402
from rig.session import ObsSession  # noqa: E402
from rig.simulators import SIM_ENV, SupplySimulator  # noqa: E402
from rig.waiting import wait_until  # noqa: E402

FAMILIES = ["KA3005P", "KA3010P", "KWR102", "RD6006"]
LAYOUTS = ["combined", "tiles", "graph"]
SUPPLY_OPTIONS = ["--set-v", "12", "--set-i", "2", "--load", "8", "--output", "on", "--drift"]
FRAME_SIZE = (960, 386)  # a default source's frame
INTERVAL_MS = 100
MODULE_PREFIX = "tensimo-"
GRAPHICS_THREAD = "libobs: graphics"  # as the kernel keeps its name (15 bytes)
GL_DRIVER_PREFIX = "llvmpipe-"  # software OpenGL's rasterising threads, working for the graphics thread
GROUPS = ("module", "graphics", "gl driver", "rest")
ONE_SOURCE_TARGET = 0.012  # share of one core for one default source's threads


def group_of(name):
    if name.startswith(MODULE_PREFIX):
        return "module"
    if name.startswith(GRAPHICS_THREAD[:15]):
        return "graphics"
    if name.startswith(GL_DRIVER_PREFIX):
        return "gl driver"
    return "rest"


class Scene:
    """One scene's sources, made in the running OBS and taken down again."""

    def __init__(self, obs, devices):
        self.obs = obs
        self.devices = devices
        self.supplies = []

    def colour_sources(self, count):
        for i in range(count):
            self.obs.create_input(f"colour {i + 1}", kind="color_source_v3",
                                  settings={"width": FRAME_SIZE[0], "height": FRAME_SIZE[1],
                                            "color": 0xFF303030})

    def tensimo_sources(self, count):
        mains = max(1, count // 4)
        names = []
        for i in range(mains):
            model = FAMILIES[i % len(FAMILIES)]
            supply = SupplySimulator(os.path.join(self.devices, f"supply-{i + 1}"), model, *SUPPLY_OPTIONS).start()
            self.supplies.append(supply)
            name = f"main {i + 1} {model}"
            self.obs.create_input(name, settings={"enabled": True, "mode": "direct", "transport": "serial",
                                                  "model": model, "com": supply.link, "interval": INTERVAL_MS})
            names.append(name)
        ids = [self.obs.follow_id(name) for name in names]
        for j in range(count - mains):
            self.obs.create_input(f"follower {j + 1}", settings={
                "enabled": True, "follow_source": ids[j % mains], "layout": LAYOUTS[j % 3],
                "skin": "Classic" if (j // 3) % 2 else "DarkPremium", "interval": INTERVAL_MS})

    def take_down(self):
        self.obs.remove_created_inputs()
        for supply in self.supplies:
            supply.stop()
        self.supplies = []


def measure(obs, pid, seconds):
    """Per thread name, the share of one core over the window; OBS's resident MB;
    and what OBS says of its own rendering meanwhile."""
    stats_before = obs.call("GetStats")
    before = process_stats.cpu_seconds_by_name(pid)
    started = time.monotonic()
    time.sleep(seconds)
    after = process_stats.cpu_seconds_by_name(pid)
    wall = time.monotonic() - started
    stats = obs.call("GetStats")
    shares = {name: (used - before.get(name, 0.0)) / wall for name, used in after.items()}
    rendered = stats["renderTotalFrames"] - stats_before["renderTotalFrames"]
    skipped = stats["renderSkippedFrames"] - stats_before["renderSkippedFrames"]
    video = {"fps": rendered / wall, "skipped": skipped, "render_ms": stats["averageFrameRenderTime"]}
    return shares, process_stats.resident_kb(pid) / 1024, video


def report(label, count, shares, resident_mb, video):
    groups = dict.fromkeys(GROUPS, 0.0)
    for name, share in shares.items():
        groups[group_of(name)] += share
    total = sum(groups.values())
    print(f"\n{label}: OBS {total * 100:.1f} % of one core, resident {resident_mb:.0f} MB; "
          f"rendered {video['fps']:.1f} FPS, {video['skipped']} frames skipped, "
          f"{video['render_ms']:.1f} ms per frame on average")
    for name, share in sorted(shares.items(), key=lambda item: -item[1]):
        if share >= 0.005:
            print(f"  {name:<18} {share * 100:6.1f} %  ({group_of(name)})")
    per = f" = {groups['module'] * 100 / count:.2f} % per source" if count else ""
    print(f"  module threads   {groups['module'] * 100:6.1f} %{per}")
    print(f"  graphics thread  {groups['graphics'] * 100:6.1f} %")
    print(f"  GL driver        {groups['gl driver'] * 100:6.1f} %")
    print(f"  the rest         {groups['rest'] * 100:6.1f} %")
    return groups, resident_mb, video


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=15.0, help="measuring window per scene")
    parser.add_argument("--warm-up", type=float, default=5.0)
    parser.add_argument("--counts", default="1,8,32")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    counts = [int(c) for c in args.counts.split(",")]
    os.environ.setdefault(SIM_ENV, os.path.join(build, "tools", "tensimo-sim"))
    if not os.environ.get("DISPLAY"):
        raise SystemExit("host_cost: DISPLAY is not set; run under xvfb-run -a")

    work = tempfile.mkdtemp(prefix="tensimo-host-cost-")
    state_dir = os.path.join(work, "obs")
    devices = os.path.join(work, "dev")
    os.makedirs(devices)
    state = obs_process.start(state_dir, os.path.join(build, "tensimo.so"), os.path.join(REPO, "data"),
                              use_netns=False, root=None)
    pid = state["pid"]
    load = ", ".join(f"{value:.1f}" for value in os.getloadavg())
    print(f"machine: {os.cpu_count()} cores, load average {load}")
    print(f"OBS {state['obs_version']} (pid {pid}) under Xvfb, canvas {obs_process.CANVAS[0]}x"
          f"{obs_process.CANVAS[1]} at 30 FPS; window {args.seconds:.0f} s after {args.warm_up:.0f} s warm-up")
    results = []
    try:
        with ObsSession.connect(state_dir) as obs:
            # A host that is behind with its frames takes long to let a source go.
            obs.SETTLE_TIMEOUT = 180.0
            scene = Scene(obs, devices)
            obs.ensure_scene()
            results.append(("empty scene", 0, *report("Empty scene", 0, *measure(obs, pid, args.seconds))))
            plans = [("colour", counts[0]), ("colour", counts[-1])] + [("tensimo", c) for c in counts]
            for number, (kind, count) in enumerate(plans, start=1):
                if kind == "colour":
                    scene.colour_sources(count)
                    label = f"{count} colour source{'s' if count > 1 else ''} {FRAME_SIZE[0]}x{FRAME_SIZE[1]}"
                else:
                    scene.tensimo_sources(count)
                    wait_until(lambda: process_stats.thread_names(pid).count("tensimo-render") >= count,
                               timeout=60, message=f"{count} render threads")
                    label = f"{count} Tensimo source{'s' if count > 1 else ''}"
                time.sleep(args.warm_up)
                results.append((label, count, *report(label, count, *measure(obs, pid, args.seconds))))
                if number < len(plans):  # stopping OBS takes the last scene down
                    scene.take_down()
    finally:
        outcome = obs_process.stop(state_dir)
        print(f"\nOBS stop: {outcome}")

    print("\nSummary (% of one core; the graphics thread composites and uploads every new frame,")
    print("with software OpenGL's threads doing the drawing it asks for)")
    print(f"  {'scene':<28} {'module':>7} {'graphics':>9} {'GL drv':>7} {'rest':>6} {'RSS MB':>7} {'FPS':>5}")
    for label, count, groups, resident, video in results:
        print(f"  {label:<28} {groups['module'] * 100:6.1f}% {groups['graphics'] * 100:8.1f}% "
              f"{groups['gl driver'] * 100:6.1f}% {groups['rest'] * 100:5.1f}% {resident:7.0f} {video['fps']:5.1f}")
    one = next((r for r in results if r[0] == "1 Tensimo source"), None)
    if one:
        # A default source: DarkPremium, animated, a recording graph, a reading every 100 ms.
        met = one[2]["module"] <= ONE_SOURCE_TARGET
        print(f"  1 default Tensimo source: module threads {one[2]['module'] * 100:.2f} % of one core "
              f"(target <= {ONE_SOURCE_TARGET * 100:.1f} %)  {'met' if met else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
