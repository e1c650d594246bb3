"""Helper processes of the demo (simulators, Xvfb), stopped together in reverse order.

Their pids are written to a record file, so that the leftovers of a demo that was
killed outright (no chance to clean up) are stopped by the next demo run.
"""

import ctypes
import json
import os
import signal
import subprocess
import time

TERM_TIMEOUT = 10.0
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child between fork and exec: a demo killed with SIGKILL takes its helpers along.
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def _executable_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def _wait_gone(pid, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if _executable_of(pid) is None:
            return True
        time.sleep(0.1)
    return False


class Children:
    def __init__(self, record_path):
        self.record_path = record_path
        self.running = []  # (name, Popen), oldest first

    def start(self, name, command, log_path, **popen_options):
        """Starts command with stdout and stderr appended to log_path; returns the Popen."""
        with open(log_path, "ab") as log, open(os.devnull, "rb") as null:
            # A session of its own: a Ctrl+C in the terminal reaches only the demo, which
            # then stops everything in order (OBS before the display it draws on).
            process = subprocess.Popen(command, stdin=null, stdout=log, stderr=subprocess.STDOUT,
                                       start_new_session=True, preexec_fn=_die_with_parent,
                                       **popen_options)
        self.running.append((name, process))
        self._write_record()
        return process

    def stop_all(self):
        """Stops every process still running, newest first; returns the names of any that would not die."""
        stubborn = []
        for name, process in reversed(self.running):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(TERM_TIMEOUT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    try:
                        process.wait(TERM_TIMEOUT)
                    except subprocess.TimeoutExpired:
                        stubborn.append(name)
        self.running = [(name, process) for name, process in self.running if process.poll() is None]
        self._write_record()
        return stubborn

    def stop_leftovers(self):
        """Stops the processes a previous demo recorded, if they still run the same program."""
        try:
            with open(self.record_path, encoding="utf-8") as source:
                recorded = json.load(source)
        except (OSError, ValueError):
            return []
        stopped = []
        for entry in recorded:
            pid, executable = entry.get("pid"), entry.get("executable")
            if not pid or not executable or _executable_of(pid) != executable:
                continue
            try:
                os.kill(pid, signal.SIGTERM)
                if not _wait_gone(pid, TERM_TIMEOUT):
                    os.kill(pid, signal.SIGKILL)
                    _wait_gone(pid, TERM_TIMEOUT)
            except ProcessLookupError:
                pass
            stopped.append(entry.get("name", str(pid)))
        os.remove(self.record_path)
        return stopped

    def _write_record(self):
        entries = [{"name": name, "pid": process.pid, "executable": _executable_of(process.pid)}
                   for name, process in self.running if process.poll() is None]
        with open(self.record_path + ".new", "w", encoding="utf-8") as out:
            json.dump(entries, out, indent=2)
        os.replace(self.record_path + ".new", self.record_path)
