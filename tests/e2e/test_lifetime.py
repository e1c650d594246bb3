"""Sources made and removed a hundred times in the real OBS: the host's resident
memory stays within a few MB of where it was after a warm-up."""

import unittest

from rig import process_stats
from rig.pictures import ACCENTS, shows_value_colours
from rig.testcase import ObsTestCase

# The first sources of a run fill OBS with fonts and glyph caches, and spread their
# frames over the allocator's arenas (one per thread, up to 16 on two cores), each
# of which keeps its high-water mark: tens of MB that stay, reached only after a
# good number of sources have come and gone.
WARM_UP_CYCLES = 150
CYCLES = 100
FLOOR_CYCLES = 20
# Resident memory is a coarse measure: what the allocators of OBS and of the software
# renderer keep moves its floor by 15 MB either way over these cycles (seen on OBS 29,
# 30.2 and 32 on a quiet machine). The bound catches what would leave a frame or a
# layer behind per cycle (over a megabyte each, 100 MB and more in all); smaller leaks
# are for the unit tests under LeakSanitizer, which count every allocation, to find
# (SourceLifetime.TwoHundredCreateUpdateDestroyCyclesLeaveNothingBehind).
GROWTH_BOUND_MB = 50.0


def slope(values):
    """Least-squares slope of the values against their index."""
    count = len(values)
    mean_x, mean_y = (count - 1) / 2, sum(values) / count
    return (sum((x - mean_x) * (y - mean_y) for x, y in enumerate(values))
            / sum((x - mean_x) ** 2 for x in range(count)))


class CreateRemoveCycles(ObsTestCase):
    def test_hundred_cycles_keep_resident_memory(self):
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "on")
        self.start_app()
        kinds = [
            {"enabled": True, "model": "KA3005P", "com": supply.link, "show_status": True, "show_setpoints": True},
            {"enabled": True, "mode": "bridge", "layout": "tiles", "skin": "Classic"},
            {"enabled": True, "model": "KA3005P", "com": supply.link, "layout": "graph", "interval": 50},
        ]
        pid = self.obs.state["pid"]

        def cycle(index):
            name = f"e2e cycle {index}"
            self.obs.create_input(name, settings=kinds[index % len(kinds)])
            self.obs.wait_for_frame(name, lambda image: shows_value_colours(image, ACCENTS)
                                    if index % len(kinds) != 2 else True)
            self.obs.remove_input(name)

        for index in range(WARM_UP_CYCLES):
            cycle(index)
        # Resident memory jumps by several MB from one moment to the next (frames on
        # their way, the allocator giving pages back), so growth shows in its floor:
        # the lowest reading of the first cycles against that of the last ones.
        resident_mb = [process_stats.resident_kb(pid) / 1024]
        for index in range(CYCLES):
            cycle(WARM_UP_CYCLES + index)
            resident_mb.append(process_stats.resident_kb(pid) / 1024)
        floor_before, floor_after = min(resident_mb[:FLOOR_CYCLES]), min(resident_mb[-FLOOR_CYCLES:])
        print(f"resident memory after {WARM_UP_CYCLES} warm-up cycles {resident_mb[0]:.1f} MB, after {CYCLES} "
              f"more {resident_mb[-1]:.1f} MB (lowest {min(resident_mb):.1f}, highest {max(resident_mb):.1f}); "
              f"lowest of the first and last {FLOOR_CYCLES} cycles {floor_before:.1f} and {floor_after:.1f} MB "
              f"({floor_after - floor_before:+.1f} MB); straight-line trend {CYCLES * slope(resident_mb):+.1f} MB")
        self.assertLess(floor_after - floor_before, GROWTH_BOUND_MB)
        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
