"""A test process's handle on the running OBS: connection plus the everyday requests.

    obs = ObsSession.connect()            # reads TENSIMO_E2E_STATE/obs.json
    obs.create_input("Meter", settings={"layout": "tiles"})
    image = obs.wait_for_frame("Meter")   # PIL.Image of what the source outputs
    obs.remove_input("Meter")
"""

import base64
import io
import os

from PIL import Image

from . import logs
from . import netns
from . import obs_process
from .waiting import wait_until
from .ws_client import ObsClient, ObsRequestError

SOURCE_KIND = "tensimo_native"
OWN_ID_KEY = "tensimo_source_id"
STATE_ENV = "TENSIMO_E2E_STATE"

# obs-websocket RequestStatus codes the helpers rely on.
RESOURCE_NOT_FOUND = 600
RESOURCE_ALREADY_EXISTS = 601


def state_dir_from_environment():
    root = obs_process.host_root()
    if root:
        return obs_process.host_state_dir(root)
    state_dir = os.environ.get(STATE_ENV)
    if not state_dir:
        raise RuntimeError(f"{STATE_ENV} is not set: run through ctest, or start OBS with "
                           f"'python3 -m rig start' and export {STATE_ENV}")
    return state_dir


class ObsSession:
    def __init__(self, state, client):
        self.state = state
        self.client = client
        self.scene = obs_process.SCENE
        self.created_inputs = []

    @classmethod
    def connect(cls, state_dir=None, **client_options):
        state = obs_process.read_state(state_dir or state_dir_from_environment())
        if not obs_process.is_our_obs(state):
            raise RuntimeError(f"the OBS recorded in the state file (pid {state['pid']}) is not running")
        if state.get("netns"):
            netns.enter(state["pid"])
        return cls(state, ObsClient(state["port"], state["password"], **client_options))

    def close(self):
        self.client.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def call(self, request_type, data=None, timeout=None):
        return self.client.call(request_type, data, timeout)

    def is_alive(self):
        return obs_process.is_our_obs(self.state)

    # Scenes and inputs

    def ensure_scene(self, scene=None):
        """Makes sure the scene exists and is the program scene, so async sources in it are active."""
        scene = scene or self.scene
        try:
            self.call("CreateScene", {"sceneName": scene})
        except ObsRequestError as error:
            if error.code != RESOURCE_ALREADY_EXISTS:
                raise
        if self.call("GetSceneList")["currentProgramSceneName"] != scene:
            self.call("SetCurrentProgramScene", {"sceneName": scene})
        return scene

    # OBS 29.0's window handles an input's arrival and departure on its own thread a
    # little later, and it can corrupt its memory when an input goes while it is still
    # catching up. So an input is used once the window has shown it, and a removal
    # returns once the input is destroyed (the window let go of it).
    SETTLE_TIMEOUT = 30.0

    def create_input(self, name, kind=SOURCE_KIND, settings=None, scene=None, enabled=True):
        """Adds a new input to a scene (the program scene by default); returns its scene item id."""
        scene = self.ensure_scene(scene)
        request = {"sceneName": scene, "inputName": name, "inputKind": kind, "sceneItemEnabled": enabled}
        if settings is not None:
            request["inputSettings"] = settings
        console = self.console_cursor()
        response = self.call("CreateInput", request)
        self.created_inputs.append(name)
        shown = f"User added source '{name}' ({kind})"
        wait_until(lambda: shown in console.text(), timeout=self.SETTLE_TIMEOUT, interval=0.02,
                   message=f"OBS's window showing {name!r}")
        return response["sceneItemId"]

    def remove_input(self, name):
        self.call("RemoveInput", {"inputName": name})
        if name in self.created_inputs:
            self.created_inputs.remove(name)
        wait_until(lambda: not self.input_exists(name), timeout=self.SETTLE_TIMEOUT, interval=0.02,
                   message=f"{name!r} destroyed")

    def input_exists(self, name):
        """True until the input is destroyed (a removed input lives on while anything holds it)."""
        try:
            self.call("GetInputSettings", {"inputName": name})
            return True
        except ObsRequestError as error:
            if error.code != RESOURCE_NOT_FOUND:
                raise
            return False

    def remove_created_inputs(self):
        """Removes what create_input made and is still there, newest first."""
        for name in reversed(list(self.created_inputs)):
            try:
                self.remove_input(name)
            except ObsRequestError as error:
                if error.code != RESOURCE_NOT_FOUND:
                    raise
                self.created_inputs.remove(name)

    def input_names(self, kind=None):
        request = {"inputKind": kind} if kind else None
        return [entry["inputName"] for entry in self.call("GetInputList", request)["inputs"]]

    def input_kinds(self):
        return self.call("GetInputKindList", {"unversioned": False})["inputKinds"]

    def set_scene_item_enabled(self, name, enabled, scene=None):
        scene = scene or self.scene
        item = self.call("GetSceneItemId", {"sceneName": scene, "sourceName": name})["sceneItemId"]
        self.call("SetSceneItemEnabled", {"sceneName": scene, "sceneItemId": item, "sceneItemEnabled": enabled})

    # Settings

    def input_settings(self, name):
        """The settings the user has set (defaults are not included)."""
        return self.call("GetInputSettings", {"inputName": name})["inputSettings"]

    def set_input_settings(self, name, settings, overlay=True):
        self.call("SetInputSettings", {"inputName": name, "inputSettings": settings, "overlay": overlay})

    def default_settings(self, kind=SOURCE_KIND):
        return self.call("GetInputDefaultSettings", {"inputKind": kind})["defaultInputSettings"]

    def follow_id(self, name):
        """The id followers put in "follow_source" to follow this source.

        Hosts with source uuids (obs-websocket 5.4+ reports them in GetInputList)
        have the module use the uuid; older hosts have no uuid, and the module
        keeps an id of its own in the settings.
        """
        uuid = self.input_uuid(name)
        if uuid:
            return uuid
        own = self.input_settings(name).get(OWN_ID_KEY)
        if own:
            return own
        raise LookupError(f"no follow id for {name!r}: neither {OWN_ID_KEY} nor an input uuid")

    def input_uuid(self, name):
        """The host's uuid of the input, or None on a host without source uuids."""
        for entry in self.call("GetInputList")["inputs"]:
            if entry["inputName"] == name:
                return entry.get("inputUuid") or None
        raise LookupError(f"no input {name!r}")

    # Properties

    def press_button(self, name, property_name):
        self.call("PressInputPropertiesButton", {"inputName": name, "propertyName": property_name})

    def list_items(self, name, property_name):
        """Items of a list property: [{"itemName", "itemValue", "itemEnabled"}]."""
        return self.call("GetInputPropertiesListPropertyItems",
                         {"inputName": name, "propertyName": property_name})["propertyItems"]

    # Hotkeys

    def hotkey_names(self):
        return self.call("GetHotkeyList")["hotkeys"]

    def trigger_hotkey(self, hotkey_name):
        """Presses the first hotkey of that name (obs-websocket 5.1 sends no release)."""
        self.call("TriggerHotkeyByName", {"hotkeyName": hotkey_name})

    def trigger_key_sequence(self, key_id, shift=False, control=False, alt=False, command=False):
        """Injects press and release of a key combination, e.g. ("OBS_KEY_1", control=True, alt=True)."""
        self.call("TriggerHotkeyByKeySequence", {
            "keyId": key_id,
            "keyModifiers": {"shift": shift, "control": control, "alt": alt, "command": command},
        })

    # Pictures

    def screenshot(self, name, width=None, height=None):
        """What the source renders now, as an RGBA PIL image (PNG, so colours are exact)."""
        request = {"sourceName": name, "imageFormat": "png"}
        if width:
            request["imageWidth"] = width
        if height:
            request["imageHeight"] = height
        data = self.call("GetSourceScreenshot", request)["imageData"]
        encoded = data.split(",", 1)[1] if data.startswith("data:") else data
        return Image.open(io.BytesIO(base64.b64decode(encoded))).convert("RGBA")

    def wait_for_frame(self, name, predicate=None, timeout=30.0, width=None, height=None):
        """Polls screenshots until one satisfies predicate (default: any visible pixel).

        An async source shows a frame only while it is active (in the program
        scene and enabled) and after its first frame has arrived.
        """
        def ready():
            image = self.screenshot(name, width, height)
            visible = image.getchannel("A").getbbox() is not None
            if predicate is None:
                return image if visible else None
            return image if predicate(image) else None

        return wait_until(ready, timeout=timeout, interval=0.25, message=f"a frame of {name!r}")

    # Logs

    def console_cursor(self):
        return logs.LogCursor(self.state["console_log"])

    def log_file_cursor(self):
        return logs.LogCursor(self.state["log_file"])

    def console_text(self):
        return logs.read_text(self.state["console_log"])

    def log_file_text(self):
        return logs.read_text(self.state["log_file"])
