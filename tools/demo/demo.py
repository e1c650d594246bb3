"""make demo: simulated supplies and OBS Studio with a demo scene of four Tensimo sources.

    /usr/bin/python3 tools/demo/demo.py --build build      (what scripts/demo.sh runs)

OBS gets a HOME of its own under the output folder (default demo-out/), so the
user's ~/.config/obs-studio is never read or written. With a usable X display the
OBS window opens there; without one OBS runs on a private Xvfb and a screenshot
of the program output is written every few seconds. Ctrl+C or SIGTERM stops OBS,
the simulators and Xvfb.

Environment: DEMO_SECONDS=N stops the demo N seconds after OBS is up;
DEMO_HEADLESS=1 uses Xvfb even when a display is there; DEMO_SHOT_SECONDS sets
the screenshot period (default 5); DEMO_LOCALE the OBS language (default en-US).
"""

import argparse
import base64
import glob
import os
import secrets
import select
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from rig import obs_process, x11_close  # noqa: E402
from rig.session import ObsSession  # noqa: E402
from rig.waiting import WaitTimeout, wait_until  # noqa: E402
from rig.ws_client import ObsError  # noqa: E402

import scene  # noqa: E402
from children import Children  # noqa: E402

# Each supply on its own pseudo-terminal, output on and a slowly wandering load, so
# the graphs move: the KA3005P regulates voltage (its current moves, CV on its
# tile), the RD6006 limits current (its voltage moves, CC on its tile).
SUPPLIES = {
    "ka3005p": ["--model", "KA3005P", "--set-v", "12", "--set-i", "3", "--load", "8"],
    "rd6006": ["--model", "RD6006", "--slaves", "1", "--set-v", "12", "--set-i", "1", "--load", "9"],
    "kwr102": ["--model", "KWR102", "--set-v", "5", "--set-i", "2", "--load", "4"],
}
SUPPLY_COMMON = ["--output", "on", "--drift"]

APP_SETUP = ["style demo", "set demo true", "set setVoltage 9", "set setCurrent 2",
             'set status "KA3005PS · USB"']

READY_TIMEOUT = 30.0
FRAME_TIMEOUT = 90.0
KEPT_SCREENSHOTS = 20
XVFB_SCREEN = "1920x1080x24"
RUNTIME_PREFIX = "tensimo-demo-"


class Stopped(BaseException):
    """SIGINT or SIGTERM arrived: leave whatever is going on and clean up."""


def _on_stop_signal(number, _frame):
    # Later signals must not break the clean-up that this one starts.
    for other in (signal.SIGINT, signal.SIGTERM):
        signal.signal(other, _while_stopping)
    raise Stopped(signal.Signals(number).name)


def _while_stopping(_number, _frame):
    say("already stopping, please wait")


def say(text):
    try:
        print(f"demo: {text}", flush=True)
    except OSError:  # nobody reads any more (a closed pipe): the clean-up must still run
        pass


def relative(path):
    return os.path.relpath(path, os.getcwd())


class Demo:
    def __init__(self, build_dir, out_dir, seconds, headless, shot_seconds, locale):
        self.build_dir = os.path.abspath(build_dir)
        self.out = os.path.abspath(out_dir)
        self.seconds = seconds
        self.force_headless = headless
        self.shot_seconds = shot_seconds
        self.locale = locale
        self.obs_state = os.path.join(self.out, "obs")
        self.logs = os.path.join(self.out, "logs")
        self.devices = os.path.join(self.out, "dev")
        self.control = os.path.join(self.out, "control")
        self.shots = os.path.join(self.out, "screenshots")
        self.recordings = os.path.join(self.out, "recordings")
        self.latest_shot = os.path.join(self.out, "program.png")
        self.children = Children(os.path.join(self.out, "children.json"))
        self.runtime_record = os.path.join(self.out, "runtime-dir")
        self.runtime_dir = None
        self.session = None
        self.headless = True

    # Start

    def prepare(self):
        for folder in (self.out, self.logs, self.devices, self.control, self.shots, self.recordings):
            os.makedirs(folder, exist_ok=True)
        leftovers = self.children.stop_leftovers()
        if leftovers:
            say(f"stopped leftovers of an earlier demo: {', '.join(leftovers)}")
        try:
            obs_process.stop(self.obs_state)
        except Exception:
            pass
        # Nothing of the last run may be mistaken for this one's (the app's "ready" above all).
        for path in glob.glob(os.path.join(self.shots, "*.png")) + glob.glob(os.path.join(self.logs, "*")):
            os.remove(path)
        if os.path.exists(self.latest_shot):
            os.remove(self.latest_shot)
        # The app's channel lives in XDG_RUNTIME_DIR; a private one keeps the demo
        # apart from anything else serving the user's channel. It is short-lived and
        # in /tmp because socket paths are limited to 107 bytes.
        self.remove_runtime_dir(self.recorded_runtime_dir())
        self.runtime_dir = tempfile.mkdtemp(prefix=RUNTIME_PREFIX)
        with open(self.runtime_record, "w", encoding="utf-8") as out:
            out.write(self.runtime_dir)

    def recorded_runtime_dir(self):
        try:
            with open(self.runtime_record, encoding="utf-8") as source:
                return source.read().strip()
        except FileNotFoundError:
            return None

    def remove_runtime_dir(self, path):
        # Only ever a folder this demo made: the record file could hold anything.
        if path and os.path.dirname(path) == tempfile.gettempdir() and \
                os.path.basename(path).startswith(RUNTIME_PREFIX):
            shutil.rmtree(path, ignore_errors=True)
        if os.path.exists(self.runtime_record):
            os.remove(self.runtime_record)

    def program(self, name):
        path = os.path.join(self.build_dir, "tools", name)
        if not os.access(path, os.X_OK):
            raise SystemExit(f"demo: {path} is missing; build first (make build)")
        return path

    def choose_display(self):
        display = os.environ.get("DISPLAY")
        if display and not self.force_headless and x11_close.display_opens(display):
            self.headless = False
            say(f"using the display {display}")
            return
        self.headless = True
        os.environ["DISPLAY"] = self.start_xvfb()
        say(f"no usable display: OBS runs on Xvfb {os.environ['DISPLAY']}")

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        try:
            self.children.start("Xvfb", ["/usr/bin/Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                         XVFB_SCREEN, "-nolisten", "tcp", "-noreset"],
                                os.path.join(self.logs, "xvfb.log"), pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb") as reader:
            number = b""
            deadline = time.monotonic() + READY_TIMEOUT
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([reader], [], [], remaining)[0]:
                    raise SystemExit("demo: Xvfb did not start (see demo-out/logs/xvfb.log)")
                chunk = os.read(reader.fileno(), 16)
                if not chunk:
                    raise SystemExit("demo: Xvfb exited at start (see demo-out/logs/xvfb.log)")
                number += chunk
        return ":" + number.decode().strip()

    def start_supplies(self):
        program = self.program("tensimo-sim")
        ports = {}
        for name, options in SUPPLIES.items():
            link = os.path.join(self.devices, name)
            log = os.path.join(self.logs, f"sim-{name}.log")
            process = self.children.start(
                f"tensimo-sim {name}",
                [program, *options, *SUPPLY_COMMON, "--link", link,
                 "--control", os.path.join(self.control, name)], log)
            self.wait_for_text(log, "READY", process, f"the {name} simulator")
            ports[name] = link
        return ports

    def start_app(self):
        log = os.path.join(self.logs, "app-sim.log")
        ack = os.path.join(self.logs, "app-sim.ack")
        setup = [*APP_SETUP, f'set controlSession "{secrets.token_hex(8)}"']
        command = [self.program("tensimo-app-sim"), "--dir", self.runtime_dir, "--ack", ack,
                   "--commands", os.path.join(self.control, "app")]
        for line in setup:
            command += ["-e", line]
        process = self.children.start("tensimo-app-sim", command, log)
        self.wait_for_text(ack, "ready", process, "the app simulator")

    @staticmethod
    def wait_for_text(path, text, process, what):
        def there():
            if process.poll() is not None:
                raise SystemExit(f"demo: {what} exited at start (see {relative(path)})")
            try:
                with open(path, encoding="utf-8", errors="replace") as source:
                    return text in source.read()
            except FileNotFoundError:
                return False
        wait_until(there, timeout=READY_TIMEOUT, interval=0.05, message=what)

    def start_obs(self, ports):
        environment = {"XDG_RUNTIME_DIR": self.runtime_dir}
        if not self.headless:
            environment["QT_QPA_PLATFORM"] = "xcb"  # the display we checked is an X display
            user_runtime = os.environ.get("XDG_RUNTIME_DIR")
            pulse = os.path.join(user_runtime or "", "pulse", "native")
            if user_runtime and "PULSE_SERVER" not in os.environ and os.path.exists(pulse):
                environment["PULSE_SERVER"] = "unix:" + pulse
        setup = obs_process.ObsSetup(
            profile="tensimo_demo", canvas=scene.CANVAS, locale=self.locale,
            scene_collection=scene.build(ports), websocket=self.headless, environment=environment,
            recordings=self.recordings)
        # Headless, the websocket is how screenshots are taken; in a window nothing
        # needs it, so it stays off and OBS stays in the caller's network.
        state = obs_process.start(self.obs_state, os.path.join(self.build_dir, "tensimo.so"),
                                  os.path.join(REPO, "data"), use_netns=None if self.headless else False,
                                  setup=setup)
        say(f"OBS started (pid {state['pid']}), HOME {relative(state['home'])}, "
            f"console log {relative(state['console_log'])}")
        if self.headless:
            say(f"websocket on 127.0.0.1:{state['port']} with a random password"
                + (" in a private network namespace" if state["netns"] else ""))
        return state

    # Run

    def check_frames(self):
        for name in (scene.KA3005P, scene.RD6006, scene.FOLLOWER, scene.APP):
            try:
                image = self.session.wait_for_frame(name, timeout=FRAME_TIMEOUT)
                say(f"source {name!r} draws ({image.width}x{image.height})")
            except WaitTimeout as error:
                say(f"source {name!r} shows nothing yet: {error}")

    def screenshot(self, number):
        program = self.session.call("GetCurrentProgramScene")["currentProgramSceneName"]
        data = self.session.call("GetSourceScreenshot", {"sourceName": program, "imageFormat": "png"},
                                 timeout=60.0)["imageData"]
        png = base64.b64decode(data.split(",", 1)[1] if data.startswith("data:") else data)
        path = os.path.join(self.shots, f"program-{number:04d}.png")
        with open(path + ".new", "wb") as out:
            out.write(png)
        os.replace(path + ".new", path)
        shutil.copyfile(path, self.latest_shot + ".new")
        os.replace(self.latest_shot + ".new", self.latest_shot)
        for old in sorted(glob.glob(os.path.join(self.shots, "program-*.png")))[:-KEPT_SCREENSHOTS]:
            os.remove(old)
        return path

    def run(self, state):
        deadline = time.monotonic() + self.seconds if self.seconds else None
        if self.headless:
            self.session = ObsSession.connect(self.obs_state)
            self.check_frames()
            say(f"screenshot of the program output every {self.shot_seconds:g} s: "
                f"{relative(self.shots)}/ (latest: {relative(self.latest_shot)})")
        self.print_hints()
        say("running " + (f"for {self.seconds:g} s" if self.seconds else "until Ctrl+C")
            + ("" if self.headless else " or until the OBS window is closed"))
        number, next_shot = 0, time.monotonic()
        while deadline is None or time.monotonic() < deadline:
            if not obs_process.is_our_obs(state):
                say("OBS has exited")
                return
            if self.headless and time.monotonic() >= next_shot:
                next_shot += self.shot_seconds
                try:
                    path = self.screenshot(number + 1)
                except (ObsError, TimeoutError) as error:  # a busy OBS: try again next time
                    say(f"no screenshot this time: {error}")
                    continue
                number += 1
                if number == 1:
                    say(f"first screenshot: {relative(path)}")
            time.sleep(0.2)
        say(f"{self.seconds:g} s are up")

    def print_hints(self):
        say("supplies: " + ", ".join(f"{name} at {relative(os.path.join(self.devices, name))}"
                                     for name in SUPPLIES))
        say(f"simulator commands, e.g.: echo 'output off' > {relative(os.path.join(self.control, 'ka3005p'))}")
        say(f"recordings go to {relative(self.recordings)}, each with the KA3005P's readings beside it "
            "(<video name>.KA3005P.csv)")
        if not self.headless:
            say("F9 START/STOP of the KA3005P (Ctrl+Alt+1…6: presets while its output is OFF), "
                "F10 of the RD6006, F11 through the app once it sends live data: "
                f"echo 'set demo false' > {relative(os.path.join(self.control, 'app'))}")

    # Stop

    def stop(self):
        if self.session is not None:
            try:
                self.session.close()
            except Exception:
                pass
        outcome = obs_process.stop(self.obs_state)
        say(f"OBS: {outcome}")
        stubborn = self.children.stop_all()
        self.remove_runtime_dir(self.runtime_dir)
        if stubborn:
            say(f"could not stop: {', '.join(stubborn)}")
            return False
        say(f"simulators{' and Xvfb' if self.headless else ''} stopped; nothing left running")
        return True


def positive_number(text, what):
    try:
        value = float(text)
    except ValueError:
        raise SystemExit(f"demo: {what} must be a number, not {text!r}")
    if value < 0:
        raise SystemExit(f"demo: {what} must not be negative")
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(description="Tensimo demo: simulated supplies and OBS Studio")
    parser.add_argument("--build", default="build", help="build folder with tensimo.so and tools/")
    parser.add_argument("--out", default=os.environ.get("DEMO_OUT", "demo-out"))
    args = parser.parse_args(argv)

    demo = Demo(args.build, args.out,
                seconds=positive_number(os.environ.get("DEMO_SECONDS") or "0", "DEMO_SECONDS"),
                headless=os.environ.get("DEMO_HEADLESS", "0") not in ("", "0"),
                shot_seconds=positive_number(os.environ.get("DEMO_SHOT_SECONDS") or "5", "DEMO_SHOT_SECONDS")
                or 5.0,
                locale=os.environ.get("DEMO_LOCALE") or "en-US")
    if not os.path.isfile(os.path.join(demo.build_dir, "tensimo.so")):
        raise SystemExit(f"demo: {demo.build_dir}/tensimo.so is missing; build first (make build)")

    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, _on_stop_signal)
    status = 0
    try:
        demo.prepare()
        demo.choose_display()
        ports = demo.start_supplies()
        demo.start_app()
        state = demo.start_obs(ports)
        demo.run(state)
    except Stopped as stop:
        say(f"{stop} received, stopping")
    except obs_process.StartError as error:
        say(f"OBS did not start: {error} (see {relative(os.path.join(demo.obs_state, obs_process.CONSOLE_LOG))})")
        status = 1
    except SystemExit as error:
        print(error, file=sys.stderr, flush=True)
        status = 1
    finally:
        for number in (signal.SIGINT, signal.SIGTERM):
            signal.signal(number, _while_stopping)
        if not demo.stop():
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
