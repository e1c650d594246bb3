"""A follower shows what its main source reads, without a connection of its own,
and says so when the main source goes away."""

import os
import subprocess
import unittest

from PIL import ImageChops

from rig import pictures, x11_close
from rig.pictures import ACCENTS, host_colour, shows_stale_values, shows_value_colours
from rig.testcase import ObsTestCase
from rig.waiting import wait_until

# Still panels and one language, so two sources' tiles can be compared pixel by pixel.
STILL = {"animated_waves": False, "language": "pl"}
MAIN_VOLTAGE = (63, 167, 214)


class Follower(ObsTestCase):
    MAIN = "e2e followed main"
    FOLLOWER = "e2e follower"
    SECOND_HAND = "e2e follower of a follower"

    def tiles(self, image):
        return image.crop(pictures.tiles_region())

    def test_follower_shows_the_main_picture_until_the_main_goes(self):
        self.requireOcr()
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "on")
        self.obs.create_input(self.MAIN, settings={"enabled": True, "model": "KA3005P", "com": supply.link, **STILL})
        main = self.obs.wait_for_frame(self.MAIN, lambda image: shows_value_colours(image, ACCENTS), timeout=30)
        self.obs.create_input(self.FOLLOWER, settings={"enabled": True, "follow_source": self.obs.follow_id(self.MAIN),
                                                       "show_status": True, **STILL})
        follower = self.obs.wait_for_frame(self.FOLLOWER, lambda image: shows_value_colours(image, ACCENTS),
                                           timeout=30)

        # Steady supply, still panels: the same tiles, to the pixel.
        self.assertIsNone(ImageChops.difference(self.tiles(main), self.tiles(follower)).getbbox(),
                          "the follower's tiles differ from the main source's")
        self.assertEqual(follower.size, (960, 414))
        status = pictures.status_watcher(self.obs, self.FOLLOWER)
        status.wait_for("Wspólne dane źródła pomiarów")

        # Colours: the follower keeps its own unless it inherits the main source's.
        self.obs.set_input_settings(self.MAIN, {"color_v": host_colour(MAIN_VOLTAGE)})
        self.obs.wait_for_frame(self.MAIN, lambda image: shows_value_colours(image, (MAIN_VOLTAGE, None, None)))
        self.assertTrue(shows_value_colours(self.obs.screenshot(self.FOLLOWER), ACCENTS))
        self.obs.set_input_settings(self.FOLLOWER, {"inherit": True})
        self.obs.wait_for_frame(self.FOLLOWER,
                                lambda image: shows_value_colours(image, (MAIN_VOLTAGE, *ACCENTS[1:])))

        # A follower is never followed: its own follower is told to pick a main source.
        self.obs.create_input(self.SECOND_HAND, settings={"enabled": True, "show_status": True, "language": "en",
                                                          "follow_source": self.obs.follow_id(self.FOLLOWER)})
        pictures.status_watcher(self.obs, self.SECOND_HAND).wait_for(
            "Select the main source connected to the power supply")

        self.obs.remove_input(self.MAIN)
        status.wait_for("Źródło pomiarów niedostępne")
        self.assertTrue(shows_stale_values(status.last_image))
        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()


def visible_windows_named(text):
    """X windows on show whose title contains the text (xdotool; none when it finds nothing)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", text],
                           capture_output=True, text=True, check=False)
    return [int(line) for line in found.stdout.split()]


class LinkKept(ObsTestCase):
    MAIN = "e2e link main"
    FOLLOWER = "e2e link kept by follower"

    def test_opening_and_closing_the_properties_keeps_the_link_to_a_main_gone(self):
        if subprocess.run(["sh", "-c", "command -v xdotool"], capture_output=True).returncode:
            self.skipTest("xdotool is not installed (make deps)")
        self.obs.create_input(self.MAIN, settings={"language": "en"})
        main_id = self.obs.follow_id(self.MAIN)
        self.obs.create_input(self.FOLLOWER, settings={"follow_source": main_id, "language": "en",
                                                       "show_status": True})
        self.obs.remove_input(self.MAIN)
        saved = self.obs.input_settings(self.FOLLOWER)
        self.assertEqual(saved["follow_source"], main_id)

        # The list holds the choice, marked as not available.
        kept = [item for item in self.obs.list_items(self.FOLLOWER, "follow_source")
                if item["itemValue"] == main_id]
        self.assertEqual(len(kept), 1, "the choice is in the list once")
        self.assertEqual(kept[0]["itemName"], "Measurement source unavailable — link kept")
        self.assertFalse(kept[0]["itemEnabled"])

        # As a person does: open the properties, look, close the window with its ×.
        self.obs.call("OpenInputPropertiesDialog", {"inputName": self.FOLLOWER})
        windows = wait_until(lambda: visible_windows_named(self.FOLLOWER), message="the properties dialog")
        self.assertEqual(self.obs.input_settings(self.FOLLOWER), saved, "opening the dialog changed a setting")
        for window in windows:
            x11_close.close_window(window, os.environ.get("DISPLAY"))
        wait_until(lambda: not visible_windows_named(self.FOLLOWER), message="the dialog closed")
        self.assertEqual(self.obs.input_settings(self.FOLLOWER), saved, "closing the dialog changed a setting")
        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
