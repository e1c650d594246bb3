"""Faults in the real OBS: a supply unplugged in the middle of a poll and in the
middle of a quick preset, supplies that never answer sense (garbage, noise, a port
failing with EIO), and a companion app that quits in the middle of a control
request or sends a line of a megabyte."""

import time
import unittest

from rig import pictures, process_stats
from rig.pictures import ACCENTS, shows_value_colours
from rig.testcase import ObsTestCase
from rig.waiting import wait_until

FRESH_TIMEOUT = 30.0
RECONNECT_PAUSE = 1.0
PORT_SETTLE = 0.3
# A bound on "live again" that a machine busy with other work still keeps; a second
# failed attempt on the way would cost a whole reconnect pause more. Frames are
# looked at four times a second.
RECOVERY_SLACK = 2.5
# The module refuses a press while the reading on show is more than 1.5 s old, as a
# machine busy with other work can make it, and logs "… ignored: …".
REFUSED = " ignored: "
PRESS_TRIES = 5
# The worker's share is measured over this many requests and events at the faulty
# supply (about five seconds of tries at the pace a sensible worker keeps), however
# long a busy machine makes them take.
CPU_WINDOW_EVENTS = 10
CPU_SHARE = 0.10  # of one core, for every worker thread of the module together


def worker_cpu_seconds(obs):
    return process_stats.cpu_seconds_by_name(obs.state["pid"]).get("tensimo-worker", 0.0)


def fresh(image):
    return shows_value_colours(image, ACCENTS)


def logged(cursor, text):
    return [line for line in cursor.lines() if text in line]


def press_until_taken(case, name, key, taken):
    """Presses Ctrl+Alt+key until taken() holds. A refused press sends nothing, so it
    is made again once the source shows fresh values."""
    for _ in range(PRESS_TRIES):
        cursor = case.obs.console_cursor()
        case.obs.trigger_key_sequence(key, control=True, alt=True)
        outcome = wait_until(lambda: "taken" if taken() else ("refused" if logged(cursor, REFUSED) else None),
                             message=f"the press of {key} taken or refused")
        if outcome == "taken":
            return
        case.obs.wait_for_frame(name, fresh, timeout=FRESH_TIMEOUT)
    case.fail(f"every one of {PRESS_TRIES} presses of {key} was refused")


def assert_live_again(case, name, bring_back, cycle, what):
    """Brings the supply or app back and checks the source is live within one reconnect
    pause and one cycle (its poll period, and for a port the time it settles)."""
    started = time.monotonic()
    bring_back()
    case.obs.wait_for_frame(name, fresh, timeout=FRESH_TIMEOUT)
    back_after = time.monotonic() - started
    print(f"live again {back_after:.2f} s after the {what} came back")
    case.assertLessEqual(back_after, RECONNECT_PAUSE + cycle + RECOVERY_SLACK)


def seen_after(status, phrase, provoke, attempts=5):
    """Provokes a failure whose reason shows for half a second, until the reason is read.

    Taking a screenshot may itself take a good part of that half second on a busy
    machine; a reason that never shows is missed every time, one that does is not.
    """
    for _ in range(attempts):
        provoke()
        try:
            return status.catch(phrase, timeout=6.0)
        except AssertionError as missed:
            last = missed
    raise last


class SupplyFaults(ObsTestCase):
    NAME = "e2e faults"

    def create_direct(self, supply, interval=100):
        self.obs.create_input(self.NAME, settings={
            "enabled": True, "control_enabled": True, "model": supply.model, "com": supply.link,
            "interval": interval, "show_status": True, "language": "en"})

    def wire(self, path):
        with open(path, encoding="utf-8", errors="replace") as source:
            return [line.rstrip("\n").split(" ", 1)[1] for line in source if " " in line]

    def test_unplugged_in_the_middle_of_a_poll_and_of_a_preset(self):
        self.requireOcr()
        wire_log = self.simulator_file("ka3005p.wire.log")
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "off", "--log", wire_log)
        self.create_direct(supply)
        self.obs.wait_for_frame(self.NAME, fresh, timeout=FRESH_TIMEOUT)
        status = pictures.status_watcher(self.obs, self.NAME)

        # In the middle of the current's reply: the two bytes that came are no
        # measurement. The line stays down until it is plugged in again.
        def pull_the_plug():
            if not fresh(self.obs.screenshot(self.NAME)):
                supply.command("reconnect")
                self.obs.wait_for_frame(self.NAME, fresh, timeout=FRESH_TIMEOUT)
            supply.command("unplug-at IOUT1? 2")

        seen_after(status, "COM error", pull_the_plug)
        status.wait_for("COM port busy or unavailable")
        assert_live_again(self, self.NAME, lambda: supply.command("reconnect"), 0.1 + PORT_SETTLE, "supply")

        # In the middle of quick preset 3 (5 V / 2 A): the current limit went out, the
        # voltage reached the supply, and the line dropped before the read-back.
        self.obs.press_button(self.NAME, "bind_presets")
        control = self.obs.console_cursor()
        supply.command("unplug-at VSET1: 0")
        press_until_taken(self, self.NAME, "OBS_KEY_3", lambda: logged(control, "[tensimo] Control"))
        outcome = logged(control, "[tensimo] Control")
        self.assertTrue(outcome[0].endswith("[tensimo] Control: COM error"), outcome)
        supply.command("reconnect")
        self.obs.wait_for_frame(self.NAME, fresh, timeout=FRESH_TIMEOUT)
        polled = len(self.wire(wire_log))
        wait_until(lambda: len(self.wire(wire_log)) > polled + 30, message="polls on the line that came back")
        sent = self.wire(wire_log)
        self.assertEqual(sent.count("ISET1:2.000"), 1)
        self.assertEqual(sent.count("VSET1:5.000"), 1)
        self.assertEqual(len(logged(control, "[tensimo] Control")), 1, "one outcome for one press")
        self.assertNoModuleProblems()
        self.assertObsAlive()

    def test_supplies_that_never_answer_sense(self):
        self.requireOcr()
        cases = (("KA3005P", "garbage", "Invalid measurement"),
                 ("KWR102", "noise", "Invalid response"),
                 ("KA3005P", "eio", "COM error"))
        for model, fault, message in cases:
            with self.subTest(model=model, fault=fault):
                wire_log = self.simulator_file(f"{model.lower()}-{fault}.wire.log")
                supply = self.start_supply(f"{model.lower()}-{fault}", model, "--output", "on", "--fault", fault,
                                           "--log", wire_log)
                self.create_direct(supply, interval=50)
                status = pictures.status_watcher(self.obs, self.NAME)
                status.catch(message)

                seen = len(self.wire(wire_log))
                before = worker_cpu_seconds(self.obs)
                started = time.monotonic()
                wait_until(lambda: len(self.wire(wire_log)) >= seen + CPU_WINDOW_EVENTS,
                           message=f"{CPU_WINDOW_EVENTS} more tries at the supply")
                window = time.monotonic() - started
                share = (worker_cpu_seconds(self.obs) - before) / window
                self.assertObsAlive()
                print(f"{model} {fault}: the worker used {100 * share:.1f} % of a core over {window:.1f} s")
                self.assertLess(share, CPU_SHARE)
                status.catch(message)  # still saying why
                self.obs.remove_input(self.NAME)
                supply.stop()
        self.assertNoModuleProblems()
        self.assertObsAlive()


class AppFaults(ObsTestCase):
    NAME = "e2e app faults"

    def create_bridge(self):
        self.obs.create_input(self.NAME, settings={"enabled": True, "control_enabled": True, "mode": "bridge",
                                                   "show_status": True, "language": "en"})
        self.obs.wait_for_frame(self.NAME, fresh, timeout=FRESH_TIMEOUT)

    def test_app_quits_in_the_middle_of_a_control_request_and_comes_back(self):
        requests_log = self.simulator_file("app-control.log")

        def requests():
            try:
                with open(requests_log, encoding="utf-8") as source:
                    return [line for line in source.read().splitlines() if line]
            except FileNotFoundError:
                return []

        app = self.start_app("set outputOn false", "control silent", control_log=requests_log)
        self.create_bridge()
        self.obs.press_button(self.NAME, "bind_presets")
        control = self.obs.console_cursor()
        press_until_taken(self, self.NAME, "OBS_KEY_2", lambda: len(requests()) == 1)
        app.command("stop")
        wait_until(lambda: logged(control, "[tensimo] Control: "), message="the request's outcome")
        self.assertEqual(len(logged(control, "START/STOP not confirmed; the command is not repeated")), 1)

        app.command("control check")
        assert_live_again(self, self.NAME, lambda: app.command("start"), 0.05, "app")
        self.assertEqual(len(requests()), 1, "the unanswered request was sent again")

        press_until_taken(self, self.NAME, "OBS_KEY_2", lambda: len(requests()) == 2)
        try:
            wait_until(lambda: logged(control, "Control command completed"), message="the second request confirmed")
        except AssertionError as timeout:
            raise AssertionError(f"{timeout}; the module said {logged(control, '[tensimo] ')}") from None
        self.assertEqual(len(requests()), 2)
        self.assertObsAlive()

    def test_a_line_of_a_megabyte(self):
        self.requireOcr()
        app = self.start_app()
        self.create_bridge()
        status = pictures.status_watcher(self.obs, self.NAME)
        def send_the_line():
            self.obs.wait_for_frame(self.NAME, fresh, timeout=FRESH_TIMEOUT)
            app.command("long 1048576")

        seen_after(status, "Invalid Tensimo data", send_the_line)
        self.obs.wait_for_frame(self.NAME, fresh, timeout=FRESH_TIMEOUT)
        status.wait_for("Connected to Tensimo")
        self.assertNoModuleProblems()
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
