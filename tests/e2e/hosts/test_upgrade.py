"""A user's scenes carried across an OBS upgrade: one HOME opened by this machine's
OBS (29, no source uuids), then by the newer OBS of a host root (source uuids),
then by this machine's OBS again.

Run by `make test-hosts` (scripts/hosts/test-hosts.sh), with /proc, /sys, /dev and
/tmp bound into the root named by TENSIMO_E2E_UPGRADE_ROOT.
"""

import json
import os
import shutil
import unittest

from rig import obs_process
from rig.pictures import ACCENTS, shows_value_colours, status_watcher
from rig.session import STATE_ENV, ObsSession
from rig.simulators import SupplySimulator
from rig.waiting import wait_until

ROOT_ENV = "TENSIMO_E2E_UPGRADE_ROOT"
AWAY = "e2e away"
MAIN = "e2e upgraded main"
FOLLOWER = "e2e upgraded follower"


class Upgrade(unittest.TestCase):
    def setUp(self):
        self.root = os.environ.get(ROOT_ENV)
        if not self.root:
            self.skipTest(f"{ROOT_ENV} names no newer host root")
        # Under /tmp, which the root shares; make test-hosts names it to stop its OBS if cut short.
        self.state = os.environ.get(STATE_ENV) or os.path.join(obs_process.HOST_STATE_BASE, "upgrade")
        shutil.rmtree(self.state, ignore_errors=True)
        os.makedirs(self.state)
        self.addCleanup(obs_process.stop, self.state)
        self.supply = SupplySimulator(os.path.join(self.state, "ka3005p"), "KA3005P", "--output", "on").start()
        self.addCleanup(self.supply.stop)

    def open_obs(self, root, fresh_home=False):
        state = obs_process.start(self.state, os.environ["TENSIMO_E2E_MODULE"], os.environ["TENSIMO_E2E_DATA"],
                                  root=root, fresh_home=fresh_home)
        obs = ObsSession.connect(self.state)
        self.addCleanup(obs.close)
        return state, obs

    def close_obs(self, obs):
        obs.close()
        # OBS 29 saves nothing on SIGTERM; newer hosts shut down cleanly on it too.
        self.assertIn(obs_process.stop(self.state), ("closed", "terminated"))

    def save(self, obs):
        # OBS writes the collection out when the user switches to another one.
        collections = obs.call("GetSceneCollectionList")
        current = collections["currentSceneCollectionName"]
        if AWAY in collections["sceneCollections"]:
            obs.call("SetCurrentSceneCollection", {"sceneCollectionName": AWAY})
        else:
            obs.call("CreateSceneCollection", {"sceneCollectionName": AWAY})
        obs.call("SetCurrentSceneCollection", {"sceneCollectionName": current})
        wait_until(lambda: FOLLOWER in obs.input_names(), message="the collection back")

    def saved_follow_source(self, state):
        path = os.path.join(state["config_dir"], "basic", "scenes", obs_process.SCENE_COLLECTION + ".json")
        with open(path, encoding="utf-8") as source:
            collection = json.load(source)
        for entry in collection["sources"]:
            if entry["name"] == FOLLOWER:
                return entry["settings"].get("follow_source")
        self.fail(f"{FOLLOWER!r} is not in the saved collection {path}")

    def shows_values(self, obs):
        obs.wait_for_frame(FOLLOWER, lambda image: shows_value_colours(image, ACCENTS), timeout=60)

    def test_followers_survive_the_upgrade_and_the_way_back_says_why_they_cannot(self):
        _, obs = self.open_obs(None, fresh_home=True)
        obs.ensure_scene()
        obs.create_input(MAIN, settings={"enabled": True, "model": "KA3005P", "com": self.supply.link})
        own_id = obs.follow_id(MAIN)
        obs.create_input(FOLLOWER, settings={"enabled": True, "follow_source": own_id, "show_status": True,
                                             "language": "pl"})
        self.shows_values(obs)
        self.save(obs)
        self.close_obs(obs)

        state, obs = self.open_obs(self.root)
        # The websocket may answer before OBS has loaded the collection.
        host_uuid = wait_until(lambda: obs.input_uuid(MAIN), message="the main source's uuid")
        self.assertTrue(host_uuid, f"OBS {state['obs_version']} reports no source uuid")
        self.assertNotEqual(host_uuid, own_id)
        self.shows_values(obs)
        wait_until(lambda: obs.input_settings(FOLLOWER)["follow_source"] == host_uuid,
                   message="the follower's setting naming the host uuid")
        self.save(obs)
        self.assertEqual(self.saved_follow_source(state), host_uuid)
        self.close_obs(obs)

        # OBS 29 has no uuids: the follower cannot find its main, and says so.
        _, obs = self.open_obs(None)
        status_watcher(obs, FOLLOWER).wait_for("Źródło pomiarów niedostępne", timeout=60)
        self.assertTrue(obs.is_alive(), "OBS 29 died on a collection saved by a newer OBS")
        self.close_obs(obs)


if __name__ == "__main__":
    unittest.main()
