"""The graph survives changes of how a source looks, and starts afresh when the
source is pointed at another supply."""

import time
import unittest

from rig.pictures import ACCENTS, CURRENT, host_colour, shows_stale_values, shows_value_colours, trace_extent
from rig.testcase import ObsTestCase

SPAN = 10                      # seconds of graph: it fills up quickly
FULL = 0.9                     # share of the plot width a full graph covers
NEW_CURRENT = (250, 80, 200)
BIG_FONT = {"face": "DejaVu Serif", "size": 70, "flags": 0}
DEFAULT_FONT = {"face": "Segoe UI", "size": 40, "flags": 1}
BIG_FONT_TILES = 70 + 53       # taller tiles make a taller frame


class GraphAcrossSettings(ObsTestCase):
    NAME = "e2e graph"

    def assertGraphStaysEmpty(self, seconds=1.5):
        """The graph has no trace now and in the frames of the next moments (it is not just late)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            image = self.obs.screenshot(self.NAME)
            self.assertEqual(trace_extent(image, ACCENTS), 0.0, "the old graph is still drawn")
            time.sleep(0.1)

    def test_visual_changes_keep_the_graph_connection_changes_clear_it(self):
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "on")
        self.obs.create_input(self.NAME, settings={"enabled": True, "model": "KA3005P", "com": supply.link,
                                                   "seconds": SPAN})
        self.obs.wait_for_frame(self.NAME, lambda image: trace_extent(image, ACCENTS) >= FULL, timeout=SPAN + 30)

        # A new colour: the first frame in it still has the whole graph, which
        # a cleared one would need most of SPAN seconds to grow back to.
        self.obs.set_input_settings(self.NAME, {"color_a": host_colour(NEW_CURRENT)})
        image = self.obs.wait_for_frame(
            self.NAME, lambda image: shows_value_colours(image, (None, NEW_CURRENT, None)))
        self.assertGreaterEqual(trace_extent(image, (NEW_CURRENT,)), FULL)

        self.obs.set_input_settings(self.NAME, {"font_a": BIG_FONT})
        image = self.obs.wait_for_frame(self.NAME, lambda image: image.height == 386 - 108 + BIG_FONT_TILES)
        self.assertGreaterEqual(trace_extent(image, (NEW_CURRENT,)), FULL)

        # Another port: a different connection, so the graph starts again (and stays
        # empty, as nothing answers there). Default looks again, for the tile checks.
        self.obs.set_input_settings(self.NAME, {"com": supply.link + ".elsewhere", "font_a": DEFAULT_FONT,
                                                "color_a": host_colour(ACCENTS[CURRENT])})
        image = self.obs.wait_for_frame(self.NAME, lambda image: image.height == 386 and shows_stale_values(image))
        self.assertEqual(trace_extent(image, ACCENTS), 0.0)
        self.assertGraphStaysEmpty()

        self.obs.set_input_settings(self.NAME, {"com": supply.link})
        self.obs.wait_for_frame(self.NAME, lambda image: trace_extent(image, ACCENTS) > 0.0, timeout=30)

        # Another model: a KWR102 talks at another line speed, which this supply does not understand.
        self.obs.set_input_settings(self.NAME, {"model": "KWR102"})
        image = self.obs.wait_for_frame(self.NAME, shows_stale_values)
        self.assertEqual(trace_extent(image, ACCENTS), 0.0)
        self.assertGraphStaysEmpty()
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
