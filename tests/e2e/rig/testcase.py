"""unittest base class for end-to-end journeys.

One connection per test class; every test gets a console-log cursor taken at
its start, and the inputs it made with create_input are removed afterwards.
"""

import unittest

from . import logs
from .session import ObsSession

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
        self.addCleanup(self.obs.remove_created_inputs)

    def assertObsAlive(self):
        self.assertTrue(self.obs.is_alive(), "OBS is no longer running")
        self.obs.call("GetVersion")

    def assertNoModuleProblems(self, levels=("error",), cursor=None):
        """No console line of these levels from the module since the test began."""
        lines = (cursor or self.console).lines()
        problems = logs.lines_at_level(lines, levels, MODULE_TAG)
        self.assertEqual(problems, [], "the module logged problems")
