"""make soak: a long run of the real OBS with eight Tensimo sources on the simulated
supplies and the simulated app, while the supplies' front panels change, lines are
unplugged (some in the middle of a reply), the app quits and comes back, and the
control hotkeys are pressed at random. At the end it reports:

- OBS's resident memory over the run;
- the spacing of the frames the sources handed to OBS (worst and 99th percentile),
  seen from inside OBS by a preloaded probe (tests/probe/obs_probe.cpp);
- the control commands: key presses, commands on the wire against what the module
  had just been told (none repeated, none on stale knowledge, none late), and the
  outcomes the module logged;
- the error lines of the log, and how OBS ended (clean close, leaks, threads left).

Two phases follow the run, in the same OBS: a burst of Tensimo sources created and
removed on six shared KA3005P lines for 40 s (the module's threads and OBS's memory
before and after), then a switch to a hand-edited scene collection full of hostile
settings (every source loads and draws; how long the switch away from the soak's
eight sources took).

    xvfb-run -a /usr/bin/python3 tests/soak/soak.py --build build [--minutes 30] [--seed N]

SOAK_MINUTES and SOAK_SEED set the defaults; the report is written to
<build>/soak/report.md and printed.
"""

import argparse
import json
import os
import random
import shutil
import sys
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, os.path.join(REPO, "tools", "demo"))

from rig import logs, obs_process, process_stats, removal_burst  # noqa: E402
from rig.session import OWN_ID_KEY, SOURCE_KIND, ObsSession  # noqa: E402
from rig.simulators import AppSimulator, SupplySimulator  # noqa: E402
from rig.waiting import wait_until  # noqa: E402

import scene as demo_scene  # noqa: E402
import test_hostile_collection as hostile  # noqa: E402
import wire_audit  # noqa: E402

CANVAS = (1920, 1080)
COLLECTION = "Tensimo soak"
SCENE = "Soak"
TOGGLE = "tensimo.output.toggle"
SAMPLE_SECONDS = 2.0
WARM_UP_SECONDS = 60.0  # memory is compared from here: fonts, caches and arenas are in place
BURST_SECONDS = 40.0
BURST_LINES = 6

# Simulated lines: name → tensimo-sim options.
SUPPLIES = {
    "ka3005p": ["--model", "KA3005P", "--set-v", "12", "--set-i", "3", "--load", "8", "--drift"],
    "kwr102": ["--model", "KWR102", "--set-v", "5", "--set-i", "2", "--load", "4"],
    "rd6006": ["--model", "RD6006", "--slaves", "1,2", "--set-v", "12", "--set-i", "1", "--load", "9"],
    "ka3010p": ["--model", "KA3010P", "--set-v", "9", "--set-i", "2", "--load", "6", "--drift"],
}
# Where a line drops when it is unplugged in the middle of an exchange: a request it
# will see soon, and how much of the reply gets out first.
MID_EXCHANGE = {
    "ka3005p": [("IOUT1?", 2), ("VOUT1?", 3), ("STATUS?", 0)],
    "kwr102": [("IOUT?", 2), ("OUT?", 0)],
    "rd6006": [("0103", 9), ("0203", 4)],
    "ka3010p": [("IOUT1?", 1), ("VOUT1?", 0)],
}


def key_binding(key, control=False, alt=False):
    return demo_scene.key(key, control=control, alt=alt)


def sources(links, leader_id):
    """(name, settings, hotkeys, extra fields, line, slave) of the eight sources."""
    control = {"enabled": True, "control_enabled": True, "show_status": True, "language": "en"}
    return [
        ("KA3005P", {**control, "model": "KA3005P", "com": links["ka3005p"], "show_setpoints": True,
                     OWN_ID_KEY: leader_id},
         {TOGGLE: [key_binding("OBS_KEY_F1")], **demo_scene.preset_bindings()}, {"uuid": leader_id},
         "ka3005p", 1),
        ("KWR102", {**control, "model": "KWR102", "com": links["kwr102"], "interval": 200},
         {TOGGLE: [key_binding("OBS_KEY_F2")]}, {}, "kwr102", 1),
        ("RD6006 slave 1", {**control, "model": "RD6006", "com": links["rd6006"], "slave": 1,
                            "show_setpoints": True},
         {TOGGLE: [key_binding("OBS_KEY_F3")]}, {}, "rd6006", 1),
        ("RD6006 slave 2", {**control, "model": "RD6006", "com": links["rd6006"], "slave": 2, "skin": "Classic",
                            "interval": 250},
         {TOGGLE: [key_binding("OBS_KEY_F4")]}, {}, "rd6006", 2),
        ("KA3010P", {**control, "model": "KA3010P", "com": links["ka3010p"], "layout": "tiles", "interval": 50},
         {TOGGLE: [key_binding("OBS_KEY_F5")]}, {}, "ka3010p", 1),
        ("App", {**control, "mode": "bridge", "show_setpoints": True, "inherit": True},
         {TOGGLE: [key_binding("OBS_KEY_F6")]}, {}, "app", 1),
        ("App graph", {"enabled": True, "mode": "bridge", "layout": "graph", "language": "pl"},
         {}, {}, None, None),
        ("KA3005P follower", {"enabled": True, "follow_source": leader_id, "layout": "graph", "inherit": True},
         {}, {}, None, None),
    ]


# Sources that animate (DarkPremium tiles with waves) and so hand OBS frames at a steady pace.
ANIMATED = {name for name, settings, *_ in sources({name: "" for name in SUPPLIES}, "")
            if settings.get("layout") != "graph" and settings.get("skin") != "Classic"}

# The keys pressed at random, and the line (and slave) each asks for a change.
KEYS = [("OBS_KEY_F1", False, "ka3005p", 1), ("OBS_KEY_F2", False, "kwr102", 1),
        ("OBS_KEY_F3", False, "rd6006", 1), ("OBS_KEY_F4", False, "rd6006", 2),
        ("OBS_KEY_F5", False, "ka3010p", 1), ("OBS_KEY_F6", False, "app", 1)] + \
       [(f"OBS_KEY_{n}", True, "ka3005p", 1) for n in range(1, 7)]


def build_collection(links, leader_id):
    columns, rows = 4, 2
    cell = (CANVAS[0] // columns, CANVAS[1] // rows)
    collection_sources, items = [], []
    for index, (name, settings, hotkeys, extra, _, _) in enumerate(sources(links, leader_id)):
        collection_sources.append({"id": SOURCE_KIND, "versioned_id": SOURCE_KIND, "name": name,
                                   "settings": settings, "hotkeys": hotkeys, **extra})
        x, y = (index % columns) * cell[0], (index // columns) * cell[1]
        items.append(demo_scene.scene_item(index + 1, name, x, y, bounds=cell))
    collection_sources.append({"id": "scene", "versioned_id": "scene", "name": SCENE,
                               "settings": {"id_counter": len(items), "items": items, "custom_size": False}})
    return {"name": COLLECTION, "current_scene": SCENE, "current_program_scene": SCENE,
            "scene_order": [{"name": SCENE}], "sources": collection_sources, "groups": [], "transitions": []}


def say(text):
    print(f"soak: {text}", flush=True)


class Locked:
    """A simulator used from several threads: one command at a time."""

    def __init__(self, simulator):
        self.simulator = simulator
        self.lock = threading.Lock()

    def command(self, line):
        with self.lock:
            return self.simulator.command(line)


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = {}

    def add(self, name, amount=1):
        with self.lock:
            self.values[name] = self.values.get(name, 0) + amount


def percentile(histogram, fraction):
    total = sum(histogram.values())
    if total == 0:
        return None
    seen = 0
    for value in sorted(histogram):
        seen += histogram[value]
        if seen >= fraction * total:
            return value
    return max(histogram)


class Soak:
    def __init__(self, build, minutes, seed):
        self.build = os.path.abspath(build)
        self.minutes = minutes
        self.seed = seed
        self.out = os.path.join(self.build, "soak")
        self.state = os.path.join(self.build, "soak-state")
        self.rng = random.Random(seed)
        self.counters = Counters()
        self.presses = {}  # (line, slave) → [steady ns]
        self.samples = []  # (seconds since start, resident kB, threads, cpu seconds by thread name)
        self.stopping = threading.Event()
        self.events = []
        self.events_lock = threading.Lock()
        self.supplies = {}
        self.app = None
        self.app_running = False
        self.app_lock = threading.Lock()
        self.obs = None
        self.pid = None
        self.started = None
        self.phase_lines = {}  # phase → report lines

    def event(self, text):
        with self.events_lock:
            self.events.append((time.monotonic() - (self.started or time.monotonic()), text))

    # Setting up

    def start(self):
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        os.environ.setdefault("TENSIMO_E2E_SIM", os.path.join(self.build, "tools", "tensimo-sim"))
        os.environ.setdefault("TENSIMO_E2E_APP_SIM", os.path.join(self.build, "tools", "tensimo-app-sim"))
        lines = os.path.join(self.out, "lines")
        os.makedirs(lines)
        for name, options in SUPPLIES.items():
            simulator = SupplySimulator(os.path.join(lines, name), options[1], *options[2:], "--output", "on",
                                        "--log-answers", "--log", os.path.join(self.out, f"{name}.wire.log"),
                                        log_path=os.path.join(self.out, f"{name}.sim.log"))
            self.supplies[name] = Locked(simulator.start())
        leader_id = str(uuid.uuid4())
        collection = build_collection({name: s.simulator.link for name, s in self.supplies.items()}, leader_id)
        setup = obs_process.ObsSetup(profile="soak", canvas=CANVAS, scene_collection=collection,
                                     preload=os.path.join(self.build, "tests", "tensimo-obs-probe.so"),
                                     environment={"TENSIMO_PROBE_DIR": self.out})
        state = obs_process.start(self.state, os.path.join(self.build, "tensimo.so"), os.path.join(REPO, "data"),
                                  setup=setup)
        self.pid = state["pid"]
        self.obs = ObsSession.connect(self.state)
        self.app = AppSimulator(state["runtime_dir"], "control check", "set outputOn true",
                                log_path=os.path.join(self.out, "app.sim.log"),
                                control_log=os.path.join(self.out, "app.control.log")).start()
        self.app_running = True
        say(f"OBS {state['obs_version']} (pid {self.pid}) with {len(collection['sources']) - 1} sources; "
            f"{self.minutes} min, seed {self.seed}")
        wait_until(lambda: self.obs.input_names(SOURCE_KIND) and len(self.obs.input_names(SOURCE_KIND)) == 8,
                   timeout=60, message="the eight sources")
        self.started = time.monotonic()

    # What goes on during the run, each on a thread of its own

    def sometimes(self, shortest, longest, action, seed_offset):
        rng = random.Random(self.seed + seed_offset)

        def loop():
            while not self.stopping.wait(rng.uniform(shortest, longest)):
                try:
                    action(rng)
                except Exception as error:  # one failed action must not end the run
                    self.event(f"action failed: {error}")
                    self.counters.add("failed actions")

        thread = threading.Thread(target=loop, daemon=True)
        thread.start()
        return thread

    def front_panel(self, rng):
        name = rng.choice(list(self.supplies))
        slave = f"slave {rng.choice((1, 2))} " if name == "rd6006" else ""
        change = rng.choice(["front-panel toggle", "front-panel toggle", f"set v {rng.uniform(3, 20):.2f}",
                             f"set load {rng.uniform(3, 20):.1f}", f"set i {rng.uniform(0.5, 3):.2f}"])
        self.supplies[name].command(slave + change)
        self.counters.add("front-panel changes")
        self.event(f"{name}: {slave}{change}")

    def app_panel(self, rng):
        with self.app_lock:
            if not self.app_running:
                return  # the app is away; its front panel with it
            self.app.command(f"set outputOn {rng.choice(['true', 'false'])}")
        self.counters.add("app output changes")

    def unplug(self, rng):
        name = rng.choice(list(self.supplies))
        supply = self.supplies[name]
        if rng.random() < 0.5:
            request, reply_bytes = rng.choice(MID_EXCHANGE[name])
            supply.command(f"unplug-at {request} {reply_bytes}")
            self.event(f"{name}: unplugged at {request} after {reply_bytes} bytes of the reply")
            self.counters.add("unplugs in the middle of an exchange")
        else:
            supply.command("disconnect")
            self.event(f"{name}: unplugged")
            self.counters.add("unplugs between exchanges")
        self.stopping.wait(rng.uniform(2, 8))
        supply.command("unplug-at off")
        supply.command("reconnect")
        self.event(f"{name}: plugged in again")

    def restart_app(self, rng):
        whole_process = rng.random() < 0.5
        with self.app_lock:
            if whole_process:
                self.app.stop()
                self.app_running = False
            else:
                self.app.command("stop")
        self.event("app: " + ("quit" if whole_process else "closed its sockets"))
        self.counters.add("app restarts")
        self.stopping.wait(rng.uniform(2, 6))
        with self.app_lock:
            if whole_process:
                self.app.start()
                self.app_running = True
            else:
                self.app.command("start")
        self.event("app: back")

    # The main thread: key presses and samples

    def press(self):
        key, preset, line, slave = self.rng.choice(KEYS)
        self.presses.setdefault((line, slave), []).append(time.monotonic_ns())
        self.obs.trigger_key_sequence(key, control=preset, alt=preset)
        self.counters.add("presets pressed" if preset else "START/STOP pressed")

    def sample(self):
        self.samples.append((time.monotonic() - self.started, process_stats.resident_kb(self.pid),
                             len(process_stats.thread_names(self.pid)), process_stats.cpu_seconds_by_name(self.pid)))

    def run(self):
        threads = [
            self.sometimes(3, 12, self.front_panel, 1),
            self.sometimes(8, 25, self.app_panel, 2),
            self.sometimes(40, 100, self.unplug, 3),
            self.sometimes(60, 150, self.restart_app, 4),
        ]
        end = self.started + self.minutes * 60
        next_sample = next_press = time.monotonic()
        last_report = time.monotonic()
        while time.monotonic() < end:
            now = time.monotonic()
            if now >= next_sample:
                self.sample()
                next_sample = now + SAMPLE_SECONDS
            if now >= next_press:
                self.press()
                next_press = now + self.rng.uniform(1.0, 4.0)
            if now - last_report >= 300:
                last_report = now
                say(f"{(now - self.started) / 60:.0f} min, resident {self.samples[-1][1] / 1024:.1f} MB")
            time.sleep(0.05)
        self.stopping.set()
        for thread in threads:
            thread.join(30)
        self.sample()

    # The phases after the run

    def burst_phase(self):
        lines = os.path.join(self.out, "burst-lines")
        os.makedirs(lines, exist_ok=True)
        simulators = [SupplySimulator(os.path.join(lines, f"burst-{index}"), "KA3005P", "--output", "on",
                                      log_path=os.path.join(lines, f"burst-{index}.sim.log")).start()
                      for index in range(BURST_LINES)]
        try:
            figures = removal_burst.run_burst(self.obs, [s.link for s in simulators], BURST_SECONDS,
                                              prefix="soak burst")
        finally:
            self.obs.call("SetCurrentProgramScene", {"sceneName": SCENE})
            for simulator in simulators:
                simulator.stop()
        say(figures.summary())
        gone = figures.threads_gone_after is not None and figures.threads_gone_after <= 5
        back = figures.resident_after_kb - figures.resident_before_kb < 100 * 1024
        return [figures.summary() + ".", "",
                f"Threads gone within 5 s: {'yes' if gone else 'NO'}; memory back within 100 MB: "
                f"{'yes' if back else 'NO'}"]

    def hostile_phase(self):
        sources = hostile.hostile_sources(self.supplies["ka3005p"].simulator.link)
        names = {name for name, _, _ in sources}
        started = time.monotonic()
        hostile.import_collection(self.obs, hostile.collection(sources))
        wait_until(lambda: set(self.obs.input_names(SOURCE_KIND)) == names, timeout=120,
                   message="the hostile sources loaded")
        switched = time.monotonic() - started
        drawn = []
        for name in sorted(names):
            try:
                self.obs.wait_for_frame(name, timeout=30)
                drawn.append(name)
            except Exception as error:  # reported, the others are still looked at
                self.event(f"hostile collection: {name} drew nothing: {error}")
        say(f"hostile collection: {len(drawn)} of {len(names)} sources drew; the switch took {switched:.1f} s")
        return [f"Switched from the soak's eight sources to {len(names)} sources with hostile settings in "
                f"{switched:.1f} s; {len(drawn)} of them drew a frame"
                + ("" if len(drawn) == len(names) else f" (not: {', '.join(sorted(names - set(drawn)))})")
                + f"; OBS alive afterwards: {'yes' if self.obs.is_alive() else 'NO'}"]

    def phases(self):
        for title, phase in (("Removal burst", self.burst_phase), ("Hostile scene collection", self.hostile_phase)):
            say(f"phase: {title}")
            try:
                self.phase_lines[title] = phase()
            except Exception as error:  # one failed phase must not cost the report
                self.phase_lines[title] = [f"the phase failed: {error!r}"]

    def finish(self):
        """Brings everything back, closes OBS cleanly and stops the simulators; returns how OBS ended."""
        for supply in self.supplies.values():
            supply.command("unplug-at off")
            supply.command("reconnect")
        self.obs.close()
        ended = obs_process.stop(self.state)
        for supply in self.supplies.values():
            supply.simulator.stop()
        if self.app:
            self.app.stop()
        return ended

    # The report

    def report(self, ended):
        console = logs.read_text(os.path.join(self.state, obs_process.CONSOLE_LOG))
        lines = console.splitlines()
        report = [f"# Soak run: {self.minutes} min, seed {self.seed}", ""]
        report += self.memory_report()
        report += self.frame_report()
        report += self.control_report(lines)
        report += self.log_report(lines, ended, console)
        for title, phase_lines in self.phase_lines.items():
            report += [f"## {title}", ""] + phase_lines + [""]
        report += ["## Events", ""]
        report += [f"- {name}: {count}" for name, count in sorted(self.counters.values.items())]
        text = "\n".join(report) + "\n"
        with open(os.path.join(self.out, "report.md"), "w", encoding="utf-8") as out:
            out.write(text)
        with open(os.path.join(self.out, "events.log"), "w", encoding="utf-8") as out:
            out.writelines(f"{at:9.3f} {text}\n" for at, text in self.events)
        with open(os.path.join(self.out, "samples.json"), "w", encoding="utf-8") as out:
            json.dump(self.samples, out)
        print(text)

    def memory_report(self):
        settled = [s for s in self.samples if s[0] >= WARM_UP_SECONDS] or self.samples
        first, last = settled[0], settled[-1]
        peak = max(settled, key=lambda s: s[1])
        mb = lambda kb: f"{kb / 1024:.1f} MB"  # noqa: E731
        lines = ["## Resident memory of OBS", "",
                 f"after {first[0] / 60:.1f} min {mb(first[1])}, at the end {mb(last[1])} "
                 f"({(last[1] - first[1]) / 1024:+.1f} MB), highest {mb(peak[1])} at {peak[0] / 60:.1f} min; "
                 f"threads {first[2]} → {last[2]}", "",
                 "| minute | resident | threads |", "|---|---|---|"]
        step = max(1, round(300 / SAMPLE_SECONDS)) if self.minutes >= 10 else max(1, round(60 / SAMPLE_SECONDS))
        for sample in self.samples[::step] + [self.samples[-1]]:
            lines.append(f"| {sample[0] / 60:.1f} | {mb(sample[1])} | {sample[2]} |")
        elapsed = self.samples[-1][0] - self.samples[0][0]
        for name in ("tensimo-worker", "tensimo-render"):
            used = self.samples[-1][3].get(name, 0) - self.samples[0][3].get(name, 0)
            lines.append("")
            lines.append(f"{name} threads together: {100 * used / max(elapsed, 1):.1f} % of one core")
        return lines + [""]

    def frame_report(self):
        try:
            with open(os.path.join(self.out, "frames.json"), encoding="utf-8") as source:
                by_source = json.load(source)["sources"]
        except (OSError, ValueError) as error:
            return ["## Frames", "", f"no frame record: {error}", ""]
        overall = {}
        lines = ["## Frame spacing (each source's frames as OBS received them)", "",
                 "Sources with animated waves draw at their animation rate (15 frames/s) and so show",
                 "stalls; the others draw only when what they show changes, so their gaps are not stalls.", "",
                 "| source | frames | median | 99th percentile | worst |", "|---|---|---|---|---|"]
        for name, record in sorted(by_source.items()):
            histogram = {int(ms): count for ms, count in record["spacing_ms"].items()}
            steady = name in ANIMATED
            if steady:
                for ms, count in histogram.items():
                    overall[ms] = overall.get(ms, 0) + count
            lines.append(f"| {name}{'' if steady else ' (on change)'} | {record['frames']} | "
                         f"{percentile(histogram, 0.5)} ms | {percentile(histogram, 0.99)} ms | "
                         f"{max(histogram, default=0)} ms |")
        lines.append(f"| animated sources together | {sum(overall.values()) + len(ANIMATED)} | "
                     f"{percentile(overall, 0.5)} ms | {percentile(overall, 0.99)} ms | {max(overall, default=0)} ms |")
        return lines + [""]

    def control_report(self, console_lines):
        total = wire_audit.LineAudit()
        lines = ["## Control", "", "| line | commands sent | operations | repeated | stale | late |",
                 "|---|---|---|---|---|---|"]
        for name in SUPPLIES:
            presses = {slave: sorted(times) for (line, slave), times in self.presses.items() if line == name}
            audit = wire_audit.audit_line(wire_audit.read_log(os.path.join(self.out, f"{name}.wire.log")), presses)
            total.add(audit)
            lines.append(f"| {name} | {audit.sent} | {audit.operations} | {audit.repeated} | {audit.stale} | "
                         f"{audit.late} |")
        app_requests, app_repeated = wire_audit.audit_app_requests(os.path.join(self.out, "app.control.log"))
        lines.append(f"| app (requests) | {app_requests} | {app_requests} | {app_repeated} | – | – |")
        completed = sum("[tensimo] Control command completed" in line for line in console_lines)
        failures = {}
        for line in console_lines:
            if "[tensimo] Control: " in line:
                reason = line.split("[tensimo] Control: ", 1)[1].strip()
                failures[reason] = failures.get(reason, 0) + 1
        refused = sum("[tensimo] START/STOP ignored" in line for line in console_lines)
        refused_presets = sum("[tensimo] Quick preset ignored" in line for line in console_lines)
        pressed = sum(len(times) for times in self.presses.values())
        lines += ["",
                  f"Key presses {pressed}: refused at once {refused + refused_presets} "
                  f"({refused_presets} presets while the output was on), accepted {completed + sum(failures.values())}.",
                  f"Commands sent {total.sent + app_requests} in {total.operations + app_requests} operations; "
                  f"confirmed {completed}; repeated {total.repeated + app_repeated}; stale {total.stale}; "
                  f"late {total.late}.", "", "Failed operations, as logged:", ""]
        lines += [f"- {count} × {reason}" for reason, count in sorted(failures.items(), key=lambda item: -item[1])]
        if total.problems:
            lines += ["", "Wire problems:", ""] + [f"- {problem}" for problem in total.problems[:20]]
        return lines + [""]

    def log_report(self, console_lines, ended, console):
        errors = logs.lines_at_level(console_lines, ("error",))
        warnings = logs.lines_at_level(console_lines, ("warning",), "[tensimo]")
        distinct = {}
        for line in errors:
            text = line.split(":", 1)[-1].strip()
            distinct[text] = distinct.get(text, 0) + 1
        leaks = obs_process.reported_leaks(os.path.join(self.state, obs_process.CONSOLE_LOG))
        lines = ["## Log and exit", "",
                 f"Error lines: {len(errors)}" + ("" if not errors else " —"), ""]
        lines += [f"- {count} × {text}" for text, count in sorted(distinct.items(), key=lambda item: -item[1])[:20]]
        lines += ["", f"Module warnings: {len(warnings)} (refused presses and failed control operations above)", "",
                  f"OBS ended: {ended}; memory leaks reported at exit: {leaks}"]
        try:
            with open(os.path.join(self.out, "threads-at-exit.txt"), encoding="utf-8") as source:
                left = [line.split(" ", 1)[1].strip() for line in source if not line.startswith("pid ")]
            ours = [name for name in left if name.startswith("tensimo")]
            lines.append(f"Threads when the process ended: {len(left)}, of them the module's: {len(ours)}")
        except OSError:
            lines.append("Threads when the process ended: not recorded")
        return lines + [""]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--minutes", type=float, default=float(os.environ.get("SOAK_MINUTES") or 30))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("SOAK_SEED") or random.randrange(1 << 30)))
    args = parser.parse_args()
    soak = Soak(args.build, args.minutes, args.seed)
    ended = "not started"
    try:
        soak.start()
        soak.run()
        soak.phases()
    finally:
        try:
            ended = soak.finish()
        except Exception as error:
            say(f"cleaning up failed: {error}")
            obs_process.stop(soak.state)
    soak.report(ended)
    return 0


if __name__ == "__main__":
    sys.exit(main())
