#!/usr/bin/env python3
"""Files for the Windows host journeys.

defaults OUT.json   the default settings the Linux journeys hold the module to
                    (the DEFAULTS table of tests/e2e/test_module_loads.py, read
                    without importing the rig), as JSON for the Windows host
frames IN OUT       each IN/*.bgra the host kept (width, height as little-endian
                    32-bit numbers, then BGRA rows) as OUT/*.png
"""
import ast
import json
import pathlib
import struct
import sys

REPO = pathlib.Path(__file__).resolve().parents[3]


def linux_defaults():
    tree = ast.parse((REPO / "tests/e2e/test_module_loads.py").read_text())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            name = node.targets[0].id
            if name in ("FONT", "DEFAULTS"):
                names[name] = eval(compile(ast.Expression(node.value), "defaults", "eval"), {}, dict(names))
    return names["DEFAULTS"]


def frames(source, target):
    from PIL import Image

    target.mkdir(parents=True, exist_ok=True)
    for path in sorted(source.glob("*.bgra")):
        data = path.read_bytes()
        width, height = struct.unpack("<II", data[:8])
        Image.frombytes("RGBA", (width, height), data[8:], "raw", "BGRA").save(target / (path.stem + ".png"))
        print(f"frame {target / (path.stem + '.png')}")


if __name__ == "__main__":
    if sys.argv[1] == "defaults":
        pathlib.Path(sys.argv[2]).write_text(json.dumps(linux_defaults()))
    elif sys.argv[1] == "frames":
        frames(pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]))
    else:
        sys.exit(__doc__)
