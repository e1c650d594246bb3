"""The simulated supplies and the simulated companion app, as processes a journey
starts and stops.

    with SupplySimulator(link, "KA3005P", "--output", "on") as supply:
        obs.create_input("Meter", settings={"enabled": True, "model": "KA3005P", "com": supply.link})
        supply.command("set v 12")
        supply.stop(); supply.start()     # the same link points at the new line

    with AppSimulator(obs.state["runtime_dir"], "set voltage 7.5") as app:
        app.command("set demo true")

The programs come from TENSIMO_E2E_SIM and TENSIMO_E2E_APP_SIM (CMake passes the
built targets). Both are stopped at the latest when the with-block ends; a test
that starts one outside a with-block registers stop() with addCleanup.
"""

import os
import queue
import signal
import subprocess
import threading
import time

from .waiting import wait_until

SIM_ENV = "TENSIMO_E2E_SIM"
APP_SIM_ENV = "TENSIMO_E2E_APP_SIM"

START_TIMEOUT = 20.0
REPLY_TIMEOUT = 10.0
STOP_TIMEOUT = 10.0


def program(variable):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"{variable} does not name a built program ({path!r}): run through ctest, "
                           f"or export it (build/tools/tensimo-sim, build/tools/tensimo-app-sim)")
    return path


def _end_process(process, polite):
    """Asks the process to stop (polite()), then terminates and kills it if it does not."""
    if process.poll() is None:
        try:
            polite()
        except OSError:
            pass
        try:
            process.wait(STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(STOP_TIMEOUT)
    for stream in (process.stdin, process.stdout):
        if stream is not None:
            stream.close()


class SupplySimulator:
    """tensimo-sim serving one line on a pseudo-terminal behind the symlink `link`.

    The module is given the link as its "com" setting; a restarted simulator puts
    a new pseudo-terminal behind the same link, as a supply plugged in again would.
    """

    def __init__(self, link, model="KA3005P", *options, log_path=None):
        self.link = link
        self.model = model
        self.options = list(options)
        self.log_path = log_path or link + ".log"
        self.endpoint = None
        self._process = None
        self._lines = None

    def start(self):
        if self.running():
            raise RuntimeError("the simulator is already running")
        command = [program(SIM_ENV), "--model", self.model, "--link", self.link, *self.options]
        with open(self.log_path, "ab") as log:
            self._process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                                             text=True, bufsize=1, close_fds=True)
        self._lines = queue.Queue()
        threading.Thread(target=self._read_output, args=(self._process.stdout, self._lines), daemon=True).start()
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            line = self._next_line(max(0.1, deadline - time.monotonic()), "READY")
            if line.startswith("ENDPOINT "):
                self.endpoint = line.split(" ", 1)[1]
            elif line == "READY":
                break
        if os.path.realpath(self.link) != self.endpoint:
            raise RuntimeError(f"{self.link} does not point at the simulator's line {self.endpoint}")
        return self

    def running(self):
        return self._process is not None and self._process.poll() is None

    def stop(self):
        """Ends the simulator: its line hangs up and the link goes away."""
        if self._process is None:
            return
        process, self._process = self._process, None

        def quit_command():
            process.stdin.write("quit\n")
            process.stdin.flush()

        _end_process(process, quit_command)

    def command(self, line):
        """Runs one control command ("set v 12", "output on", "fault silent"); returns the "OK ..." reply."""
        if not self.running():
            raise RuntimeError("the simulator is not running")
        self._process.stdin.write(line + "\n")
        self._process.stdin.flush()
        reply = self._next_line(REPLY_TIMEOUT, f"a reply to {line!r}")
        if not reply.startswith("OK"):
            raise RuntimeError(f"simulator refused {line!r}: {reply}")
        return reply

    def state(self, slave=None):
        """The supply's state from "get": {"output": "on", "setv": 5.0, ...} (one slave of a RIDEN line)."""
        reply = self.command("get" if slave is None else f"slave {slave} get")
        state = {}
        for part in reply.split("|")[1:]:
            for pair in part.split():
                key, _, value = pair.partition("=")
                try:
                    state[key] = float(value)
                except ValueError:
                    state[key] = value
        return state

    def _next_line(self, timeout, what):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise RuntimeError(f"tensimo-sim gave no {what} within {timeout:.0f} s (see {self.log_path})") from None
        if line is None:
            raise RuntimeError(f"tensimo-sim ended before {what} (see {self.log_path})")
        return line

    @staticmethod
    def _read_output(stream, lines):
        for line in stream:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class AppSimulator:
    """tensimo-app-sim serving the companion app's sockets in runtime_dir.

    OBS runs with the same XDG_RUNTIME_DIR (the rig's state/runtime), so a bridge
    source in OBS finds the simulated app. Commands are those of
    `tensimo-app-sim --help`; each is acknowledged before command() returns.
    """

    def __init__(self, runtime_dir, *initial_commands, log_path=None, control_log=None):
        self.runtime_dir = runtime_dir
        self.initial_commands = list(initial_commands)
        self.log_path = log_path or os.path.join(runtime_dir, "app-sim.log")
        self.control_log = control_log  # every control request received, one line each
        self.ack_path = os.path.join(runtime_dir, f"app-sim-{os.getpid()}.ack")
        self._process = None
        self._acks_seen = 0

    def start(self):
        if self._process is not None and self._process.poll() is None:
            raise RuntimeError("the app simulator is already running")
        if os.path.exists(self.ack_path):
            os.remove(self.ack_path)
        self._acks_seen = 0
        command = [program(APP_SIM_ENV), "--stdin", "--ack", self.ack_path]
        if self.control_log:
            command += ["--log", self.control_log]
        for initial in self.initial_commands:
            command += ["-e", initial]
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir)
        with open(self.log_path, "ab") as log:
            self._process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=log, stderr=log, text=True,
                                             bufsize=1, env=environment, close_fds=True)
        ready = self._wait_acks(1, START_TIMEOUT, "serving")
        if ready[0] != "ready":
            raise RuntimeError(f"tensimo-app-sim did not start: {ready[0]} (see {self.log_path})")
        return self

    def stop(self):
        if self._process is None:
            return
        process, self._process = self._process, None
        _end_process(process, lambda: process.send_signal(signal.SIGTERM))
        if os.path.exists(self.ack_path):
            os.remove(self.ack_path)

    def command(self, line):
        self._process.stdin.write(line + "\n")
        self._process.stdin.flush()
        outcome = self._wait_acks(1, REPLY_TIMEOUT, f"an answer to {line!r}")[0]
        if outcome != "ok":
            raise RuntimeError(f"app simulator refused {line!r}: {outcome}")

    def _wait_acks(self, count, timeout, what):
        def new_acks():
            if self._process.poll() is not None:
                raise AssertionError(f"tensimo-app-sim exited with {self._process.returncode} (see {self.log_path})")
            try:
                with open(self.ack_path, encoding="utf-8") as source:
                    lines = source.read().splitlines()
            except FileNotFoundError:
                return None
            fresh = lines[self._acks_seen:]
            return fresh if len(fresh) >= count else None

        acks = wait_until(new_acks, timeout=timeout, interval=0.05, message=f"tensimo-app-sim {what}")
        self._acks_seen += count
        return acks[:count]

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
