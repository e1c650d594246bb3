"""Bridge sources in the real OBS reading the simulated companion app over its
per-user socket: values, the app's colours, the demo notice, and a follower."""

import unittest

from PIL import ImageChops

from rig import pictures
from rig.pictures import ACCENTS, shows_stale_values, shows_value_colours
from rig.testcase import ObsTestCase

APP_COLOURS = ((63, 167, 214), (242, 193, 78), (184, 107, 255))
STILL = {"animated_waves": False}
STALE_BOUND = 6.0   # a reading is stale 3 s after its sample; the rest is slack for a busy machine


def app_colour_commands():
    names = ("voltageColor", "currentColor", "powerColor")
    return [f'set {name} "#{red:02X}{green:02X}{blue:02X}"' for name, (red, green, blue) in zip(names, APP_COLOURS)]


def demo_line_box(tile_height=pictures.TILE_HEIGHT):
    return (12, tile_height + 12, 12 + 820, tile_height + 36)


class Bridge(ObsTestCase):
    BRIDGE = "e2e bridge"
    FOLLOWER = "e2e bridge follower"

    def test_app_values_colours_demo_and_a_follower(self):
        self.requireOcr()
        app = self.start_app("set voltage 7.25", "set current 0.5", *app_colour_commands())
        self.obs.create_input(self.BRIDGE, settings={"enabled": True, "mode": "bridge", "show_status": True,
                                                     "language": "en", **STILL})
        image = self.obs.wait_for_frame(self.BRIDGE, lambda image: shows_value_colours(image, ACCENTS), timeout=30)
        self.assertEqual(image.size, (960, 414))
        status = pictures.status_watcher(self.obs, self.BRIDGE)
        status.wait_for("Connected to Tensimo · OUTPUT ON")
        voltage = pictures.TextWatcher(self.obs, self.BRIDGE, lambda image: pictures.value_box(0))
        self.assertTrue(pictures.text_matches(voltage.wait_for("7.250 V"), "7.250 V"))

        # inherit: the tiles take the app's colours instead of the source's own.
        self.obs.set_input_settings(self.BRIDGE, {"inherit": True})
        self.obs.wait_for_frame(self.BRIDGE, lambda image: shows_value_colours(image, APP_COLOURS))

        # Demo data: said in the strip, and on its own line when the strip is off.
        app.command("set demo true")
        status.wait_for("DEMO · SIMULATED DATA · Connected to Tensimo")
        self.obs.set_input_settings(self.BRIDGE, {"show_status": False})
        demo_line = pictures.TextWatcher(self.obs, self.BRIDGE, lambda image: demo_line_box())
        demo_line.wait_for("DEMO · SIMULATED DATA")
        self.assertEqual(demo_line.last_image.size, (960, 414), "the demo line keeps the strip's rows")

        # A follower that inherits shows the same tiles and the same notice.
        self.obs.create_input(self.FOLLOWER, settings={"enabled": True, "inherit": True, "language": "en",
                                                       "follow_source": self.obs.follow_id(self.BRIDGE), **STILL})
        follower = self.obs.wait_for_frame(self.FOLLOWER, lambda image: shows_value_colours(image, APP_COLOURS),
                                           timeout=30)
        bridge = self.obs.screenshot(self.BRIDGE)
        region = pictures.tiles_region()
        self.assertIsNone(ImageChops.difference(bridge.crop(region), follower.crop(region)).getbbox(),
                          "the follower's tiles differ from the bridge source's")
        pictures.TextWatcher(self.obs, self.FOLLOWER, lambda image: demo_line_box()).wait_for("DEMO · SIMULATED DATA")

        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()

    def test_app_falls_silent_goes_away_and_comes_back(self):
        self.requireOcr()
        app = self.start_app()
        self.obs.create_input(self.BRIDGE, settings={"enabled": True, "mode": "bridge", "show_status": True,
                                                     "language": "en"})
        self.obs.wait_for_frame(self.BRIDGE, lambda image: shows_value_colours(image, ACCENTS), timeout=30)
        status = pictures.status_watcher(self.obs, self.BRIDGE)

        # No new lines: the last sample ages past 3 s on its own.
        app.command("pause")
        self.obs.wait_for_frame(self.BRIDGE, shows_stale_values, timeout=STALE_BOUND)
        status.wait_for("No fresh measurements from Tensimo")
        app.command("resume")
        self.obs.wait_for_frame(self.BRIDGE, lambda image: shows_value_colours(image, ACCENTS), timeout=30)

        # The app closes its sockets: the source waits between attempts to reach it again.
        app.command("stop")
        status.wait_for("Waiting to reconnect")
        self.assertTrue(shows_stale_values(status.last_image))
        app.command("start")
        self.obs.wait_for_frame(self.BRIDGE, lambda image: shows_value_colours(image, ACCENTS), timeout=30)
        status.wait_for("Connected to Tensimo · OUTPUT ON")
        self.assertNoModuleProblems(levels=("error", "warning"))


if __name__ == "__main__":
    unittest.main()
