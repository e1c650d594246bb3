"""A scene collection that someone edited by hand, or imported from who knows where:
texts of ten thousand characters, numbers of the wrong type or far outside any range,
"NaN" where a number belongs (JSON has no way to write the number itself; the
in-process tests hand the module real not-a-number values), an unknown model. OBS
loads it, every source draws, says what is wrong, and nothing crashes."""

import json
import os
import unittest

from rig import pictures
from rig.pictures import ACCENTS, shows_value_colours
from rig.session import SOURCE_KIND
from rig.testcase import ObsTestCase
from rig.waiting import wait_until

COLLECTION = "e2e hostile"
SCENE = "e2e hostile scene"
LONG = 10_000


def hostile_sources(supply_link):
    """(name, settings, what its status line says) of each source."""
    english = {"enabled": True, "show_status": True, "language": "en"}
    return [
        ("e2e hostile texts",
         {**english, "model": "K" * LONG, "mode": "m" * LONG, "transport": "t" * LONG, "com": "COM" + "9" * LONG,
          "ip": "1" * LONG, "layout": "l" * LONG, "skin": "s" * LONG,
          "font_v": {"face": "F" * LONG, "size": 40, "flags": 3}},
         "COM port busy or unavailable"),
        ("e2e hostile language",
         {"enabled": True, "show_status": True, "language": "x" * LONG, "com": "/dev/" + "p" * LONG},
         "COM port busy or unavailable"),
        ("e2e hostile types",
         {**english, "interval": "NaN", "port": [1, 2], "slave": {"id": 1}, "com": {"name": "COM1"},
          "model": 3005, "mode": None, "seconds": "NaN", "dp_v": True, "color_v": "red", "font_a": "Arial",
          "font_w": [40], "show_v": "true", "plot_opacity": "NaN", "animation_fps": [], "background": "black"},
         "Choose a COM port"),
        ("e2e hostile numbers",
         {**english, "mode": "bridge", "interval": 1e308, "slave": -1e308, "baud": 9.9e307, "port": 1e300,
          "seconds": -9223372036854775808, "dp_v": 9223372036854775807, "plot_opacity": 1e10,
          "animation_fps": -5, "color_a": 1e308, "background": -1, "font_v": {"size": -1e308, "flags": 1e300}},
         "Start Tensimo 2.2.13+ and enable OBS sharing"),
        ("e2e hostile follower",
         {**english, "follow_source": "u" * LONG},
         "Measurement source unavailable"),
        ("e2e hostile model",
         {**english, "model": "PS-9000", "com": supply_link, "control_enabled": True},
         "PS-9000"),
    ]


def collection(sources):
    items = [{"name": name, "id": index + 1, "visible": True, "scale": {"x": 0.3, "y": 0.3},
              "pos": {"x": 0.0, "y": 120.0 * index}} for index, (name, _, _) in enumerate(sources)]
    entries = [{"id": SOURCE_KIND, "versioned_id": SOURCE_KIND, "name": name, "settings": settings}
               for name, settings, _ in sources]
    entries.append({"id": "scene", "versioned_id": "scene", "name": SCENE,
                    "settings": {"id_counter": len(items), "items": items, "custom_size": False}})
    return {"name": COLLECTION, "current_scene": SCENE, "current_program_scene": SCENE,
            "scene_order": [{"name": SCENE}], "sources": entries, "groups": [], "transitions": []}


class HostileCollection(ObsTestCase):
    def collection_path(self):
        """The file OBS keeps the collection in (it makes the file name from the collection's)."""
        scenes = os.path.join(self.obs.state["config_dir"], "basic", "scenes")
        for name in sorted(os.listdir(scenes)):
            if name.endswith(".json"):
                with open(os.path.join(scenes, name), encoding="utf-8") as source:
                    if json.load(source).get("name") == COLLECTION:
                        return os.path.join(scenes, name)
        raise LookupError(f"no file of the scene collection {COLLECTION!r}")

    def leave(self, original):
        self.obs.call("SetCurrentSceneCollection", {"sceneCollectionName": original})
        self.obs.ensure_scene()

    def import_collection(self, content):
        """Makes the collection known to OBS's window, then puts the content in its file."""
        original = self.obs.call("GetSceneCollectionList")["currentSceneCollectionName"]
        if COLLECTION not in self.obs.call("GetSceneCollectionList")["sceneCollections"]:
            self.obs.call("CreateSceneCollection", {"sceneCollectionName": COLLECTION})
            self.leave(original)  # OBS writes the new, empty collection out as it leaves it
        path = self.collection_path()
        with open(path, "w", encoding="utf-8") as out:
            json.dump(content, out)
        self.addCleanup(self.leave, original)
        self.obs.call("SetCurrentSceneCollection", {"sceneCollectionName": COLLECTION})

    def test_loads_draws_says_what_is_wrong_and_crashes_nothing(self):
        self.requireOcr()
        supply = self.start_supply("ka3005p", "KA3005P", "--output", "on")
        sources = hostile_sources(supply.link)
        self.import_collection(collection(sources))
        wait_until(lambda: set(self.obs.input_names(SOURCE_KIND)) == {name for name, _, _ in sources},
                   message="the hostile sources loaded")

        for name, _, says in sources:
            with self.subTest(source=name):
                self.obs.wait_for_frame(name)
                pictures.status_watcher(self.obs, name).catch(says)
        # The unknown model is read as the KORAD family reads it; its values are live.
        self.obs.wait_for_frame("e2e hostile model", lambda image: shows_value_colours(image, ACCENTS))
        self.assertNoModuleProblems()
        self.assertObsAlive()


if __name__ == "__main__":
    unittest.main()
