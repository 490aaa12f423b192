"""Bounded waiting: every wait in the harness ends, with a message naming what never happened."""

import time


def wait_until(probe, timeout, what, interval=0.1):
    """Calls `probe` until it returns something true and returns that; raises AssertionError
    naming `what` when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def holds_for(probe, seconds, interval=0.1):
    """True when `probe` stays true for the whole of `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not probe():
            return False
        time.sleep(interval)
    return bool(probe())
