"""Bounded polling for "eventually" checks.

Bounds are generous on purpose: the rig shares two cores with builds and other
tests, so a bound says "this never happens", not "this is fast".
"""

import time

DEFAULT_TIMEOUT = 30.0


class WaitTimeout(AssertionError):
    pass


def wait_until(condition, timeout=DEFAULT_TIMEOUT, interval=0.2, message="condition"):
    """Calls condition() until it returns a truthy value, and returns that value.

    Exceptions from condition() count as "not yet"; the last one is reported if
    the bound passes.
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = condition()
            if result:
                return result
            last_error = None
        except Exception as error:  # e.g. a source not created yet
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise WaitTimeout(f"{message} not reached within {timeout:.0f} s{detail}")
        time.sleep(interval)
