"""The module built with AddressSanitizer in the real OBS, under the use that once ended
in heap corruption: Tensimo property dialogs opened, resized and closed again and
again (xdotool, as a hand would) while the sources' settings change over
obs-websocket (SetInputSettings), as a remote panel changes them.

OBS itself is not instrumented: the sanitizer's runtime is preloaded into it, so every
allocation of the process goes through ASan and the module's own accesses are checked.
A report (ASan or UBSan) ends OBS at once; the run then fails and names the report.

    make soak-asan              # or, by hand: make build-asan-module, then
    xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 -B tests/soak/asan_dialogs.py \
        --module build-asan/tensimo.so --build build [--minutes 20] [--seed N]

The report goes to <module's folder>/asan-dialogs/report.md and is printed.
"""

import argparse
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from rig import obs_process, process_stats  # noqa: E402
from rig.session import SOURCE_KIND, ObsSession  # noqa: E402
from rig.simulators import AppSimulator, SupplySimulator  # noqa: E402
from rig.waiting import wait_until  # noqa: E402
from rig.ws_client import ObsRequestError  # noqa: E402

DIALOG_TITLE = "Properties for '{}'"
CHOICES = {
    "layout": ["combined", "tiles", "graph"],
    "skin": ["DarkPremium", "Classic"],
    "language": ["pl", "en", "uk", "vi", "fr", "es"],
    "model": ["KA3005P", "KA3010P", "KA3005PS"],
    "interval": [50, 100, 250, 1000, 2000],
    "animation_fps": [1, 10, 20, 30, 60],
    "plot_opacity": [0, 35, 100],
}
# Keys a settings change leaves alone: where the source reaches its supply.
FIXED = {"com", "mode", "transport", "ip", "port", "follow_source", "tensimo_source_id", "save_readings"}


def say(text):
    print(f"[asan-dialogs] {text}", flush=True)


def sanitizer_runtime():
    """The shared ASan runtime of the clang that built the module."""
    found = subprocess.run(["clang", "--print-file-name=libclang_rt.asan-x86_64.so"], capture_output=True,
                           text=True, check=True).stdout.strip()
    if not os.path.isfile(found):
        raise SystemExit(f"no ASan runtime at {found} (make deps installs libclang-rt-14-dev)")
    return found


def xdotool(*arguments, check=False):
    result = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=20)
    if check and result.returncode != 0:
        raise RuntimeError(f"xdotool {' '.join(arguments)}: {result.stderr.strip()}")
    return result.stdout.split()


class Run:
    def __init__(self, module, build, minutes, seed):
        self.module = os.path.abspath(module)
        self.build = os.path.abspath(build)
        self.minutes = minutes
        self.seed = seed
        self.rng = random.Random(seed)
        self.out = os.path.join(os.path.dirname(self.module), "asan-dialogs")
        self.state = os.path.join(self.out, "state")
        self.stopping = threading.Event()
        self.counts = {"dialogs opened": 0, "resizes": 0, "closed by Escape": 0, "closed by Return": 0,
                       "settings changes": 0, "dialogs that never showed": 0, "dialogs left open": 0, "questions answered": 0,
                       "failed requests": 0}
        self.count_lock = threading.Lock()
        self.memory = []
        self.simulators = []
        self.obs = None
        self.pid = None
        self.names = []

    def count(self, what):
        with self.count_lock:
            self.counts[what] += 1

    def start(self):
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        os.environ.setdefault("TENSIMO_E2E_SIM", os.path.join(self.build, "tools", "tensimo-sim"))
        os.environ.setdefault("TENSIMO_E2E_APP_SIM", os.path.join(self.build, "tools", "tensimo-app-sim"))
        supply = SupplySimulator(os.path.join(self.out, "ka3005p"), "KA3005P", "--output", "on", "--load", "8",
                                 "--drift", log_path=os.path.join(self.out, "ka3005p.sim.log")).start()
        self.simulators.append(supply)
        asan = ":".join(["halt_on_error=1", "abort_on_error=0", "detect_leaks=0", "verify_asan_link_order=0",
                         "detect_odr_violation=0", f"log_path={os.path.join(self.out, 'asan')}",
                         "print_summary=1"])
        setup = obs_process.ObsSetup(preload=sanitizer_runtime(),
                                     environment={"ASAN_OPTIONS": asan,
                                                  "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"})
        state = obs_process.start(self.state, self.module, os.path.join(REPO, "data"), setup=setup)
        self.pid = state["pid"]
        self.obs = ObsSession.connect(self.state)
        self.simulators.append(AppSimulator(state["runtime_dir"], log_path=os.path.join(self.out, "app.sim.log"))
                               .start())
        main = "ASan KA3005P"
        self.obs.create_input(main, settings={"enabled": True, "com": supply.link, "model": "KA3005P",
                                              "interval": 100, "show_setpoints": True, "show_status": True})
        self.obs.create_input("ASan follower", settings={"enabled": True, "follow_source": self.obs.follow_id(main),
                                                         "layout": "graph"})
        self.obs.create_input("ASan app", settings={"enabled": True, "mode": "bridge", "skin": "Classic"})
        self.obs.create_input("ASan idle", settings={"enabled": False})
        self.names = [main, "ASan follower", "ASan app", "ASan idle"]
        self.defaults = self.obs.default_settings(SOURCE_KIND)
        say(f"OBS {state['obs_version']} (pid {self.pid}) with the ASan module; {self.minutes} min, seed {self.seed}")

    def random_change(self, rng):
        key = rng.choice([k for k in self.defaults if k not in FIXED])
        default = self.defaults[key]
        if key in CHOICES:
            value = rng.choice(CHOICES[key])
        elif isinstance(default, bool):
            value = rng.random() < 0.5
        elif isinstance(default, int):
            value = rng.choice([0, 1, default, default * 2, -5, 1 << 20])
        elif isinstance(default, float):
            value = rng.choice([0.0, default, default * 3, -1.5, 1e9])
        elif isinstance(default, str):
            value = rng.choice([default, "", "Ż" * rng.randint(1, 80), "#ff00ff"])
        elif isinstance(default, dict):
            value = rng.choice([{}, default, {"face": "DejaVu Sans", "size": rng.randint(6, 200)}])
        else:
            value = default
        return key, value

    def change_settings(self):
        """A remote panel of its own: a connection of its own (a client serves one thread)."""
        rng = random.Random(self.seed + 1)
        with ObsSession.connect(self.state) as panel:
            while not self.stopping.wait(rng.uniform(0.05, 0.4)):
                name = rng.choice(self.names)
                key, value = self.random_change(rng)
                try:
                    panel.call("SetInputSettings", {"inputName": name, "inputSettings": {key: value}})
                    self.count("settings changes")
                except ObsRequestError:
                    self.count("failed requests")

    def close_leftovers(self):
        """Answers and closes what an earlier round left on screen. OBS 29 must never be
        asked for a dialog while another is still open: it closes the old one, whose
        "Settings Changed" question then runs a nested event loop in which the old
        dialog is deleted with the question inside it (a bad free in OBS itself, which
        the sanitizer reports as such)."""
        for _ in range(10):
            questions = xdotool("search", "--onlyvisible", "--name", "^Settings Changed$")
            dialogs = xdotool("search", "--onlyvisible", "--name", "^Properties for '")
            if not questions and not dialogs:
                return True
            xdotool("windowfocus", "--sync", (questions or dialogs)[-1])
            target = (questions or dialogs)[-1]
            xdotool("key", "Return" if questions else "Escape")
            # The window's answer to the key comes through the event loop.
            try:
                wait_until(lambda: target not in xdotool("search", "--onlyvisible", "--name", "."),
                           timeout=2, interval=0.05, message="the window closed")
            except AssertionError:
                pass
        return False

    def dialog_round(self):
        if not self.close_leftovers():
            self.count("dialogs left open")
            return
        name = self.rng.choice(self.names)
        self.obs.call("OpenInputPropertiesDialog", {"inputName": name})
        title = DIALOG_TITLE.format(name)
        windows = []
        try:
            wait_until(lambda: windows.extend(xdotool("search", "--onlyvisible", "--name", title)) or windows,
                       timeout=15, interval=0.05, message=f"the dialog of {name!r}")
        except AssertionError:
            self.count("dialogs that never showed")
            return
        self.count("dialogs opened")
        window = windows[-1]
        for _ in range(self.rng.randint(1, 6)):
            width, height = self.rng.randint(200, 1250), self.rng.randint(150, 1000)
            xdotool("windowsize", window, str(width), str(height))
            self.count("resizes")
            # The pace of a hand dragging the corner, then looking; nothing is checked here.
            time.sleep(self.rng.uniform(0.05, 0.6))
        # Escape is Cancel (the dialog puts back the settings it opened with); Return is OK.
        # Xvfb has no window manager: the dialog gets the keyboard focus directly.
        key = self.rng.choice(["Escape", "Return"])
        # With settings changed meanwhile, OBS asks whether to keep them ("Settings
        # Changed"); Return takes its default answer.
        for attempt in (key, "Return", "Return", "Escape", "Return"):
            questions = xdotool("search", "--onlyvisible", "--name", "^Settings Changed$")
            xdotool("windowfocus", "--sync", questions[-1] if questions else window)
            xdotool("key", attempt)
            if questions:
                self.count("questions answered")
            try:
                wait_until(lambda: window not in xdotool("search", "--onlyvisible", "--name", title), timeout=1.5,
                           interval=0.05, message="the dialog closing")
                self.count(f"closed by {attempt}")
                return
            except AssertionError:
                continue
        self.count("dialogs left open")

    def run(self):
        changer = threading.Thread(target=self.change_settings, daemon=True)
        changer.start()
        end = time.monotonic() + self.minutes * 60
        last_report = time.monotonic()
        while time.monotonic() < end and obs_process.is_our_obs(self.obs.state):
            try:
                self.dialog_round()
            except Exception as error:  # OBS going away is reported below
                if not obs_process.is_our_obs(self.obs.state):
                    break
                say(f"dialog round failed: {error}")
                self.count("failed requests")
            if time.monotonic() - last_report >= 60:
                last_report = time.monotonic()
                self.memory.append(process_stats.resident_kb(self.pid))
                say(f"{(end - time.monotonic()) / 60:.1f} min left, resident {self.memory[-1] / 1024:.0f} MB, "
                    f"{json.dumps(self.counts)}")
        self.stopping.set()
        changer.join(10)

    def finish(self):
        alive = obs_process.is_our_obs(self.obs.state)
        self.obs.close()
        ended = obs_process.stop(self.state) if alive else "crashed or ended by a sanitizer report"
        for simulator in reversed(self.simulators):
            simulator.stop()
        reports = sorted(glob.glob(os.path.join(self.out, "asan*")))
        findings = []
        for path in reports:
            with open(path, encoding="utf-8", errors="replace") as source:
                findings.append((path, source.read()))
        console = os.path.join(self.state, obs_process.CONSOLE_LOG)
        with open(console, encoding="utf-8", errors="replace") as source:
            runtime_errors = [line.strip() for line in source if "runtime error:" in line]
        lines = ["# AddressSanitizer run: Tensimo property dialogs", "",
                 f"Seed {self.seed}, {self.minutes} min; OBS ended: {ended}", "",
                 *[f"- {what}: {count}" for what, count in self.counts.items()], "",
                 "Resident memory by minute (MB): " + ", ".join(f"{kb / 1024:.0f}" for kb in self.memory), "",
                 f"Sanitizer reports: {len(findings)}; UBSan runtime errors in the console: {len(runtime_errors)}"]
        for path, text in findings:
            lines += ["", f"## {os.path.basename(path)}", "", "```", text[:20000], "```"]
        lines += [f"- {line}" for line in runtime_errors[:20]]
        report = "\n".join(lines) + "\n"
        with open(os.path.join(self.out, "report.md"), "w", encoding="utf-8") as sink:
            sink.write(report)
        print(report)
        return not findings and not runtime_errors and alive


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--module", default="build-asan/tensimo.so")
    parser.add_argument("--build", default="build", help="where the simulators are built")
    parser.add_argument("--minutes", type=float, default=20)
    parser.add_argument("--seed", type=int, default=random.randrange(1 << 30))
    args = parser.parse_args()
    run = Run(args.module, args.build, args.minutes, args.seed)
    clean = False
    try:
        run.start()
        run.run()
    finally:
        if run.obs is not None:
            clean = run.finish()
        else:
            obs_process.stop(run.state)
    return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main())
