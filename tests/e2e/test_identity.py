"""What a supply says it is, in the real OBS: a source set to another model says so on
its status line and logs it once, GetReading tells the reported model, the detect
button sets the model that answered, and the COM list keeps a port that is absent."""

import unittest

from rig import pictures
from rig.pictures import ACCENTS, shows_value_colours
from rig.testcase import ObsTestCase
from rig.waiting import wait_until

FRESH_TIMEOUT = 30.0
MISMATCH = "The supply reports RD6012; this source is set to RD6006"


def vendor(obs, request_type, data):
    request = {"vendorName": "tensimo", "requestType": request_type, "requestData": data}
    return obs.call("CallVendorRequest", request)["responseData"]


class ReportedModel(ObsTestCase):
    NAME = "e2e reported model"

    def test_mismatch_is_said_then_detect_sets_the_model_that_answers(self):
        self.requireOcr()
        supply = self.start_supply("rd6012", "RD6012", "--output", "on", "--serial", "4242", "--firmware", "131")
        self.obs.create_input(self.NAME, settings={"enabled": True, "model": "RD6006", "com": supply.link,
                                                   "show_status": True, "language": "en"})
        self.obs.wait_for_frame(self.NAME, lambda image: shows_value_colours(image, ACCENTS),
                                timeout=FRESH_TIMEOUT)
        status = pictures.status_watcher(self.obs, self.NAME)
        status.wait_for("The supply reports RD6012")

        reading = vendor(self.obs, "GetReading", {"inputName": self.NAME})
        self.assertEqual((reading.get("reportedModel"), reading.get("serialNumber"), reading.get("firmware")),
                         ("RD6012", "4242", "1.31"), reading)
        self.assertTrue(reading["status"].startswith(MISMATCH), reading["status"])
        warned = [line for line in self.console.lines() if MISMATCH in line]
        self.assertEqual(len(warned), 1, warned)

        self.obs.press_button(self.NAME, "detect_supply")
        wait_until(lambda: self.obs.input_settings(self.NAME).get("model") == "RD6012", timeout=FRESH_TIMEOUT,
                   message="the detected model in the settings")
        status.wait_for("OUTPUT ON")
        self.assertEqual(vendor(self.obs, "GetReading", {"inputName": self.NAME})["model"], "RD6012")
        self.assertNoModuleProblems(levels=("error",))
        self.assertObsAlive()

    def test_a_saved_port_that_is_absent_stays_in_the_list(self):
        self.obs.create_input(self.NAME, settings={"enabled": False, "com": "COM77", "language": "en"})
        items = {item["itemValue"]: item["itemName"] for item in self.obs.list_items(self.NAME, "com")}
        self.assertEqual(items.get("COM77"), "COM77 — absent", items)
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
