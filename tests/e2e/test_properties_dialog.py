"""OBS's own properties dialog, as people open it: for a source in Ukrainian and one
in French, opened over obs-websocket (OpenInputPropertiesDialog) and closed with the
window's ×. A picture of each dialog at its default size is kept in the run's state
folder (properties-dialog-<language>.png), to look at how the captions fit; opening
and closing the dialog changes no setting."""

import os
import shutil
import subprocess
import unittest

from PIL import ImageGrab

from rig.session import state_dir_from_environment
from rig.testcase import ObsTestCase
from rig.waiting import wait_until


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30).stdout


def window_named(title_part):
    found = xdotool("search", "--onlyvisible", "--name", title_part).split()
    return found[-1] if found else None


def geometry(window):
    fields = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split())
    return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


@unittest.skipUnless(shutil.which("xdotool") and os.environ.get("DISPLAY"), "needs xdotool and the X display")
class PropertiesDialog(ObsTestCase):
    def open_and_close(self, language):
        name = f"e2e dialog {language}"
        self.obs.create_input(name, settings={"language": language, "model": "KWR102"})
        before = self.obs.input_settings(name)
        self.obs.call("OpenInputPropertiesDialog", {"inputName": name})
        window = wait_until(lambda: window_named(name), timeout=20, message=f"the dialog of {name}")
        left, top, width, height = wait_until(lambda: geometry(window)[2] > 0 and geometry(window),
                                              message="the dialog's size")

        def drawn():
            """The dialog once it holds its controls' many colours, not a blank window."""
            shot = ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).crop((left, top, left + width, top + height))
            return shot if len(shot.getcolors(maxcolors=1 << 20) or []) > 200 else None

        picture = wait_until(drawn, timeout=20, message="the dialog drawn")
        picture.save(os.path.join(state_dir_from_environment(), f"properties-dialog-{language}.png"))
        xdotool("windowclose", window)
        wait_until(lambda: window_named(name) is None, timeout=20, message="the dialog closed")
        self.assertEqual(self.obs.input_settings(name), before)
        self.assertObsAlive()
        self.assertNoModuleProblems(levels=("error", "warning"))

    def test_ukrainian(self):
        self.open_and_close("uk")

    def test_french(self):
        self.open_and_close("fr")


if __name__ == "__main__":
    unittest.main()
