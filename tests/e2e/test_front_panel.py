"""What the supply's own front panel shows, in the real OBS: a KORAD driven into
constant current shows the CC mark and tells remote panels through a vendor event,
the charge and energy line grows as the load draws, an armed OCP that trips is
named on the status line, logged once and told as an event, and the charge and
energy go back to zero from the hotkey a Stream Deck presses and from the
properties' button."""

import time

from rig import pictures
from rig.pictures import ACCENTS
from rig.session import ObsSession
from rig.testcase import ObsTestCase
from rig.waiting import wait_until
from rig.ws_client import EVENTS_VENDORS

OCP_TEXT = "OCP — the supply switched its output off"
TILE_GAP = 10
# Defaults, the status strip and the energy line's row.
FRAME_SIZE = (960, 440)


def vendor(obs, request_type, data=None):
    request = {"vendorName": "tensimo", "requestType": request_type}
    if data:
        request["requestData"] = data
    return obs.call("CallVendorRequest", request)["responseData"]


def mark_box(tile):
    """Where a tile of three shows its CV or CC mark."""
    width = (940 - 2 * TILE_GAP) / 3
    right = 10 + (width + TILE_GAP) * tile + width
    return (int(right - 46), 18, int(right - 12), 40)


class FrontPanel(ObsTestCase):
    NAME = "e2e front panel KA"

    def reading(self):
        return vendor(self.obs, "GetReading", {"inputName": self.NAME})

    def wait_reading(self, predicate, message):
        return wait_until(lambda: (lambda r: r if r.get("fresh") and predicate(r) else None)(self.reading()),
                          timeout=30, message=message)

    def vendor_event(self, watcher, event_type, predicate):
        """The event's own data (the input's name and the new state)."""
        return watcher.client.wait_event(
            "VendorEvent", lambda data: data.get("vendorName") == "tensimo" and data.get("eventType") == event_type
            and data.get("eventData", {}).get("inputName") == self.NAME and predicate(data["eventData"]),
            timeout=30)["eventData"]

    def test_cc_mark_energy_line_and_an_ocp_trip(self):
        # 12 V into 20 ohms draws 0.6 A under the 1 A limit: constant voltage.
        supply = self.start_supply("ka-front", "KA3005P", "--output", "on", "--set-v", "12", "--set-i", "1",
                                   "--load", "20")
        watcher = ObsSession.connect(event_subscriptions=EVENTS_VENDORS)
        self.addCleanup(watcher.close)
        self.obs.create_input(self.NAME, settings={"enabled": True, "model": "KA3005P", "com": supply.link,
                                                   "language": "en", "show_status": True, "show_regulation": True,
                                                   "show_energy": True})
        self.wait_reading(lambda r: r.get("regulation") == "CV", "constant voltage")
        self.vendor_event(watcher, "RegulationChanged", lambda d: d.get("regulation") == "CV")

        # 5 ohms would need 2.4 A: the supply limits at 1 A and shows CC in the current's accent.
        supply.command("set load 5")
        self.wait_reading(lambda r: r.get("regulation") == "CC", "constant current")
        self.vendor_event(watcher, "RegulationChanged", lambda d: d.get("regulation") == "CC")
        image = self.obs.wait_for_frame(
            self.NAME, lambda image: image.size == FRAME_SIZE
            and pictures.count_colour(image, mark_box(1), ACCENTS[1], tolerance=8) > 5, timeout=30)
        self.assertEqual(pictures.count_colour(image, mark_box(0), ACCENTS[0], tolerance=8), 0,
                         "the voltage tile's CV is dimmed")

        # The charge and energy grow as the load draws (1 A is 0.28 mAh a second); they
        # fall only when reset.
        first = self.wait_reading(lambda r: r.get("chargeAh", 0) > 0, "charge counted")
        grown = self.wait_reading(lambda r: r["chargeAh"] > first["chargeAh"] + 0.0002, "charge growing")
        self.assertGreater(grown["energyWh"], first["energyWh"])
        # A press of the reset hotkey, as a remote panel sends it.
        self.obs.trigger_hotkey("tensimo.energy.reset")
        self.wait_reading(lambda r: r["chargeAh"] < first["chargeAh"], "charge back near zero")
        # And the properties' button.
        again = self.wait_reading(lambda r: r["chargeAh"] > first["chargeAh"], "charge growing again")
        self.obs.press_button(self.NAME, "reset_energy")
        self.wait_reading(lambda r: r["chargeAh"] < again["chargeAh"], "charge reset by the button")

        # With OCP armed, constant current switches the output off.
        log = self.obs.console_cursor()
        supply.command("protection ocp on")
        tripped = self.wait_reading(lambda r: r.get("protection") == "OCP", "the OCP trip")
        self.assertEqual(tripped["output"], "OFF")
        self.assertTrue(tripped["status"].endswith(OCP_TEXT), tripped["status"])
        event = self.vendor_event(watcher, "ProtectionTripped", lambda d: True)
        self.assertEqual(event["protection"], "OCP")
        self.vendor_event(watcher, "OutputChanged", lambda d: d.get("outputOn") is False)
        line = f"[tensimo] {self.NAME}: {OCP_TEXT}"
        wait_until(lambda: line in log.text(), timeout=30, message="the trip's log line")
        # Logged once, however many readings follow.
        polled = time.monotonic()
        self.wait_reading(lambda r: time.monotonic() > polled + 1, "more readings of the tripped supply")
        self.assertEqual(log.text().count(line), 1)
        self.assertNoModuleProblems(levels=("error",))
        self.assertObsAlive()
