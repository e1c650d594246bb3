"""Sources in the real OBS reading simulated supplies over pseudo-terminals: one of
each family, a supply that goes away and comes back, and RIDEN set-points and
slave addresses."""

import unittest

from rig import pictures
from rig.pictures import ACCENTS, shows_stale_values, shows_value_colours
from rig.testcase import ObsTestCase

FRESH_TIMEOUT = 30.0   # first reading after create or reconnect
STALE_BOUND = 4.0      # a supply that is gone shows grey values within this


def direct_settings(supply, **extra):
    settings = {"enabled": True, "model": supply.model, "com": supply.link}
    settings.update(extra)
    return settings


class SupplyFamilies(ObsTestCase):
    FAMILIES = ("KA3005P", "KWR102", "RD6006")

    def test_each_family_shows_its_supply(self):
        self.requireOcr()
        for model in self.FAMILIES:
            with self.subTest(model=model):
                name = f"e2e family {model}"
                supply = self.start_supply(model.lower(), model, "--output", "on")
                self.obs.create_input(name, settings=direct_settings(supply, show_status=True, language="en"))

                image = self.obs.wait_for_frame(name, lambda image: shows_value_colours(image, ACCENTS),
                                                timeout=FRESH_TIMEOUT)
                self.assertEqual(image.size, (960, 414), "defaults and the status strip")
                # The strip names the supply and the output state, in the source's language.
                watcher = pictures.status_watcher(self.obs, name)
                status = watcher.wait_for("OUTPUT ON")
                self.assertTrue(pictures.text_matches(status, model), status)

                self.obs.set_input_settings(name, {"show_status": False})
                image = self.obs.wait_for_frame(name, lambda image: image.size == (960, 386))
                self.assertTrue(shows_value_colours(image, ACCENTS), "values stay in their accents")
                self.obs.remove_input(name)
                supply.stop()
        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()


class SupplyGoesAway(ObsTestCase):
    NAME = "e2e reconnect"

    def test_stale_then_waiting_then_back_on_its_own(self):
        self.requireOcr()
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "on")
        # A slower poll keeps each status on screen for half a second.
        self.obs.create_input(self.NAME, settings=direct_settings(supply, show_status=True, language="pl",
                                                                  interval=500))
        self.obs.wait_for_frame(self.NAME, lambda image: shows_value_colours(image, ACCENTS), timeout=FRESH_TIMEOUT)

        supply.stop()
        self.obs.wait_for_frame(self.NAME, shows_stale_values, timeout=STALE_BOUND)

        # The link is gone: each attempt fails to open the port, and the source waits
        # for the next one saying why.
        status = pictures.status_watcher(self.obs, self.NAME)
        status.wait_for("Port COM zajęty lub niedostępny · oczekiwanie na ponowne połączenie")
        self.assertTrue(shows_stale_values(status.last_image))

        # The same wait in the language the source is switched to.
        self.obs.set_input_settings(self.NAME, {"language": "en"})
        status.wait_for("COM port busy or unavailable · waiting to reconnect")

        supply.start()
        self.obs.wait_for_frame(self.NAME, lambda image: shows_value_colours(image, ACCENTS), timeout=FRESH_TIMEOUT)
        status.wait_for("OUTPUT ON")
        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()


class RidenSetpoints(ObsTestCase):
    NAME = "e2e riden"
    SETPOINT_TILE_HEIGHT = pictures.TILE_HEIGHT + pictures.SETPOINT_LINE

    def setpoint_line(self, channel):
        left, _, right, bottom = pictures.tile_box(channel, tile_height=self.SETPOINT_TILE_HEIGHT)
        return (left + 16, bottom - 28, right - 16, bottom - 4)

    def test_setpoint_line_and_wrong_slave(self):
        self.requireOcr()
        supply = self.start_supply("rd6006", "RD6006", "--slaves", "1", "--set-v", "12", "--set-i", "1.5",
                                   "--output", "on")
        self.obs.create_input(self.NAME, settings=direct_settings(supply, slave=1, show_setpoints=True,
                                                                  show_status=True, language="pl"))
        image = self.obs.wait_for_frame(self.NAME, lambda image: shows_value_colours(image, ACCENTS),
                                        timeout=FRESH_TIMEOUT)
        self.assertEqual(image.size, (960, 440), "set-point line and status strip")

        voltage = pictures.TextWatcher(self.obs, self.NAME, lambda image: self.setpoint_line(0))
        current = pictures.TextWatcher(self.obs, self.NAME, lambda image: self.setpoint_line(1))
        self.assertTrue(pictures.text_matches(voltage.wait_for("Zadane"), "Zadane: 12.000 V"))
        self.assertTrue(pictures.text_matches(current.wait_for("Limit"), "Limit: 1.500 A"))
        self.obs.set_input_settings(self.NAME, {"language": "en"})
        self.assertTrue(pictures.text_matches(voltage.wait_for("Setpoint"), "Setpoint: 12.000 V"))

        # No slave 7 on the line: the RIDEN message shows until the next attempt,
        # which a 2 s poll interval leaves on screen for more than a second.
        self.obs.set_input_settings(self.NAME, {"slave": 7, "interval": 2000, "language": "pl"})
        status = pictures.status_watcher(self.obs, self.NAME, tile_height=self.SETPOINT_TILE_HEIGHT)
        status.wait_for("Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model")
        self.assertTrue(shows_stale_values(status.last_image))
        self.obs.set_input_settings(self.NAME, {"language": "en"})
        status.wait_for("No valid RIDEN response")

        self.obs.set_input_settings(self.NAME, {"slave": 1, "interval": 100})
        self.obs.wait_for_frame(self.NAME, lambda image: shows_value_colours(image, ACCENTS), timeout=FRESH_TIMEOUT)
        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
