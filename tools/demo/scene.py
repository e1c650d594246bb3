"""The demo's scene collection: four Tensimo sources, each under a caption, in a
2 x 2 grid on a 1920 x 1080 canvas, with the control hotkeys already bound."""

import uuid

from rig.session import OWN_ID_KEY, SOURCE_KIND

CANVAS = (1920, 1080)
COLLECTION = "Tensimo demo"
SCENE = "Tensimo demo"

MARGIN = 40
CAPTION_HEIGHT = 48
ALIGN_TOP_LEFT = 1 | 4  # OBS_ALIGN_LEFT | OBS_ALIGN_TOP
BOUNDS_SCALE_INNER = 2  # OBS_BOUNDS_SCALE_INNER: fit the frame, keep its aspect ratio

BACKGROUND = 0xFF2A1D14  # host colours are 0xAABBGGRR: this is #141D2A
CAPTION_COLOR = 0xFFE8E0D8

TOGGLE_HOTKEY = "tensimo.output.toggle"

# Sources in grid order (left to right, top to bottom); name, caption, settings
# beyond those every source gets, and the START/STOP key.
KA3005P = "KA3005P"
RD6006 = "RD6006"
FOLLOWER = "KA3005P follower"
APP = "Tensimo app"


def key(name, control=False, alt=False, shift=False):
    """One key combination as OBS stores hotkey bindings."""
    binding = {"key": name}
    for modifier, pressed in (("control", control), ("alt", alt), ("shift", shift)):
        if pressed:
            binding[modifier] = True
    return binding


def preset_bindings():
    return {f"tensimo.preset.{n}": [key(f"OBS_KEY_{n}", control=True, alt=True)] for n in range(1, 7)}


def tensimo_sources(ports, leader_id):
    """(name, caption, settings, hotkeys, extra source fields) of the four sources."""
    common = {"enabled": True, "control_enabled": True}
    return [
        (KA3005P, "KA3005P · direct · F9 START/STOP · Ctrl+Alt+1…6 presets",
         {**common, "mode": "direct", "transport": "serial", "model": "KA3005P", "com": ports["ka3005p"],
          "skin": "DarkPremium", "layout": "combined", "show_status": True, "save_readings": True,
          "show_regulation": True, "show_energy": True, OWN_ID_KEY: leader_id},
         {TOGGLE_HOTKEY: [key("OBS_KEY_F9")], **preset_bindings()},
         {"uuid": leader_id}),
        (RD6006, "RD6006 · Modbus · Classic · F10 START/STOP",
         {**common, "mode": "direct", "transport": "serial", "model": "RD6006", "com": ports["rd6006"],
          "slave": 1, "baud": 115200, "skin": "Classic", "layout": "combined", "show_status": True,
          "show_setpoints": True, "show_regulation": True, "show_energy": True, "show_supply_details": True},
         {TOGGLE_HOTKEY: [key("OBS_KEY_F10")]},
         {}),
        (FOLLOWER, "Follows the KA3005P source · graph only",
         {**common, "follow_source": leader_id, "layout": "graph"},
         {},
         {}),
        (APP, "Through the Tensimo app · F11 START/STOP",
         {**common, "mode": "bridge", "skin": "DarkPremium", "layout": "combined", "show_status": True,
          "show_setpoints": True, "inherit": True},
         {TOGGLE_HOTKEY: [key("OBS_KEY_F11")]},
         {}),
    ]


def caption_settings(text):
    return {"text": text, "font": {"face": "DejaVu Sans", "style": "Bold", "size": 26, "flags": 1},
            "color1": CAPTION_COLOR, "color2": CAPTION_COLOR}


def scene_item(item_id, name, x, y, bounds=None):
    item = {"name": name, "id": item_id, "visible": True, "locked": False, "rot": 0.0,
            "pos": {"x": float(x), "y": float(y)}, "scale": {"x": 1.0, "y": 1.0},
            "align": ALIGN_TOP_LEFT, "bounds_type": 0, "bounds_align": ALIGN_TOP_LEFT,
            "bounds": {"x": 0.0, "y": 0.0}}
    if bounds:
        item["bounds_type"] = BOUNDS_SCALE_INNER
        item["bounds"] = {"x": float(bounds[0]), "y": float(bounds[1])}
    return item


def build(ports, leader_id=None):
    """The scene collection, as OBS reads it from basic/scenes/<name>.json.

    ports maps "ka3005p" and "rd6006" to the device paths of the simulated supplies.
    """
    leader_id = leader_id or str(uuid.uuid4())
    width, height = CANVAS
    cell_width = (width - 3 * MARGIN) // 2
    cell_height = (height - 3 * MARGIN) // 2

    sources = [{"id": "color_source_v3", "versioned_id": "color_source_v3", "name": "Background",
                "settings": {"color": BACKGROUND, "width": width, "height": height}}]
    items = [scene_item(1, "Background", 0, 0)]
    for index, (name, caption, settings, hotkeys, extra) in enumerate(tensimo_sources(ports, leader_id)):
        x = MARGIN + (index % 2) * (cell_width + MARGIN)
        y = MARGIN + (index // 2) * (cell_height + MARGIN)
        caption_name = f"{name} caption"
        sources.append({"id": "text_ft2_source", "versioned_id": "text_ft2_source_v2", "name": caption_name,
                        "settings": caption_settings(caption)})
        sources.append({"id": SOURCE_KIND, "versioned_id": SOURCE_KIND, "name": name,
                        "settings": settings, "hotkeys": hotkeys, **extra})
        items.append(scene_item(len(items) + 1, caption_name, x, y))
        items.append(scene_item(len(items) + 1, name, x, y + CAPTION_HEIGHT,
                                bounds=(cell_width, cell_height - CAPTION_HEIGHT)))

    sources.append({"id": "scene", "versioned_id": "scene", "name": SCENE,
                    "settings": {"id_counter": len(items), "items": items, "custom_size": False}})
    return {
        "name": COLLECTION,
        "current_scene": SCENE,
        "current_program_scene": SCENE,
        "scene_order": [{"name": SCENE}],
        "sources": sources,
        "groups": [],
        "transitions": [],
    }
