"""A recording leaves a CSV file of readings beside the video for each source that
saves them (a follower writes its main source's readings), and other tools read
the current reading through obs-websocket's vendor requests."""

import csv
import datetime
import os
import shutil
import time
import unittest

from rig.testcase import ObsTestCase
from rig.waiting import wait_until

HEADER = ["time_s", "wall_clock", "voltage_v", "current_a", "power_w", "set_voltage_v", "current_limit_a",
          "output", "fresh", "status"]
LOAD_OHMS = 10.0
# The rig shares two cores with builds: a bound says "never", not "fast".
CLOCK_SLACK = 1.5


def vendor(obs, request_type, data=None):
    request = {"vendorName": "tensimo", "requestType": request_type}
    if data:  # obs-websocket 5.1 refuses an empty requestData
        request["requestData"] = data
    return obs.call("CallVendorRequest", request)["responseData"]


def read_rows(path):
    with open(path, newline="", encoding="utf-8") as handle:
        rows = list(csv.reader(handle))
    return rows[0], rows[1:]


def rows_written(folder, source_file_part, volts):
    """How many rows at this voltage the open readings file of a recording in
    `folder` holds so far (the writer flushes each batch, so they show while it runs)."""
    names = [n for n in os.listdir(folder) if n.endswith(source_file_part + ".csv")]
    if not names:
        return 0
    _, rows = read_rows(os.path.join(folder, names[0]))
    return sum(1 for r in rows if len(r) > 2 and r[2] == f"{volts:.3f}")


def wall(text):
    return datetime.datetime.fromisoformat(text).timestamp()


class ReadingsFiles(ObsTestCase):
    MAIN = "e2e readings/\"main\""
    FOLLOWER = "e2e readings follower"

    def setUp(self):
        super().setUp()
        self.folder = os.path.join(self.obs.state["home"], "Videos", "e2e-readings")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        # Simple output mode into the rig's HOME, with the recording encoder the rig
        # gave OBS at its start.
        for name, value in (("FilePath", self.folder), ("RecFormat", "mkv")):
            self.obs.call("SetProfileParameter", {"parameterCategory": "SimpleOutput", "parameterName": name,
                                                  "parameterValue": value})
        self.obs.call("SetProfileParameter", {"parameterCategory": "Output", "parameterName": "Mode",
                                              "parameterValue": "Simple"})
        self.addCleanup(self.stop_recording)

    def stop_recording(self):
        if self.obs.call("GetRecordStatus").get("outputActive"):
            self.obs.call("StopRecord")
            wait_until(lambda: not self.obs.call("GetRecordStatus").get("outputActive"), timeout=60)

    def wait_for_voltage(self, name, volts):
        def reached():
            reading = vendor(self.obs, "GetReading", {"inputName": name})
            if reading.get("fresh") and reading.get("voltage") == volts and reading.get("setVoltage") == volts:
                return reading
            return None
        return wait_until(reached, timeout=30, message=f"{name} reading {volts} V")

    def test_recording_writes_one_file_per_source_and_the_vendor_request_reads_the_supply(self):
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "on", "--load", str(LOAD_OHMS))
        self.obs.create_input(self.MAIN, settings={"enabled": True, "model": "KA3005P", "com": supply.link,
                                                   "save_readings": True})
        self.obs.create_input(self.FOLLOWER, settings={"enabled": True, "save_readings": True,
                                                       "follow_source": self.obs.follow_id(self.MAIN)})

        # The vendor requests: the current reading of a source, and the list.
        reading = self.wait_for_voltage(self.MAIN, 5.0)
        self.assertEqual(reading["model"], "KA3005P")
        self.assertEqual(reading["output"], "ON")
        self.assertAlmostEqual(reading["current"], 0.5, places=3)
        self.assertAlmostEqual(reading["power"], 2.5, places=3)
        self.assertAlmostEqual(reading["setVoltage"], 5.0, places=3)
        self.assertAlmostEqual(reading["currentLimit"], 1.0, places=3)
        self.assertFalse(reading["follower"])
        self.assertTrue(reading["status"].endswith("OUTPUT ON"), reading["status"])
        followed = self.wait_for_voltage(self.FOLLOWER, 5.0)
        self.assertTrue(followed["follower"])
        self.assertEqual(followed["model"], "KA3005P")
        listed = {s["inputName"]: s for s in vendor(self.obs, "ListSources")["sources"]}
        self.assertTrue({self.MAIN, self.FOLLOWER} <= set(listed))
        self.assertIn("error", vendor(self.obs, "GetReading", {"inputName": "no such source"}))

        # A recording during which the supply goes from 5 V to 7.5 V and 3 V.
        started = time.time()
        self.obs.call("StartRecord")
        wait_until(lambda: self.obs.call("GetRecordStatus").get("outputActive"), timeout=60,
                   message="the recording running")
        changes = []
        for volts in (5.0, 7.5, 3.0):
            if volts != 5.0:
                changes.append((time.time(), volts))
                supply.command(f"set v {volts}")
            self.wait_for_voltage(self.MAIN, volts)
            self.wait_for_voltage(self.FOLLOWER, volts)
            # Several readings at each voltage in both files.
            for part in (".e2e readings__main_", ".e2e readings follower"):
                wait_until(lambda: rows_written(self.folder, part, volts) >= 3, timeout=30,
                           message=f"rows at {volts} V in the{part} file")
        video = self.obs.call("StopRecord")["outputPath"]
        stopped = time.time()
        wait_until(lambda: not self.obs.call("GetRecordStatus").get("outputActive"), timeout=60)

        base = os.path.splitext(video)[0]
        self.assertEqual(os.path.dirname(video), self.folder)
        main_file = base + ".e2e readings__main_.csv"
        follower_file = base + ".e2e readings follower.csv"
        wait_until(lambda: os.path.exists(main_file) and os.path.exists(follower_file), timeout=30,
                   message="both readings files")

        files = {}
        for path in (main_file, follower_file):
            # Closed at the stop: complete once the writer is done with it.
            header, rows = wait_until(lambda: (lambda h, r: (h, r) if r and r[-1][2] == "3.000" else None)(
                *read_rows(path)), timeout=30, message=f"the last reading in {path}")
            self.assertEqual(header, HEADER)
            files[path] = rows
            self.check_rows(rows, started, stopped, changes)

        # The follower writes its main source's readings, sample for sample.
        main_samples = {(r[0], r[2], r[3]) for r in files[main_file]}
        follower_samples = [(r[0], r[2], r[3]) for r in files[follower_file]]
        self.assertTrue(set(follower_samples) <= main_samples)
        self.assertGreater(len(follower_samples), len(files[main_file]) // 3)
        self.assertTrue(all(r[5] == "5.000" and r[6] == "1.0000" for r in files[main_file]
                            if r[2] == "5.000"))
        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()

    def test_a_paused_recording_keeps_one_file_and_leaves_the_pause_out_of_its_clock(self):
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "on", "--load", str(LOAD_OHMS))
        self.obs.create_input(self.MAIN, settings={"enabled": True, "model": "KA3005P", "com": supply.link,
                                                   "save_readings": True})
        self.wait_for_voltage(self.MAIN, 5.0)
        self.obs.call("StartRecord")
        wait_until(lambda: self.obs.call("GetRecordStatus").get("outputActive"), timeout=60,
                   message="the recording running")
        main_part = ".e2e readings__main_"
        wait_until(lambda: rows_written(self.folder, main_part, 5.0) >= 3, timeout=30,
                   message="readings before the pause")
        self.obs.call("PauseRecord")
        wait_until(lambda: self.obs.call("GetRecordStatus").get("outputPaused"), message="the recording paused")
        paused_at = time.time()
        supply.command("set v 9")
        self.wait_for_voltage(self.MAIN, 9.0)
        supply.command("set v 6")
        self.wait_for_voltage(self.MAIN, 6.0)
        # A pause well beyond the clocks' slack, so the jump cannot be mistaken for it.
        wait_until(lambda: time.time() - paused_at > 2 * CLOCK_SLACK, timeout=30, message="a long enough pause")
        self.obs.call("ResumeRecord")
        wait_until(lambda: not self.obs.call("GetRecordStatus").get("outputPaused"),
                   message="the recording resumed")
        pause = time.time() - paused_at
        wait_until(lambda: rows_written(self.folder, main_part, 6.0) >= 2, timeout=30,
                   message="readings after the pause")
        video = self.obs.call("StopRecord")["outputPath"]
        path = os.path.splitext(video)[0] + ".e2e readings__main_.csv"
        header, rows = wait_until(lambda: (lambda h, r: (h, r) if r and r[-1][2] == "6.000" else None)(
            *read_rows(path)), timeout=30, message="the readings after the pause")
        self.assertEqual(header, HEADER)
        volts = [float(r[2]) for r in rows]
        self.assertNotIn(9.0, volts, "a reading taken while paused was written")
        last_before = volts.index(6.0) - 1
        self.assertEqual(volts[last_before], 5.0)
        before, after = rows[last_before], rows[last_before + 1]
        clock_step = float(after[0]) - float(before[0])
        wall_step = wall(after[1]) - wall(before[1])
        # The wall clock jumps over the pause; the recording's clock does not.
        self.assertAlmostEqual(wall_step - clock_step, pause, delta=CLOCK_SLACK)
        self.assertLess(clock_step, 2 * CLOCK_SLACK)
        times = [float(r[0]) for r in rows]
        self.assertEqual(times, sorted(times))
        self.assertNoModuleProblems(levels=("error", "warning"))

    def test_what_has_the_files_name_is_left_alone_and_an_absurd_reading_leaves_its_field_empty(self):
        # A fixed video name, so the readings files' names are known before the start.
        for name, value in (("FilenameFormatting", "e2e-taken"), ("OverwriteIfExists", "true")):
            self.obs.call("SetProfileParameter", {"parameterCategory": "Output", "parameterName": name,
                                                  "parameterValue": value})
        self.addCleanup(lambda: self.obs.call("SetProfileParameter", {
            "parameterCategory": "Output", "parameterName": "FilenameFormatting",
            "parameterValue": "%CCYY-%MM-%DD %hh-%mm-%ss"}))
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "on", "--load", str(LOAD_OHMS))
        supply.command("set vread 1e300")  # a supply that reports an absurd set-point
        for name in ("linked", "existing"):
            self.obs.create_input(name, settings={"enabled": True, "model": "KA3005P", "com": supply.link,
                                                  "save_readings": True, "language": "en"})
        outside = os.path.join(self.obs.state["home"], "outside.txt")
        with open(outside, "w", encoding="utf-8") as out:
            out.write("outside\n")
        self.addCleanup(lambda: os.path.exists(outside) and os.remove(outside))
        link = os.path.join(self.folder, "e2e-taken.linked.csv")
        existing = os.path.join(self.folder, "e2e-taken.existing.csv")
        os.symlink(outside, link)
        with open(existing, "w", encoding="utf-8") as out:
            out.write("kept\n")
        wait_until(lambda: vendor(self.obs, "GetReading", {"inputName": "existing"}).get("fresh"), timeout=30,
                   message="a fresh reading")

        self.obs.call("StartRecord")
        wait_until(lambda: self.obs.call("GetRecordStatus").get("outputActive"), timeout=60,
                   message="the recording running")
        for part in (".linked-2", ".existing-2"):
            wait_until(lambda: rows_written(self.folder, part, 5.0) >= 3, timeout=30,
                       message=f"rows in the{part} file")
        self.obs.call("StopRecord")
        wait_until(lambda: not self.obs.call("GetRecordStatus").get("outputActive"), timeout=60)

        self.assertTrue(os.path.islink(link))
        with open(outside, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "outside\n")
        with open(existing, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "kept\n")
        for part in ("linked-2", "existing-2"):
            header, rows = read_rows(os.path.join(self.folder, f"e2e-taken.{part}.csv"))
            self.assertEqual(header, HEADER)
            for row in rows:
                self.assertEqual(len(row), len(HEADER), row)
                self.assertEqual(row[2], "5.000")
                self.assertEqual(row[5], "", "a set-point of 1e300 is no number to write")
            moved = f"exists already; saving to {self.folder}/e2e-taken.{part}.csv"
            self.assertEqual(sum(moved in line for line in self.console.lines()), 1)
        self.assertObsAlive()

    def check_rows(self, rows, started, stopped, changes):
        times = [float(r[0]) for r in rows]
        walls = [wall(r[1]) for r in rows]
        self.assertEqual(times, sorted(times))
        self.assertGreaterEqual(times[0], 0.0)
        self.assertLessEqual(times[-1], stopped - started + CLOCK_SLACK)
        self.assertGreaterEqual(walls[0], started - CLOCK_SLACK)
        self.assertLessEqual(walls[-1], stopped + CLOCK_SLACK)
        # No pause: the recording's clock and the wall clock advance together.
        for t, w in zip(times, walls):
            self.assertAlmostEqual(w - t, walls[0] - times[0], delta=0.05)
        for row in rows:
            volts, amps, watts = float(row[2]), float(row[3]), float(row[4])
            self.assertIn(volts, (5.0, 7.5, 3.0))
            # Voltage and current are two queries: a change may fall between them.
            self.assertTrue(any(abs(amps - level / LOAD_OHMS) < 1e-6 for level in (5.0, 7.5, 3.0)), row)
            self.assertAlmostEqual(watts, volts * amps, places=3)
            self.assertEqual(row[7:9], ["ON", "yes"])
            self.assertIn("ON", row[9])
        # Each change shows from when the simulator made it: no earlier, and soon after.
        for changed_at, volts in changes:
            first = next(w for w, r in zip(walls, rows) if float(r[2]) == volts)
            self.assertGreaterEqual(first, changed_at - 0.2)
            self.assertLessEqual(first, changed_at + 5)
        self.assertEqual([v for v in dict.fromkeys(float(r[2]) for r in rows)], [5.0, 7.5, 3.0])


if __name__ == "__main__":
    unittest.main()
