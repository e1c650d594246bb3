"""libsigrok's KORAD driver, written against real supplies, holds the simulator to
the real protocol: it finds the simulated KA3005P by its identity (sending every
command without a line end) and reads its voltage and current.

usage: test_sigrok_korad.py TENSIMO_SIM PTY_SERIAL_SHIM
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SIM, SHIM = sys.argv[1], sys.argv[2]
TIMEOUT = 60


class SimulatedSupply:
    def __init__(self, *options):
        self.process = subprocess.Popen(
            [SIM, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
        )
        self.endpoint = None
        for line in self.process.stdout:
            if line.startswith("ENDPOINT "):
                self.endpoint = line.split(None, 1)[1].strip()
            if line.strip() == "READY":
                break
        if not self.endpoint:
            raise RuntimeError("tensimo-sim gave no endpoint")

    def close(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def sigrok(endpoint, *arguments):
    environment = dict(os.environ, LD_PRELOAD=SHIM)
    # Its settings and caches stay out of the user's home.
    with tempfile.TemporaryDirectory(prefix="tensimo-sigrok-") as home:
        environment["HOME"] = home
        done = subprocess.run(
            ["sigrok-cli", "-d", "korad-kaxxxxp:conn=" + endpoint, *arguments],
            env=environment, capture_output=True, text=True, timeout=TIMEOUT,
        )
    return done.stdout + done.stderr


class SigrokKoradDriver(unittest.TestCase):
    def setUp(self):
        self.supply = SimulatedSupply(
            "--model", "KA3005P", "--set-v", "12", "--set-i", "2", "--load", "8", "--output", "on"
        )
        self.addCleanup(self.supply.close)

    def test_identifies_the_supply_and_reads_voltage_and_current(self):
        found = sigrok(self.supply.endpoint, "--scan")
        self.assertRegex(found, r"korad-kaxxxxp - Korad KA3005P", found)

        sample = sigrok(self.supply.endpoint, "--samples", "1")
        voltage = re.search(r"V: ([0-9.]+) V", sample)
        current = re.search(r"I: ([0-9.]+) A", sample)
        self.assertTrue(voltage and current, sample)
        self.assertAlmostEqual(float(voltage.group(1)), 12.0, places=2)
        self.assertAlmostEqual(float(current.group(1)), 1.5, places=3)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
