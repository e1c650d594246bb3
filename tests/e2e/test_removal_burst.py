"""Tensimo sources created and removed in quick succession on shared KA3005P lines, as
a scene-collection switch or a script does it: every removed source's threads are
gone within seconds of the last removal, and OBS's memory is back where it started.

Where it started is the end of a warm-up burst like the measured one: the host
copies each frame into memory of the render thread that handed it over, and glibc
keeps about one such frame resident in every arena that a render thread used, even
after malloc_trim (rig/removal_burst.py says why). That memory is bounded by the
number of arenas and is reached again by any later burst, so measuring from a cold
start would count it as the burst's; what a removed source leaves behind grows with
every source and still shows after the warm-up: 1 MB kept per removed source ends
the measured burst some 150 MB up, while without it the burst ends within about 40 MB
of its start even after the other journeys on a loaded machine."""

import os
import unittest

from rig.removal_burst import run_burst
from rig.testcase import ObsTestCase

LINES = 6
# The journey is short; `make soak` runs the same burst for 40 s.
SECONDS = float(os.environ.get("TENSIMO_E2E_BURST_SECONDS", "10"))
THREADS_GONE_WITHIN = 5.0  # seconds after the last removal
MEMORY_BACK_WITHIN_MB = 100


class RemovalBurst(ObsTestCase):
    def test_leaves_no_threads_or_memory_behind(self):
        links = [self.start_supply(f"burst-{index}", "KA3005P", "--output", "on").link for index in range(LINES)]
        figures = run_burst(self.obs, links, SECONDS, prefix="e2e burst")
        print(figures.summary())
        self.assertIsNotNone(figures.threads_gone_after, figures.summary())
        self.assertLessEqual(figures.threads_gone_after, THREADS_GONE_WITHIN, figures.summary())
        self.assertLess((figures.resident_after_kb - figures.resident_before_kb) / 1024, MEMORY_BACK_WITHIN_MB,
                        figures.summary())
        self.assertNoModuleProblems()
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
