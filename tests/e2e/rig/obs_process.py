"""Starts and stops the real OBS Studio with the built module, for a whole test run
(and for `make demo`, which brings its own ObsSetup).

Everything lives under one state directory (CTest passes build/e2e-state):

  home/            isolated HOME; OBS's config is home/.config/obs-studio
  obs-console.log  OBS's stdout and stderr: the log with level prefixes
  runtime/         XDG_RUNTIME_DIR of OBS (mode 0700), where the companion app's
                   sockets live; a simulated app started by a test serves there too
  obs.json         pid, port, password, HOME, log paths of the running OBS

Separate test processes find the running OBS through obs.json (see session.py).

With TENSIMO_E2E_HOST_ROOT naming a Debian root that holds another OBS (made by
scripts/hosts/make-root.sh, with /proc, /sys, /dev, /dev/pts and /tmp bound into
it), OBS runs from that root under chroot. The state directory is then under
/tmp, so that OBS and the rig see the same HOME, runtime directory, simulator
links and X server socket.
"""

import configparser
import dataclasses
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import time

from . import netns
from . import x11_close

OBS_BINARY = "/usr/bin/obs"
CHROOT = "/usr/sbin/chroot"
HOST_ROOT_ENV = "TENSIMO_E2E_HOST_ROOT"
HOST_STATE_BASE = "/tmp/tensimo-e2e-hosts"
MODULE_NAME = "tensimo"
STATE_FILE = "obs.json"
CONSOLE_LOG = "obs-console.log"
STACKS_FILE = "obs-stacks.txt"  # the threads of an OBS that would not close, as it hung
RUNTIME_DIR = "runtime"
PROFILE = "e2e"
SCENE_COLLECTION = "e2e"
SCENE = "Scene"
CANVAS = (1280, 720)
DEFAULT_PORT = 4455
DEFAULT_LOCALE = "en-US"  # TENSIMO_E2E_LOCALE overrides it for a whole run

START_TIMEOUT = 90.0
CLOSE_TIMEOUT = 30.0
TERM_TIMEOUT = 10.0
REAP_GRACE = 5.0

_LEAKS = re.compile(r"Number of memory leaks: (\d+)")


class StartError(Exception):
    pass


def host_root():
    """The root of the OBS to run in, or None for this machine's own OBS."""
    root = os.environ.get(HOST_ROOT_ENV)
    return os.path.abspath(root) if root else None


def host_state_dir(root):
    """Where a run in that root keeps its state: under /tmp, which the root shares."""
    return os.path.join(HOST_STATE_BASE, os.path.basename(root.rstrip("/")))


def _obs_binary_seen_from_here(root):
    return os.path.join(root, OBS_BINARY.lstrip("/")) if root else OBS_BINARY


def config_dir(home):
    return os.path.join(home, ".config", "obs-studio")


def _write_ini(path, sections):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # OBS keys are case sensitive
    for section, values in sections.items():
        parser[section] = {key: str(value) for key, value in values.items()}
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        parser.write(out, space_around_delimiters=False)


def empty_scene_collection(name=SCENE_COLLECTION, scene=SCENE):
    return {
        "name": name,
        "current_scene": scene,
        "current_program_scene": scene,
        "scene_order": [{"name": scene}],
        "sources": [{"id": "scene", "versioned_id": "scene", "name": scene,
                     "settings": {"id_counter": 0, "items": [], "custom_size": False}}],
        "groups": [],
        "transitions": [],
    }


@dataclasses.dataclass
class ObsSetup:
    """What OBS finds in its fresh HOME. The defaults are the rig's."""
    profile: str = PROFILE
    canvas: tuple = CANVAS
    fps: int = 30
    locale: str = None  # None: TENSIMO_E2E_LOCALE or DEFAULT_LOCALE
    scene_collection: dict = None  # None: one empty scene, SCENE
    websocket: bool = True  # off: no remote control at all, and start() does not wait for it
    environment: dict = dataclasses.field(default_factory=dict)  # extra variables for OBS
    preload: str = None  # a library LD_PRELOAD puts into OBS alone (not into the programs that start it)
    recordings: str = None  # the folder of the Simple output mode's recordings (None: OBS's default)

    def resolved_locale(self):
        return self.locale or os.environ.get("TENSIMO_E2E_LOCALE") or DEFAULT_LOCALE

    def resolved_scene_collection(self):
        return self.scene_collection or empty_scene_collection()


def write_config(home, port, password, setup=None, user_ini=True):
    """The configuration a user has after a first run, so OBS opens no wizard or dialog.

    Without user_ini the home is one of an OBS older than 31, which has none.
    """
    setup = setup or ObsSetup()
    base = config_dir(home)
    collection = setup.resolved_scene_collection()
    user_settings = {
        "General": {
            "FirstRun": "true", "Language": setup.resolved_locale(),
            "Pre19Defaults": "false", "Pre21Defaults": "false",
            "Pre23Defaults": "false", "Pre24.1Defaults": "false",
        },
        "Basic": {
            "Profile": setup.profile, "ProfileDir": setup.profile,
            "SceneCollection": collection["name"], "SceneCollectionFile": collection["name"],
        },
        # OBS 29.0 draws the spacing helpers from its graphics thread by reading the source
        # list's selection, which its UI thread changes as inputs come and go (fixed in
        # OBS 30): scripted creates and removes crash it now and then, whatever the sources.
        "BasicWindow": {"SpacingHelpersEnabled": "false"},
    }
    # OBS 31 and newer keep a user's settings in user.ini and make a profile and scene
    # collection "Untitled" when it finds none there; the older ones read global.ini.
    # A newer OBS that finds an older one's home moves global.ini into user.ini once,
    # and stops at a dialog ("Unable to migrate global configuration") when user.ini
    # is there already.
    for name in ("global.ini", "user.ini") if user_ini else ("global.ini",):
        _write_ini(os.path.join(base, name), user_settings)
    write_websocket_config(home, port, password, setup)
    width, height = setup.canvas
    profile = {
        "General": {"Name": setup.profile},
        "Video": {"BaseCX": width, "BaseCY": height, "OutputCX": width, "OutputCY": height,
                  "FPSType": 0, "FPSCommon": setup.fps},
    }
    # Recordings get an x264 encoder of their own rather than the stream's, so that
    # they can pause. OBS builds its outputs from these when it starts: a newer OBS
    # does not start a recording whose quality was switched away from the stream's
    # while it ran.
    profile["SimpleOutput"] = {"RecQuality": "Small", "RecEncoder": "x264", "RecFormat": "mkv",
                               "RecFormat2": "mkv"}
    if setup.recordings:
        profile["SimpleOutput"]["FilePath"] = setup.recordings
    _write_ini(os.path.join(base, "basic", "profiles", setup.profile, "basic.ini"), profile)
    scenes = os.path.join(base, "basic", "scenes")
    os.makedirs(scenes, exist_ok=True)
    with open(os.path.join(scenes, collection["name"] + ".json"), "w", encoding="utf-8") as out:
        json.dump(collection, out, indent=2)


def write_websocket_config(home, port, password, setup):
    """The websocket settings of this run, where each obs-websocket version reads them.

    obs-websocket 5.1 (OBS 29) keeps them in global.ini; newer ones in a file of
    their own, which they would otherwise make from global.ini only once.
    """
    base = config_dir(home)
    path = os.path.join(base, "global.ini")
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    parser["OBSWebSocket"] = {
        "FirstLoad": "false", "ServerEnabled": str(setup.websocket).lower(), "ServerPort": str(port),
        "AlertsEnabled": "false", "AuthRequired": "true", "ServerPassword": password,
    }
    with open(path, "w", encoding="utf-8") as out:
        parser.write(out, space_around_delimiters=False)
    websocket_dir = os.path.join(base, "plugin_config", "obs-websocket")
    os.makedirs(websocket_dir, exist_ok=True)
    with open(os.path.join(websocket_dir, "config.json"), "w", encoding="utf-8") as out:
        json.dump({"server_enabled": setup.websocket, "server_port": port, "auth_required": True,
                   "server_password": password, "first_load": False, "alerts_enabled": False}, out, indent=2)


def install_module(home, module_path, data_dir):
    """Per-user plug-in layout: plugins/<name>/bin/64bit/<name>.so and plugins/<name>/data/."""
    root = os.path.join(config_dir(home), "plugins", MODULE_NAME)
    os.makedirs(os.path.join(root, "bin", "64bit"), exist_ok=True)
    shutil.copy2(module_path, os.path.join(root, "bin", "64bit", MODULE_NAME + ".so"))
    shutil.copytree(data_dir, os.path.join(root, "data"), dirs_exist_ok=True)


def make_runtime_dir(state_dir):
    """A fresh per-user runtime directory: private to this uid, as the session one is."""
    path = os.path.join(state_dir, RUNTIME_DIR)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path, mode=0o700)
    os.chmod(path, 0o700)  # makedirs honours the umask
    return path


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def read_state(state_dir):
    with open(os.path.join(state_dir, STATE_FILE), encoding="utf-8") as source:
        return json.load(source)


def _write_state(state_dir, state):
    path = os.path.join(state_dir, STATE_FILE)
    descriptor = os.open(path + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w", encoding="utf-8") as out:
        json.dump(state, out, indent=2)
    os.replace(path + ".new", path)


def is_our_obs(state):
    """True while the pid in state is still the OBS we started (not a recycled pid)."""
    pid = state.get("pid")
    try:
        if os.readlink(f"/proc/{pid}/exe") != _obs_binary_seen_from_here(state.get("host_root")):
            return False
        with open(f"/proc/{pid}/environ", "rb") as source:
            environment = source.read().split(b"\0")
    except OSError:
        return False
    return ("HOME=" + state["home"]).encode() in environment


def current_log_file(home):
    """OBS's own log of the running session: the newest file in logs/."""
    logs = os.path.join(config_dir(home), "logs")
    try:
        names = [os.path.join(logs, name) for name in os.listdir(logs) if name.endswith(".txt")]
    except FileNotFoundError:
        return None
    return max(names, key=os.path.getmtime, default=None)


def _wait_for_websocket(state, process, deadline):
    from .ws_client import ObsClient  # after netns.enter, so the socket is made in OBS's namespace

    last_error = None
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise StartError(f"OBS exited with status {process.returncode} before its websocket answered")
        try:
            with ObsClient(state["port"], state["password"], timeout=10.0) as client:
                return client.call("GetVersion")
        except Exception as error:  # refused or closed until the server is up
            last_error = error
        time.sleep(0.5)
    raise StartError(f"OBS websocket did not answer within {START_TIMEOUT:.0f} s: {last_error}")


_FROM_ENVIRONMENT = object()


def start(state_dir, module_path, data_dir, use_netns=None, setup=None, root=_FROM_ENVIRONMENT,
          fresh_home=True):
    """Starts OBS with a fresh HOME and the module installed; returns the state record.

    With module_path None nothing is put into HOME: OBS loads the module a package
    installed in the system's plug-in folder, or none.
    With setup.websocket off the record has no "obs_version": nothing can be asked.
    `root` is the host root to run OBS from (None: this machine's OBS; by default
    TENSIMO_E2E_HOST_ROOT). Without fresh_home, OBS finds the HOME that the last
    OBS of this state directory left, as a user does after upgrading OBS.
    """
    setup = setup or ObsSetup()
    state_dir = os.path.abspath(state_dir)
    root = host_root() if root is _FROM_ENVIRONMENT else root
    if root and not os.path.isfile(_obs_binary_seen_from_here(root)):
        raise StartError(f"no OBS in the host root {root}")
    if root and not state_dir.startswith("/tmp/"):
        raise StartError(f"OBS in {root} sees only /tmp of this machine; the state {state_dir} is elsewhere")
    os.makedirs(state_dir, exist_ok=True)
    try:
        stop(state_dir)  # a run that was interrupted may have left its OBS behind
    except Exception:
        pass
    console = os.path.join(state_dir, CONSOLE_LOG)
    if os.path.exists(console):
        os.remove(console)
    if not os.environ.get("DISPLAY"):
        raise StartError("DISPLAY is not set: run under xvfb-run -a")
    if module_path is not None and not os.path.isfile(module_path):
        raise StartError(f"module not built: {module_path}")

    home = os.path.join(state_dir, "home")
    if fresh_home:
        shutil.rmtree(home, ignore_errors=True)
    if use_netns is None:
        use_netns = netns.available() and os.environ.get("TENSIMO_E2E_NETNS", "1") != "0"
    if use_netns and not setup.websocket:
        raise StartError("a private network namespace is only reachable through the websocket")
    port = DEFAULT_PORT if use_netns else free_loopback_port()
    password = secrets.token_urlsafe(24)
    locale = setup.resolved_locale()
    if fresh_home:
        # This machine's OBS is 29; the newer hosts run from roots.
        write_config(home, port, password, setup, user_ini=bool(root))
    else:
        write_websocket_config(home, port, password, setup)
    if module_path is not None:
        install_module(home, module_path, data_dir)
    runtime_dir = make_runtime_dir(state_dir)

    environment = dict(os.environ, HOME=home, LC_ALL="C.UTF-8", LANG="C.UTF-8", XDG_RUNTIME_DIR=runtime_dir)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "OBS_PLUGINS_PATH",
                 "OBS_PLUGINS_DATA_PATH", "QT_QPA_PLATFORM"):
        environment.pop(name, None)
    environment.update(setup.environment)
    command = [OBS_BINARY, "--disable-shutdown-check", "--multi"]
    if setup.preload:
        # A copy beside the state, which an OBS in a host root sees too (it sees /tmp).
        preload = os.path.join(state_dir, os.path.basename(setup.preload))
        shutil.copy2(setup.preload, preload)
        # env execs, so the pid is still OBS's.
        command = ["/usr/bin/env", f"LD_PRELOAD={preload}", *command]
    if root:
        # chroot keeps the environment and execs, so the pid is OBS's. OBS draws on the
        # caller's X server (its socket and xvfb-run's cookie are under /tmp), so the
        # rig can close its window for a clean shutdown as it does outside.
        command = [CHROOT, root, *command]
    if use_netns:
        command = netns.wrap_command(command)
    with open(console, "wb") as log, open(os.devnull, "rb") as null:
        # Own session and no inherited pipes: OBS outlives this process and CTest does not wait for it.
        process = subprocess.Popen(command, cwd=home, env=environment, stdin=null, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True, close_fds=True)
    state = {"pid": process.pid, "port": port, "password": password, "home": home,
             "netns": use_netns, "display": os.environ["DISPLAY"], "console_log": console,
             "host_root": root,
             "config_dir": config_dir(home), "runtime_dir": runtime_dir, "locale": locale,
             "started": time.time()}
    _write_state(state_dir, state)

    deadline = time.monotonic() + START_TIMEOUT
    try:
        if use_netns:
            while netns.namespace_of(process.pid) == netns.namespace_of("thread-self"):
                if process.poll() is not None or time.monotonic() > deadline:
                    raise StartError("OBS did not enter its network namespace")
                time.sleep(0.05)
            netns.enter(process.pid)
        version = _wait_for_websocket(state, process, deadline) if setup.websocket else {}
    except BaseException:
        _end(process.pid, state.get("display"), is_child=True)
        os.remove(os.path.join(state_dir, STATE_FILE))
        raise
    state["log_file"] = current_log_file(home)
    state["obs_version"] = version.get("obsVersion")
    _write_state(state_dir, state)
    return state


def _wait_exit(pid, timeout, is_child):
    """Waits until pid has exited; True when it did within timeout."""
    deadline = time.monotonic() + timeout
    exited_at = None
    while time.monotonic() < deadline:
        if is_child:
            try:
                finished, _ = os.waitpid(pid, os.WNOHANG)
                if finished == pid:
                    return True
            except ChildProcessError:
                return True
        elif not os.path.exists(f"/proc/{pid}"):
            return True
        elif _is_zombie(pid):
            # Exited; give its new parent a moment to reap it so no obs entry remains.
            exited_at = exited_at or time.monotonic()
            if time.monotonic() - exited_at > REAP_GRACE:
                return True
        time.sleep(0.1)
    return exited_at is not None


def _is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as source:
            return source.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def save_stacks(pid, path, host_root=None):
    """Writes every thread's stack of a process that does not end to path, when gdb is
    here: a CI log then shows where OBS hung. Returns whether it wrote them."""
    gdb = shutil.which("gdb")
    if not gdb:
        return False
    command = [gdb, "--batch", "-p", str(pid), "-ex", "thread apply all bt 40"]
    if host_root:
        command[1:1] = ["-iex", f"set sysroot {host_root}"]
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                errors="replace", timeout=120, check=False)
    except subprocess.TimeoutExpired:
        return False
    with open(path, "w", encoding="utf-8") as out:
        out.write(result.stdout)
    return True


def _end(pid, display, is_child, on_hang=None):
    if x11_close.close_windows_of(pid, display) and _wait_exit(pid, CLOSE_TIMEOUT, is_child):
        return "closed"
    if on_hang:
        on_hang()
    try:
        os.kill(pid, signal.SIGTERM)
        if _wait_exit(pid, TERM_TIMEOUT, is_child):
            return "terminated"
        os.kill(pid, signal.SIGKILL)
        _wait_exit(pid, TERM_TIMEOUT, is_child)
    except ProcessLookupError:
        pass
    return "killed"


def reported_leaks(console_log):
    """The "Number of memory leaks" OBS prints after a clean shutdown; None when absent."""
    found = None
    try:
        with open(console_log, encoding="utf-8", errors="replace") as source:
            for line in source:
                match = _LEAKS.search(line)
                if match:
                    found = int(match.group(1))
    except FileNotFoundError:
        pass
    return found


def stop(state_dir):
    """Stops the OBS of state_dir, returning how it ended:

    "not-running" (no OBS, or it had already died), "closed" (clean shutdown
    after its window was closed), "terminated" (SIGTERM) or "killed" (SIGKILL).
    """
    path = os.path.join(state_dir, STATE_FILE)
    if not os.path.exists(path):
        return "not-running"
    state = read_state(state_dir)
    pid = state["pid"]
    is_child = True
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        is_child = False
    if is_our_obs(state):
        stacks = os.path.join(state_dir, STACKS_FILE)
        outcome = _end(pid, state.get("display"), is_child,
                       on_hang=lambda: save_stacks(pid, stacks, state.get("host_root")))
    else:
        outcome = "not-running"
        if _is_zombie(pid) and os.path.exists(f"/proc/{pid}"):
            _wait_exit(pid, REAP_GRACE, is_child)  # crashed: let it be reaped before reporting
    os.remove(path)
    return outcome
