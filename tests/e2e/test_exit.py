"""OBS closed while Tensimo sources are live, one of them in the middle of an
exchange with a supply that does not answer: OBS closes cleanly, and when the
process ends (after OBS has unloaded its modules) none of the module's threads is
left. A probe preloaded into this OBS of its own (tests/probe/obs_probe.cpp) writes
down the threads that are there as the process ends."""

import os
import shutil
import unittest
import uuid

from rig import obs_process, process_stats
from rig.session import OWN_ID_KEY, SOURCE_KIND, state_dir_from_environment
from rig.simulators import SupplySimulator
from rig.waiting import wait_until

PROBE_ENV = "TENSIMO_E2E_PROBE"
MODULE_THREADS = ("tensimo-worker", "tensimo-render")


def collection(answering_link, silent_link, leader_id):
    live = {"enabled": True, "control_enabled": True}
    sources = [
        ("e2e exit main", {**live, "model": "KA3005P", "com": answering_link, OWN_ID_KEY: leader_id},
         {"uuid": leader_id}),
        ("e2e exit silent", {**live, "model": "KWR102", "com": silent_link}, {}),
        ("e2e exit bridge", {**live, "mode": "bridge"}, {}),
        ("e2e exit follower", {"enabled": True, "follow_source": leader_id, "layout": "graph"}, {}),
    ]
    entries = [{"id": SOURCE_KIND, "versioned_id": SOURCE_KIND, "name": name, "settings": settings, **extra}
               for name, settings, extra in sources]
    items = [{"name": name, "id": index + 1, "visible": True, "scale": {"x": 0.5, "y": 0.5}}
             for index, (name, _, _) in enumerate(sources)]
    entries.append({"id": "scene", "versioned_id": "scene", "name": obs_process.SCENE,
                    "settings": {"id_counter": len(items), "items": items, "custom_size": False}})
    return {"name": obs_process.SCENE_COLLECTION, "current_scene": obs_process.SCENE,
            "current_program_scene": obs_process.SCENE, "scene_order": [{"name": obs_process.SCENE}],
            "sources": entries, "groups": [], "transitions": []}


class ClosingWithLiveSources(unittest.TestCase):
    def test_no_thread_of_the_module_is_left_when_the_process_ends(self):
        probe = os.environ.get(PROBE_ENV)
        if not probe or not os.path.isfile(probe):
            self.skipTest(f"{PROBE_ENV} names no built probe")
        state = os.path.join(state_dir_from_environment(), "exit-obs")
        shutil.rmtree(state, ignore_errors=True)
        os.makedirs(state)
        answering = SupplySimulator(os.path.join(state, "ka3005p"), "KA3005P", "--output", "on").start()
        self.addCleanup(answering.stop)
        silent_log = os.path.join(state, "kwr102.wire.log")
        silent = SupplySimulator(os.path.join(state, "kwr102"), "KWR102", "--fault", "silent",
                                 "--log", silent_log).start()
        self.addCleanup(silent.stop)

        setup = obs_process.ObsSetup(scene_collection=collection(answering.link, silent.link, str(uuid.uuid4())),
                                     preload=probe, environment={"TENSIMO_PROBE_DIR": state})
        started = obs_process.start(state, os.environ["TENSIMO_E2E_MODULE"], os.environ["TENSIMO_E2E_DATA"],
                                    setup=setup)
        self.addCleanup(obs_process.stop, state)
        pid = started["pid"]
        wait_until(lambda: all(process_stats.thread_names(pid).count(name) == 4 for name in MODULE_THREADS),
                   message="two threads for each of the four sources")
        # The silent supply has its worker inside a reply's half-second wait.
        wait_until(lambda: os.path.exists(silent_log) and os.path.getsize(silent_log) > 0,
                   message="a request at the silent supply")

        self.assertEqual(obs_process.stop(state), "closed")
        self.assertEqual(obs_process.reported_leaks(os.path.join(state, obs_process.CONSOLE_LOG)), 0)
        with open(os.path.join(state, "threads-at-exit.txt"), encoding="utf-8") as source:
            census = source.read().splitlines()
        self.assertEqual(census[0], f"pid {pid}", "the census is not of this OBS")
        left = [line.split(" ", 1)[1] for line in census[1:]]
        print(f"threads when the process ended: {left}")
        self.assertEqual([name for name in left if name in MODULE_THREADS], [])


if __name__ == "__main__":
    unittest.main()
