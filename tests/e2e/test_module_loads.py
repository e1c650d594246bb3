"""The module in the real OBS: it loads, offers its source kind with the right
defaults, and sources (a main one and its followers) live and die cleanly."""

import os
import unittest

from rig.session import SOURCE_KIND
from rig.testcase import ObsTestCase
from rig.waiting import wait_until

FONT = {"face": "Segoe UI", "size": 40, "flags": 1}

DEFAULTS = {
    "enabled": False, "language": "auto", "skin": "DarkPremium", "animated_waves": True,
    "animation_fps": 15, "control_enabled": False, "layout": "combined", "follow_source": "",
    "watermark": True, "save_readings": False, "mode": "direct", "model": "KA3005PS", "transport": "serial", "com": "",
    "ip": "192.168.1.100", "port": 18190, "slave": 1, "baud": 115200, "interval": 100, "seconds": 60,
    "graph": True, "line_v": True, "line_a": True, "units": True, "inherit": False,
    "show_setpoints": False, "show_status": False, "show_regulation": False, "show_energy": False,
    "show_supply_details": False, "energy_from_recording": False, "display_delay_ms": 0,
    "plot_opacity": 100, "background": 3995080720,
    "show_v": True, "show_a": True, "show_w": True, "dp_v": 3, "dp_a": 3, "dp_w": 2,
    "color_v": 4286281709, "color_a": 4288403572, "color_w": 4294948974,
    "font_v": FONT, "font_a": FONT, "font_w": FONT,
}


class ModuleLoads(ObsTestCase):
    def test_source_kind_is_offered(self):
        self.assertIn(SOURCE_KIND, self.obs.input_kinds())

    def test_defaults_are_the_settings_table(self):
        self.assertEqual(self.obs.default_settings(), DEFAULTS)

    def test_load_is_logged_with_the_built_version(self):
        version = os.environ.get("TENSIMO_E2E_VERSION", "0.4.0")
        self.assertIn(f"[tensimo] Native plugin {version} loaded", self.obs.log_file_text())


class SourceLifecycle(ObsTestCase):
    MAIN = "e2e main"
    FOLLOWERS = ("e2e follower 1", "e2e follower 2")

    def test_main_and_followers_live_update_and_go(self):
        self.obs.create_input(self.MAIN)
        main_id = self.obs.follow_id(self.MAIN)
        self.assertTrue(main_id)
        for follower in self.FOLLOWERS:
            self.obs.create_input(follower, settings={"follow_source": main_id})

        for follower in self.FOLLOWERS:
            self.assertEqual(self.obs.input_settings(follower)["follow_source"], main_id)
        follower_ids = {self.obs.follow_id(follower) for follower in self.FOLLOWERS}
        self.assertEqual(len(follower_ids | {main_id}), 3, "every source has an id of its own")

        self.obs.set_input_settings(self.MAIN, {"layout": "tiles", "seconds": 120, "language": "en"})
        self.obs.set_input_settings(self.FOLLOWERS[0], {"layout": "graph", "skin": "Classic"})
        # A follower let go and taken back.
        self.obs.set_input_settings(self.FOLLOWERS[1], {"follow_source": ""})
        self.obs.set_input_settings(self.FOLLOWERS[1], {"follow_source": main_id})

        main = self.obs.input_settings(self.MAIN)
        self.assertEqual((main["layout"], main["seconds"], main["language"]), ("tiles", 120, "en"))
        self.assertEqual(self.obs.follow_id(self.MAIN), main_id, "an update keeps the source's id")
        first = self.obs.input_settings(self.FOLLOWERS[0])
        self.assertEqual((first["layout"], first["skin"]), ("graph", "Classic"))
        self.assertEqual(self.obs.input_settings(self.FOLLOWERS[1])["follow_source"], main_id)

        # The main source goes first, so its followers outlive what they follow.
        for name in (self.MAIN, *self.FOLLOWERS):
            self.obs.remove_input(name)
        wait_until(lambda: not set(self.obs.input_names(SOURCE_KIND)) & {self.MAIN, *self.FOLLOWERS},
                   message="the sources are gone")

        self.assertNoModuleProblems()
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
