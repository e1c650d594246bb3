"""make demo, headless, for 20 s: every part starts, the program output shows the
four sources and changes over time, and afterwards nothing the demo started runs.

    /usr/bin/python3 tests/demo/test_demo.py BUILD_DIR      (CTest: demo_headless)
"""

import json
import os
import re
import subprocess
import sys
import unittest

from PIL import Image

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(REPO, "build"))
RUN_TIMEOUT = 300.0
SOURCES = ("KA3005P", "RD6006", "KA3005P follower", "Tensimo app")


def is_running(pid, executable):
    """True while pid exists and still runs executable (a recycled pid does not count)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as source:
            if source.read().rsplit(")", 1)[1].split()[0] == "Z":
                return False
        return os.readlink(f"/proc/{pid}/exe") == executable
    except OSError:
        return False


class HeadlessDemo(unittest.TestCase):
    def test_runs_draws_and_leaves_nothing_running(self):
        out = os.path.join(BUILD, "demo-test-out")
        environment = dict(os.environ, DEMO_SECONDS="20", DEMO_HEADLESS="1", DEMO_OUT=out,
                           DEMO_SHOT_SECONDS="3")
        demo = subprocess.Popen([os.path.join(REPO, "scripts", "demo.sh"), BUILD], cwd=REPO, env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        started = []
        lines = []
        try:
            for line in demo.stdout:
                lines.append(line)
                if line.startswith("demo: running for"):
                    started = self.started_processes(out)
            demo.wait(RUN_TIMEOUT)
        finally:
            if demo.poll() is None:
                demo.kill()
                demo.wait()
        transcript = "".join(lines)

        self.assertEqual(demo.returncode, 0, transcript)
        for name in SOURCES:
            self.assertIn(f"source {name!r} draws", transcript)
        self.assertIn("nothing left running", transcript)

        # OBS, Xvfb, three supply simulators and the app simulator were running; none is now.
        self.assertEqual(len(started), 6, transcript)
        left = [(name, pid) for name, pid, executable in started if is_running(pid, executable)]
        self.assertEqual(left, [])
        channel = re.search(r"serving (/\S+)/Tensimo\.Obs\.", self.read(out, "logs", "app-sim.log"))
        self.assertIsNotNone(channel)
        self.assertFalse(os.path.exists(channel.group(1)), "the private runtime folder was left behind")

        shots = sorted(name for name in os.listdir(os.path.join(out, "screenshots")) if name.endswith(".png"))
        self.assertGreaterEqual(len(shots), 2, transcript)
        first, last = (Image.open(os.path.join(out, "screenshots", name)).convert("RGB")
                       for name in (shots[0], shots[-1]))
        self.assertEqual(first.size, (1920, 1080))
        self.assertNotEqual(first.tobytes(), last.tobytes(), "the program output did not change")

    @staticmethod
    def read(*path):
        with open(os.path.join(*path), encoding="utf-8", errors="replace") as source:
            return source.read()

    def started_processes(self, out):
        """(name, pid, executable) of everything the demo has started."""
        children = json.loads(self.read(out, "children.json"))
        obs = json.loads(self.read(out, "obs", "obs.json"))
        return ([(child["name"], child["pid"], child["executable"]) for child in children]
                + [("obs", obs["pid"], "/usr/bin/obs")])


if __name__ == "__main__":
    unittest.main()
