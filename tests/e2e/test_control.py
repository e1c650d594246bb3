"""START/STOP from the host's hotkey, straight to a simulated supply and through
the simulated app's control channel."""

import unittest

from rig import pictures
from rig.pictures import ACCENTS, shows_value_colours
from rig.testcase import ObsTestCase
from rig.waiting import wait_until

TOGGLE = "tensimo.output.toggle"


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


if __name__ == "__main__":
    unittest.main()
