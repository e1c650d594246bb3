"""Sources saved with a scene collection come back from it: the main source keeps
the id its follower names, so the pair works again without the user's help."""

import unittest

from rig.pictures import ACCENTS, shows_value_colours
from rig.testcase import ObsTestCase

COLLECTION = "e2e reload"


class ReloadedCollection(ObsTestCase):
    MAIN = "e2e reloaded main"
    FOLLOWER = "e2e reloaded follower"

    def switch_collection(self, name):
        self.obs.call("SetCurrentSceneCollection", {"sceneCollectionName": name})
        self.obs.ensure_scene()

    def leave_collection(self, original):
        # Its sources go first, so the collection is left empty for the next run.
        self.obs.remove_created_inputs()
        self.switch_collection(original)

    def enter_collection(self):
        original = self.obs.call("GetSceneCollectionList")["currentSceneCollectionName"]
        if COLLECTION in self.obs.call("GetSceneCollectionList")["sceneCollections"]:
            self.switch_collection(COLLECTION)
        else:
            self.obs.call("CreateSceneCollection", {"sceneCollectionName": COLLECTION})
            self.obs.ensure_scene()
        self.addCleanup(self.leave_collection, original)
        return original

    def come_back_together(self, reset_main):
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "on")
        original = self.enter_collection()
        main_settings = {"enabled": True, "model": "KA3005P", "com": supply.link}
        self.obs.create_input(self.MAIN, settings=main_settings)
        main_id = self.obs.follow_id(self.MAIN)
        self.obs.create_input(self.FOLLOWER, settings={"enabled": True, "follow_source": main_id})
        self.obs.wait_for_frame(self.FOLLOWER, lambda image: shows_value_colours(image, ACCENTS), timeout=30)
        if reset_main:
            # What the dialog's Defaults button does: every key goes, then the
            # user sets the connection again.
            self.obs.set_input_settings(self.MAIN, main_settings, overlay=False)
            self.obs.wait_for_frame(self.FOLLOWER, lambda image: shows_value_colours(image, ACCENTS), timeout=30)

        # Away and back: every source is destroyed, saved and created again from the file.
        self.switch_collection(original)
        self.assertNotIn(self.MAIN, self.obs.input_names())
        self.switch_collection(COLLECTION)

        self.assertEqual(self.obs.follow_id(self.MAIN), main_id)
        self.assertEqual(self.obs.input_settings(self.FOLLOWER)["follow_source"], main_id)
        self.obs.wait_for_frame(self.FOLLOWER, lambda image: shows_value_colours(image, ACCENTS), timeout=30)
        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()

    def test_main_and_follower_come_back_together(self):
        self.come_back_together(reset_main=False)

    def test_main_whose_settings_were_reset_keeps_its_follower(self):
        self.come_back_together(reset_main=True)


if __name__ == "__main__":
    unittest.main()
