"""End-to-end test rig: the real OBS Studio with the built module, driven over obs-websocket.

See tests/e2e/README.md. Test files usually need only rig.testcase.ObsTestCase.
"""
