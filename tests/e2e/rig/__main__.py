"""Command line of the rig, used by the CTest fixture and by hand:

  python3 -m rig start --state DIR --module build/tensimo.so --data data
  python3 -m rig stop  --state DIR
  python3 -m rig status --state DIR

Arguments default to TENSIMO_E2E_STATE (a directory under /tmp with
TENSIMO_E2E_HOST_ROOT, see obs_process.py), TENSIMO_E2E_MODULE and TENSIMO_E2E_DATA.
"""

import argparse
import json
import os
import sys

from . import obs_process
from . import session


def _default_state():
    try:
        return session.state_dir_from_environment()
    except RuntimeError:
        return None


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m rig", description="Real OBS Studio for end-to-end tests")
    parser.add_argument("action", choices=["start", "stop", "status"])
    parser.add_argument("--state", default=_default_state())
    parser.add_argument("--module", default=os.environ.get("TENSIMO_E2E_MODULE"))
    parser.add_argument("--data", default=os.environ.get("TENSIMO_E2E_DATA"))
    args = parser.parse_args(argv)
    if not args.state:
        parser.error("--state or TENSIMO_E2E_STATE is required")

    if args.action == "start":
        if not args.module or not args.data:
            parser.error("start needs --module and --data (or TENSIMO_E2E_MODULE and TENSIMO_E2E_DATA)")
        try:
            state = obs_process.start(args.state, args.module, args.data)
        except obs_process.StartError as error:
            print(f"OBS did not start: {error}", file=sys.stderr)
            _print_console_tail(args.state)
            return 1
        print(f"OBS {state['obs_version']} running: pid {state['pid']}, port {state['port']}, "
              f"HOME {state['home']}, private network namespace: {state['netns']}")
        return 0

    if args.action == "stop":
        outcome = obs_process.stop(args.state)
        print(f"OBS stop: {outcome}")
        # Any end but a clean close means OBS crashed during the run or hung in shutdown.
        # OBS 30 and newer also shut down cleanly on SIGTERM, and then report their leaks.
        leaks = obs_process.reported_leaks(os.path.join(args.state, obs_process.CONSOLE_LOG))
        if outcome != "closed" and not (outcome == "terminated" and leaks is not None):
            _print_console_tail(args.state)
            _print_stacks(args.state)
            return 1
        # Unreleased host objects (sources, data, properties) show up as leaks at exit.
        print(f"OBS memory leaks at exit: {leaks}")
        return 0 if leaks == 0 else 1

    try:
        state = obs_process.read_state(args.state)
    except FileNotFoundError:
        print("no OBS recorded in", args.state)
        return 1
    shown = {key: value for key, value in state.items() if key != "password"}
    shown["alive"] = obs_process.is_our_obs(state)
    print(json.dumps(shown, indent=2))
    return 0 if shown["alive"] else 1


def _print_stacks(state_dir):
    path = os.path.join(state_dir, obs_process.STACKS_FILE)
    try:
        with open(path, encoding="utf-8", errors="replace") as source:
            stacks = source.read()
    except FileNotFoundError:
        return
    print(f"--- threads of OBS when it would not close ({path}) ---", file=sys.stderr)
    sys.stderr.write(stacks)


def _print_console_tail(state_dir, lines=40):
    path = os.path.join(state_dir, obs_process.CONSOLE_LOG)
    try:
        with open(path, encoding="utf-8", errors="replace") as source:
            tail = source.readlines()[-lines:]
    except FileNotFoundError:
        return
    print(f"--- last lines of {path} ---", file=sys.stderr)
    sys.stderr.writelines(tail)


if __name__ == "__main__":
    sys.exit(main())
