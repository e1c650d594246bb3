"""Checks every command a simulated supply received against what its sender had
been told just before, and against the key press that asked for it.

A supply started with --log --log-answers writes its steady clock at start, every
request it received and every answer it gave about its output. For each line (one
RIDEN slave counts as a line of its own) a command that changes the supply must

- follow an answer that matches it: START after "off", STOP after "on", a quick
  preset's set-points after "off" (otherwise it was sent on stale knowledge);
- not come twice between two answers (otherwise it was repeated);
- come within 1.5 s of a key press that asks that line for a change (otherwise
  it was late, or nobody asked for it).
"""

import dataclasses
import json
import re

PRESS_LIFETIME_NS = 1_500_000_000
CLOCK_SLACK_NS = 100_000_000  # the log's stamps are in microseconds, the press is timed around its request

_ANSWER = re.compile(r"answer slave (\d+) output (on|off)$")


@dataclasses.dataclass
class LineAudit:
    sent: int = 0        # commands that change the supply
    operations: int = 0  # answered checks followed by at least one such command
    repeated: int = 0
    stale: int = 0
    late: int = 0
    problems: list = dataclasses.field(default_factory=list)

    def add(self, other):
        for name in ("sent", "operations", "repeated", "stale", "late"):
            setattr(self, name, getattr(self, name) + getattr(other, name))
        self.problems += other.problems


def read_log(path):
    """[(steady ns, text)] of a supply's log written with --log-answers."""
    events = []
    clock = None
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            stamp, _, text = line.rstrip("\n").partition(" ")
            if text.startswith("clock "):
                clock = int(text.split()[1])
                continue
            if clock is None:
                continue
            events.append((clock + round(float(stamp) * 1e9), text))
    return events


def command_of(text):
    """(slave, kind) of a command that changes the supply, else None.

    kind: "on", "off" (output), "current", "voltage" (set-points).
    """
    korad = {"OUT1": "on", "OUT0": "off", "OUT:1": "on", "OUT:0": "off"}
    if text in korad:
        return 1, korad[text]
    for prefix, kind in (("ISET1:", "current"), ("VSET1:", "voltage"), ("ISET:", "current"),
                         ("VSET:", "voltage")):
        if text.startswith(prefix):
            return 1, kind
    parts = text.split()
    if len(parts) == 8 and all(re.fullmatch(r"[0-9A-F]{2}", part) for part in parts) and parts[1] == "06":
        register = int(parts[2] + parts[3], 16)
        value = int(parts[4] + parts[5], 16)
        kind = {18: "on" if value else "off", 9: "current", 8: "voltage"}.get(register)
        if kind:
            return int(parts[0], 16), kind
    return None


def audit_line(events, presses_by_slave):
    """events: read_log's list; presses_by_slave: {slave: [steady ns of presses asking this line]}."""
    audit = LineAudit()
    answers = {}
    since_answer = {}
    for at, text in events:
        answer = _ANSWER.match(text)
        if answer:
            slave = int(answer.group(1))
            answers[slave] = answer.group(2)
            since_answer[slave] = []
            continue
        command = command_of(text)
        if command is None:
            continue
        slave, kind = command
        audit.sent += 1
        done = since_answer.setdefault(slave, [])
        if not done:
            audit.operations += 1
        told = answers.get(slave)
        expected = {"on": "off", "off": "on"}.get(kind, "off")
        if told != expected:
            audit.stale += 1
            audit.problems.append(f"{text} after the supply said {told or 'nothing'}")
        if kind in done:
            audit.repeated += 1
            audit.problems.append(f"{text} repeated without a new check")
        done.append(kind)
        asked = [press for press in presses_by_slave.get(slave, []) if press <= at + CLOCK_SLACK_NS]
        if not asked or at - asked[-1] > PRESS_LIFETIME_NS + CLOCK_SLACK_NS:
            audit.late += 1
            age = f"{(at - asked[-1]) / 1e9:.2f} s" if asked else "no press"
            audit.problems.append(f"{text} sent {age} after the press")
    return audit


def audit_app_requests(path):
    """(requests, repeated request ids) of the simulated app's control log."""
    seen = set()
    requests = repeated = 0
    try:
        with open(path, encoding="utf-8", errors="replace") as source:
            for line in source:
                line = line.strip()
                if not line:
                    continue
                requests += 1
                try:
                    request_id = json.loads(line).get("requestId")
                except ValueError:
                    request_id = line
                if request_id in seen:
                    repeated += 1
                seen.add(request_id)
    except FileNotFoundError:
        pass
    return requests, repeated
