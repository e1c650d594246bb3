"""The property sheet's run-time lists and buttons, driven over obs-websocket as the
properties dialog would: followable sources, COM ports, reading a KWR102's
address over its serial line, and binding the preset keys."""

import os
import stat
import unittest

from rig import pictures
from rig.pictures import ACCENTS, shows_value_colours
from rig.testcase import ObsTestCase
from rig.waiting import wait_until

# COM numbers: on-board UARTs from COM1, USB serial adapters from COM33, USB modems from COM65.
SERIAL_DEVICE_BLOCKS = (("ttyS", 1), ("ttyUSB", 33), ("ttyACM", 65))
UNKNOWN_UART = 0


def present_com_ports():
    """COM names of the serial devices this machine has: UARTs only when a chip answers behind them."""
    names = []
    for prefix, first in SERIAL_DEVICE_BLOCKS:
        for index in range(32):
            try:
                if not stat.S_ISCHR(os.stat(f"/dev/{prefix}{index}").st_mode):
                    continue
            except FileNotFoundError:
                continue
            if prefix == "ttyS":
                try:
                    with open(f"/sys/class/tty/{prefix}{index}/type", encoding="ascii") as source:
                        if int(source.read()) == UNKNOWN_UART:
                            continue
                except (OSError, ValueError):
                    continue
            names.append(f"COM{first + index}")
    return names


class FollowableSources(ObsTestCase):
    MAINS = ("e2e sheet main A", "e2e sheet main B")
    FOLLOWER = "e2e sheet follower"
    REMOVED = "e2e sheet removed"

    def test_lists_other_main_sources_only(self):
        for name in self.MAINS:
            self.obs.create_input(name, settings={"language": "en"})
        ids = {name: self.obs.follow_id(name) for name in self.MAINS}
        self.obs.create_input(self.FOLLOWER, settings={"follow_source": ids[self.MAINS[0]], "language": "pl"})

        def offered(name):
            items = self.obs.list_items(name, "follow_source")
            self.assertEqual(items[0]["itemValue"], "", "the sheet starts with the source's own connection")
            return {item["itemValue"]: item["itemName"] for item in items[1:]}

        main_a, main_b = self.MAINS
        self.assertEqual(offered(main_a), {ids[main_b]: main_b})
        self.assertEqual(offered(main_b), {ids[main_a]: main_a})
        self.assertEqual(offered(self.FOLLOWER), {ids[main_a]: main_a, ids[main_b]: main_b})
        # A removed source is gone from the list at once, though the host destroys it later.
        self.obs.create_input(self.REMOVED)
        removed_id = self.obs.follow_id(self.REMOVED)
        self.assertIn(removed_id, offered(main_a))
        self.obs.remove_input(self.REMOVED)
        self.assertNotIn(removed_id, offered(main_a))
        # Captions are in the asking source's language; source names never are.
        self.assertNotEqual(self.obs.list_items(main_a, "follow_source")[0]["itemName"],
                            self.obs.list_items(self.FOLLOWER, "follow_source")[0]["itemName"])
        self.assertObsAlive()


class ComPorts(ObsTestCase):
    NAME = "e2e sheet com"

    def test_lists_the_serial_devices_present(self):
        self.obs.create_input(self.NAME)
        items = self.obs.list_items(self.NAME, "com")
        self.assertEqual([item["itemValue"] for item in items], present_com_ports())
        # Each entry shows its name and then what the port is.
        for item in items:
            self.assertTrue(item["itemName"].startswith(item["itemValue"] + " — "), item)


class ReadAddress(ObsTestCase):
    NAME = "e2e sheet read ip"

    def read_address(self, reception):
        self.requireOcr()
        supply = self.start_supply("kwr102", "KWR102", "--net-ip", "10.20.30.40", "--net-port", "18191")
        self.obs.create_input(self.NAME, settings={"enabled": reception, "model": "KWR102", "transport": "serial",
                                                   "com": supply.link, "show_status": True, "language": "pl"})
        status = pictures.status_watcher(self.obs, self.NAME)
        if reception:
            status.wait_for("KWR102")
        else:
            self.obs.wait_for_frame(self.NAME)
        self.obs.press_button(self.NAME, "read_ip")

        written = wait_until(lambda: self.obs.input_settings(self.NAME).get("ip") == "10.20.30.40"
                             and self.obs.input_settings(self.NAME), message="the address in the settings")
        self.assertEqual(written["port"], 18191)
        # The answer to the button is on the status line, while readings go on too.
        self.assertTrue(pictures.text_matches(status.wait_for("Odczytano IP"), "Odczytano IP 10.20.30.40:18191"))
        if reception:
            status.wait_for("KWR102")  # and the normal line comes back after the hold
        self.assertNoModuleProblems(levels=("error", "warning"))

    def test_read_ip_with_reception_off(self):
        self.read_address(reception=False)

    def test_read_ip_with_reception_on(self):
        self.read_address(reception=True)


class BindPresets(ObsTestCase):
    FIRST = "e2e sheet presets"
    SECOND = "e2e sheet presets second"

    def control_source(self, name, supply):
        self.obs.create_input(name, settings={"enabled": True, "control_enabled": True, "model": "KA3005P",
                                              "com": supply.link})
        self.obs.wait_for_frame(name, lambda image: shows_value_colours(image, ACCENTS), timeout=30)

    def wait_for_setpoints(self, supply, volts, amperes):
        wait_until(lambda: (supply.state()["setv"], supply.state()["seti"]) == (volts, amperes), timeout=20,
                   message=f"the supply set to {volts} V / {amperes} A")

    @staticmethod
    def polls_in(wire_log):
        """How many polls the supply has seen: each begins with the output-state query."""
        with open(wire_log, encoding="utf-8", errors="replace") as log:
            return sum(1 for line in log if line.rstrip("\n").endswith(" STATUS?"))

    def test_bound_keys_apply_presets_and_a_second_source_finds_them_taken(self):
        first = self.start_supply("first", "KA3005P", "--set-v", "7", "--set-i", "0.7")
        second_wire = os.path.join(self._simulator_dir(), "second.wire")
        second = self.start_supply("second", "KA3005P", "--set-v", "7", "--set-i", "0.7", "--log", second_wire)
        self.control_source(self.FIRST, first)
        self.control_source(self.SECOND, second)

        self.obs.press_button(self.FIRST, "bind_presets")
        self.obs.trigger_key_sequence("OBS_KEY_3", control=True, alt=True)
        self.wait_for_setpoints(first, 5.0, 2.0)     # preset 3: 5 V / 2 A
        wait_until(lambda: any("Control command completed" in line for line in self.console.lines()),
                   message="the control log line")

        # Ctrl+Alt+1…6 now belong to the first source: the second binds nothing.
        self.obs.press_button(self.SECOND, "bind_presets")
        self.obs.trigger_key_sequence("OBS_KEY_1", control=True, alt=True)
        self.wait_for_setpoints(first, 1.0, 1.0)     # preset 1: 1 V / 1 A
        # A request the second source had taken would be carried out before its next
        # poll; the first poll seen may have begun before the key, the second did not.
        polls = self.polls_in(second_wire)
        wait_until(lambda: self.polls_in(second_wire) >= polls + 2, message="two more polls of the second supply")
        self.assertEqual((second.state()["setv"], second.state()["seti"]), (7.0, 0.7))
        self.assertNoModuleProblems(levels=("error", "warning"))
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
