"""Uses the module that the Debian package installed into a host root: starts that
root's OBS with a fresh HOME holding no plug-in of its own, and checks that OBS
mapped the module from the system's plug-in folder, offers its source kind, logs
its load with the packaged version, and draws a source of it; then closes OBS.

Usage: use_installed.py ROOT STATE_DIR VERSION   (under an X server: xvfb-run)
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from rig import obs_process  # noqa: E402
from rig.session import SOURCE_KIND, ObsSession  # noqa: E402

MODULE_FILE = "/tensimo.so"
SYSTEM_FOLDER = "/usr/lib/"  # then <multiarch>/obs-plugins/


def mapped_modules(pid):
    with open(f"/proc/{pid}/maps", encoding="utf-8") as maps:
        return {line.split(None, 5)[5].strip() for line in maps if line.rstrip().endswith(MODULE_FILE)}


def main(root, state_dir, version):
    state = obs_process.start(state_dir, None, None, root=root)
    problems = []
    try:
        plugins = os.path.join(obs_process.config_dir(state["home"]), "plugins")
        if os.path.exists(plugins):
            problems.append(f"HOME has a plug-in folder: {plugins}")
        mapped = mapped_modules(state["pid"])
        system = {path for path in mapped if SYSTEM_FOLDER in path and path.endswith("/obs-plugins" + MODULE_FILE)}
        if not system or mapped != system:
            problems.append(f"OBS mapped {sorted(mapped)}, not the module under /usr/lib")
        with ObsSession.connect(state_dir) as obs:
            if SOURCE_KIND not in obs.input_kinds():
                problems.append(f"OBS does not offer {SOURCE_KIND}")
            loaded = f"[tensimo] Native plugin {version} loaded"
            if loaded not in obs.log_file_text():
                problems.append(f"the OBS log lacks '{loaded}'")
            if not problems:
                obs.create_input("installed")
                image = obs.wait_for_frame("installed")
                obs.remove_input("installed")
                print(f"use: OBS {state['obs_version']} drew a {image.width}x{image.height} frame of the "
                      f"installed module ({sorted(system)[0]})")
    finally:
        outcome = obs_process.stop(state_dir)
    if outcome not in ("closed", "terminated"):
        problems.append(f"OBS ended {outcome}")
    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
