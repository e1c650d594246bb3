"""Private network namespace for OBS.

obs-websocket 5.1 listens on every interface and OBS's own modules reach out to
update servers at start. Run as root, the rig therefore starts OBS in a network
namespace of its own with only loopback up, and the test processes join that
namespace before they connect. Without root OBS runs in the caller's namespace
and the websocket is protected by a per-run password only.
"""

import ctypes
import os
import subprocess

_CLONE_NEWNET = 0x40000000


def available():
    """True when a network namespace can be made here (root, and not forbidden by a container)."""
    if os.geteuid() != 0 or not os.path.exists("/usr/bin/unshare") or not os.path.exists("/usr/sbin/ip"):
        return False
    probe = subprocess.run(["/usr/bin/unshare", "--net", "--", "/bin/true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return probe.returncode == 0


def wrap_command(command):
    """The command started in a new network namespace with loopback up.

    unshare and sh both exec, so the pid of the returned command is the pid of
    the final program.
    """
    return ["/usr/bin/unshare", "--net", "--", "/bin/sh", "-c",
            '/usr/sbin/ip link set lo up && exec "$@"', "sh", *command]


def namespace_of(pid):
    return os.readlink(f"/proc/{pid}/ns/net")


def enter(pid):
    """Moves the calling thread into the network namespace of pid.

    Sockets created afterwards on this thread live in that namespace, so call it
    before connecting, from the thread that connects.
    """
    if namespace_of(pid) == namespace_of("thread-self"):
        return
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(f"/proc/{pid}/ns/net", os.O_RDONLY)
    try:
        if libc.setns(fd, _CLONE_NEWNET) != 0:
            error = ctypes.get_errno()
            raise OSError(error, f"cannot join the network namespace of OBS (pid {pid}): {os.strerror(error)}")
    finally:
        os.close(fd)
