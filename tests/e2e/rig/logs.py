"""The two logs of the running OBS.

- the console log (state dir, obs-console.log): OBS's stdout and stderr, every
  line prefixed with its level ("info: ", "warning: ", "error: "); use it to
  check levels.
- the log file (HOME/.config/obs-studio/logs/<date>.txt): OBS's own log with
  timestamps and no levels; what a user would send in a bug report.

A LogCursor remembers where a log ended, so a test can look only at what it caused.
"""

import os
import re

_LEVEL = re.compile(r"^(debug|info|warning|error): ")


def read_text(path, offset=0):
    with open(path, "rb") as source:
        source.seek(offset)
        return source.read().decode("utf-8", errors="replace")


class LogCursor:
    def __init__(self, path, from_start=False):
        self.path = path
        self.offset = 0 if from_start else os.path.getsize(path)

    def text(self):
        """Everything written since the cursor was made (or moved)."""
        return read_text(self.path, self.offset)

    def lines(self):
        return self.text().splitlines()

    def advance(self):
        self.offset = os.path.getsize(self.path)


def level_of(console_line):
    match = _LEVEL.match(console_line)
    return match.group(1) if match else None


def lines_at_level(console_lines, levels, tag=None):
    """Console lines of the given levels, optionally only those carrying tag (e.g. "[tensimo]")."""
    return [line for line in console_lines
            if level_of(line) in levels and (tag is None or tag in line)]
