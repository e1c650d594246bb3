"""The rig itself: requests, refusals and exact-colour screenshots work as the
journeys assume."""

import unittest

from rig.testcase import ObsTestCase
from rig.session import ObsSession
from rig.ws_client import EVENTS_INPUTS, ObsClient, ObsError, ObsRequestError


class Rig(ObsTestCase):
    def test_refused_request_raises_with_its_code(self):
        with self.assertRaises(ObsRequestError) as raised:
            self.obs.call("GetInputSettings", {"inputName": "no such input"})
        self.assertEqual(raised.exception.code, 600)

    def test_websocket_wants_the_run_password(self):
        for password in (None, "not the password"):
            with self.subTest(password=password), self.assertRaises(ObsError):
                ObsClient(self.obs.state["port"], password, timeout=10.0).call("GetVersion")

    def test_screenshot_has_the_exact_colours(self):
        # Host colours are 0xAABBGGRR: this is opaque RGB (18, 52, 86).
        self.obs.create_input("e2e colour", kind="color_source_v3",
                              settings={"color": 0xFF563412, "width": 64, "height": 48})
        image = self.obs.wait_for_frame("e2e colour")
        self.assertEqual(image.size, (64, 48))
        self.assertEqual(image.getcolors(), [(64 * 48, (18, 52, 86, 255))])

    def test_subscribed_events_arrive(self):
        with ObsSession.connect(event_subscriptions=EVENTS_INPUTS) as watcher:
            self.obs.create_input("e2e watched", kind="color_source_v3")
            created = watcher.client.wait_event("InputCreated", lambda data: data["inputName"] == "e2e watched")
        self.assertEqual(created["inputKind"], "color_source_v3")

    def test_program_scene_is_the_rig_scene(self):
        self.assertEqual(self.obs.call("GetSceneList")["currentProgramSceneName"], self.obs.scene)


if __name__ == "__main__":
    unittest.main()
