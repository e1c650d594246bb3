"""START/STOP from the host's hotkey, straight to a simulated supply and through
the simulated app's control channel."""

import os
import time
import unittest

from rig import pictures
from rig.pictures import ACCENTS, shows_value_colours
from rig.testcase import ObsTestCase
from rig.waiting import wait_until

TOGGLE = "tensimo.output.toggle"
COMPLETED = "Control command completed"
REFUSED = "[tensimo] START/STOP ignored: disabled, busy, stale or unknown output state"


class StartStop(ObsTestCase):
    NAME = "e2e control"

    def trigger_toggle(self):
        # The host triggers the first hotkey of the name: wait until a source removed
        # before this test is destroyed, taking its hotkey with it.
        wait_until(lambda: self.obs.hotkey_names().count(TOGGLE) == 1, message="one START/STOP hotkey")
        self.obs.trigger_hotkey(TOGGLE)

    def test_hotkey_switches_a_direct_supply_on(self):
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "off")
        self.obs.create_input(self.NAME, settings={"enabled": True, "control_enabled": True, "model": "KA3005P",
                                                   "com": supply.link})
        self.obs.wait_for_frame(self.NAME, lambda image: shows_value_colours(image, ACCENTS), timeout=30)
        self.trigger_toggle()
        wait_until(lambda: supply.state()["output"] == "on", timeout=20, message="the output switched on")
        wait_until(lambda: any("Control command completed" in line for line in self.console.lines()),
                   message="the control log line")
        self.assertNoModuleProblems(levels=("error", "warning"))

    def test_hotkey_switches_the_app_output_off(self):
        self.requireOcr()
        self.start_app("set outputOn true", "control check")
        self.obs.create_input(self.NAME, settings={"enabled": True, "control_enabled": True, "mode": "bridge",
                                                   "show_status": True, "language": "en"})
        self.obs.wait_for_frame(self.NAME, lambda image: shows_value_colours(image, ACCENTS), timeout=30)
        status = pictures.status_watcher(self.obs, self.NAME)
        status.wait_for("Connected to Tensimo · OUTPUT ON")

        self.trigger_toggle()
        # The app accepted the request, and its next lines report the output off.
        status.wait_for("Connected to Tensimo · STOP — graph paused")
        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()

    def count_console(self, text):
        return sum(1 for line in self.console.lines() if text in line)

    @staticmethod
    def wire_lines(wire_log, request):
        with open(wire_log, encoding="utf-8", errors="replace") as log:
            return sum(1 for line in log if line.rstrip("\n").endswith(" " + request))

    def test_every_press_of_a_remote_panel_counts(self):
        # A Stream Deck presses through TriggerHotkeyByName, with no release ever.
        wire = self.simulator_file("remote.wire")
        supply = self.start_supply("remote", "KA3005P", "--output", "off", "--log", wire)
        self.obs.create_input(self.NAME, settings={"enabled": True, "control_enabled": True, "model": "KA3005P",
                                                   "com": supply.link})
        self.obs.wait_for_frame(self.NAME, lambda image: shows_value_colours(image, ACCENTS), timeout=30)
        for expected in ("on", "off", "on"):
            # The press after the one before has finished and been read back; one
            # the time rules turn away sends nothing, so the panel is pressed again.
            for _ in range(5):
                done, refused = self.count_console(COMPLETED), self.count_console(REFUSED)
                pressed_at = time.monotonic()
                self.trigger_toggle()
                wait_until(lambda: self.count_console(COMPLETED) > done or self.count_console(REFUSED) > refused,
                           timeout=20, message="the press carried out or refused")
                if self.count_console(COMPLETED) > done:
                    break
                # Turned away by the time rules (a press within half a second of the
                # last, a display not yet fresh): a person presses again a moment later.
                wait_until(lambda: time.monotonic() - pressed_at > 0.6, message="the key spacing")
            wait_until(lambda: supply.state()["output"] == expected, timeout=20, message=f"the output {expected}")
            polls = self.wire_lines(wire, "STATUS?")
            wait_until(lambda: self.wire_lines(wire, "STATUS?") >= polls + 2, message="the new state read back")
        self.assertEqual(self.count_console(COMPLETED), 3)
        self.assertEqual((self.wire_lines(wire, "OUT1"), self.wire_lines(wire, "OUT0")), (2, 1))
        self.assertObsAlive()

    def test_log_names_the_source_with_each_change_and_refusal(self):
        supply = self.start_supply("logged", "KA3005P", "--output", "off")
        self.obs.create_input(self.NAME, settings={"enabled": True, "model": "KA3005P", "com": supply.link,
                                                   "language": "pl"})
        self.obs.wait_for_frame(self.NAME, lambda image: shows_value_colours(image, ACCENTS), timeout=30)
        connected = f"[tensimo] {self.NAME}: KA3005P · {os.path.basename(supply.link)}"
        wait_until(lambda: self.count_console(connected) == 1, message="the connection in the log")

        # Control is not allowed: the one reason, in English, under the source's name.
        self.trigger_toggle()
        wait_until(lambda: self.count_console(
            f"[tensimo] {self.NAME}: START/STOP ignored: Allow START/STOP in source properties") == 1,
                   message="the refusal with its reason")
        self.assertEqual(self.count_console(REFUSED), 1)

        supply.stop()
        lost = f"[tensimo] {self.NAME}: COM port busy or unavailable"
        wait_until(lambda: self.count_console(lost) == 1, timeout=20, message="the lost port in the log")
        supply.start()
        wait_until(lambda: self.count_console(connected) == 2, timeout=30, message="the connection back")
        self.assertEqual(self.count_console(lost), 1, "each change once, whatever the attempts in between")
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
