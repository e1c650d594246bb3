"""unittest base class for end-to-end journeys.

One connection per test class; every test gets a console-log cursor taken at
its start, and the inputs it made with create_input are removed afterwards, as
are the simulators it started with start_supply and start_app (stopped after
the inputs are gone, so no source sees its supply vanish on the way out).
"""

import os
import shutil
import tempfile
import unittest

from . import logs
from . import pictures
from .session import ObsSession, state_dir_from_environment
from .simulators import AppSimulator, SupplySimulator

MODULE_TAG = "[tensimo]"


class ObsTestCase(unittest.TestCase):
    obs = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.obs = ObsSession.connect()
        cls.obs.ensure_scene()

    @classmethod
    def tearDownClass(cls):
        if cls.obs is not None:
            cls.obs.close()
            cls.obs = None
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.console = self.obs.console_cursor()
        self._sim_dir = None
        self._simulators = []
        self.addCleanup(self._remove_simulator_dir)
        self.addCleanup(self._stop_simulators)
        self.addCleanup(self.obs.remove_created_inputs)

    def start_supply(self, name, model="KA3005P", *options):
        """A simulated supply on a pseudo-terminal behind a symlink named after `name`."""
        supply = SupplySimulator(os.path.join(self._simulator_dir(), name), model, *options)
        self._simulators.append(supply)
        return supply.start()

    def start_app(self, *commands, control_log=None):
        """The simulated companion app, serving where OBS looks for it (the rig's runtime directory).

        control_log: a path where it writes every control request it receives, one per line.
        """
        app = AppSimulator(self.obs.state["runtime_dir"], *commands,
                           log_path=os.path.join(self._simulator_dir(), "app-sim.log"), control_log=control_log)
        self._simulators.append(app)
        return app.start()

    def simulator_file(self, name):
        """A path beside the test's simulators (kept when the test fails), e.g. for a wire log."""
        return os.path.join(self._simulator_dir(), name)

    def _simulator_dir(self):
        if self._sim_dir is None:
            self._sim_dir = tempfile.mkdtemp(prefix="sim-", dir=state_dir_from_environment())
        return self._sim_dir

    def _stop_simulators(self):
        for simulator in reversed(self._simulators):
            simulator.stop()

    def _remove_simulator_dir(self):
        # Kept when the test failed, for the simulators' logs.
        outcome = getattr(self, "_outcome", None)
        if self._sim_dir is not None and (outcome is None or outcome.success):
            shutil.rmtree(self._sim_dir, ignore_errors=True)

    def requireOcr(self):
        if not pictures.tesseract_available():
            self.skipTest("tesseract-ocr is not installed (make deps)")

    def assertObsAlive(self):
        self.assertTrue(self.obs.is_alive(), "OBS is no longer running")
        self.obs.call("GetVersion")

    def assertNoModuleProblems(self, levels=("error",), cursor=None):
        """No console line of these levels from the module since the test began."""
        lines = (cursor or self.console).lines()
        problems = logs.lines_at_level(lines, levels, MODULE_TAG)
        self.assertEqual(problems, [], "the module logged problems")
