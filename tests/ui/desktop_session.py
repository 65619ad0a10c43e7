"""What the end-to-end tests of the real program share: a private X server, the session bus's
view of the test's folders, the accessibility bus, waiting with a deadline, processes that
end with the test, and the exit statuses CTest reads (77 for skipped)."""
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

SKIPPED = 77

# What the session bus hands the services it starts (the accessibility bus, a window
# manager's settings daemon) when the test has them: without XDG_RUNTIME_DIR the
# accessibility bus launcher puts its socket in ~/.cache/at-spi/bus, one path for every test
# running at once, and they take it from each other.
BUS_ENVIRONMENT = ("DISPLAY", "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                   "XDG_DATA_HOME")


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=10.0):
    """The first true value `probe` returns before the deadline."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def environment(*, without=(), **values):
    """This process's environment without Qt's variables and those named in `without` (names,
    or prefixes ending in "_"), with `values` set: the German locale unless told otherwise."""
    def dropped(name):
        return name.startswith("QT_") or any(
            name.startswith(w) if w.endswith("_") else name == w for w in without)
    env = {k: v for k, v in os.environ.items() if not dropped(k)}
    env["LC_ALL"] = "de_DE.UTF-8"
    env.update(values)
    return env


def program_json(*cmd, env=None):
    """The JSON a program prints: how the tests read the program's own tables."""
    return json.loads(subprocess.run(cmd, env=env, capture_output=True, check=True).stdout)


def readout_tooltip(window_tables):
    """The readout is the label with the tooltip that the layout table gives it."""
    tooltip = program_json(window_tables).get("readoutToolTip")
    if not tooltip:
        raise Failure(f"no readout tooltip from {window_tables}")
    return tooltip


def unused_display():
    """A display number no X server here listens on."""
    for number in range(5471, 7000):
        if not Path(f"/tmp/.X11-unix/X{number}").exists() and not Path(f"/tmp/.X{number}-lock").exists():
            return f":{number}"
    raise Failure("no unused display number")


def _dies_with_the_test():
    """Every process the test starts ends with it, even when the test is killed."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Processes:
    """The processes a test starts, each leading a process group of its own, ended with their
    helpers (speech-dispatcher's modules, a window manager's children) in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, *cmd, env, quiet=False, **kwargs):
        if quiet:
            kwargs.update(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
        process = subprocess.Popen(cmd, env=env, process_group=0,
                                   preexec_fn=_dies_with_the_test, **kwargs)
        self.started.append(process)
        return process

    def start_xvfb(self, env, size=(1024, 768), extra=(), depth=24):
        """Xvfb on a display number it picks itself, named in env["DISPLAY"]."""
        read_end, write_end = os.pipe()
        try:
            xvfb = self.start("Xvfb", "-displayfd", str(write_end), "-screen", "0",
                              f"{size[0]}x{size[1]}x{depth}", "-nolisten", "tcp", *extra, env=env,
                              pass_fds=[write_end], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb gave no display number")
        env["DISPLAY"] = f":{number}"
        return xvfb

    @staticmethod
    def end(process):
        """SIGTERM to the process's group, SIGKILL after 5 s; then whatever of the group is
        left. The group is signalled only while its leader is unreaped, so its number cannot
        have gone to another process."""
        if process.returncode is not None:
            return
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 5
        while not _has_ended(process.pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()

    def close(self):
        for process in reversed(self.started):
            self.end(process)
        self.started.clear()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _has_ended(pid):
    """Whether the child has ended, leaving it to be reaped."""
    try:
        return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
    except ChildProcessError:
        return True


def share_with_the_bus(env, names=BUS_ENVIRONMENT):
    """Services the session bus starts get this test's display and folders, not the ones of
    whoever ran the bus: their sockets and files stay apart from those of tests beside it."""
    if "XDG_RUNTIME_DIR" not in env:
        raise Failure("the test has no runtime folder of its own to give the bus")
    pairs = ",".join(f"{name},{env[name]}" for name in names if name in env)
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.UpdateActivationEnvironment",
                    f"dict:string:string:{pairs}"], env=env, capture_output=True, check=True)


def enable_accessibility(env, timeout=10.0):
    """Switches the accessibility bus on the way a screen reader does; D-Bus starts it, with
    what share_with_the_bus() gave it."""
    def enable():
        done = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
             "string:ScreenReaderEnabled", "variant:boolean:true"],
            env=env, capture_output=True)
        return done.returncode == 0

    wait_for("the accessibility bus", enable, timeout)


def run_test(check, needs=(), label=""):
    """CTest's view of `check()`: 77 when a tool in `needs` is missing, 1 with the reason on
    a failure, 0 on a pass."""
    missing = [tool for tool in needs if shutil.which(tool) is None]
    if missing:
        print(f"{' and '.join(missing)} missing: skipped")
        return SKIPPED
    suffix = f" ({label})" if label else ""
    try:
        check()
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"FAIL{suffix}: {e}", file=sys.stderr)
        return 1
    print(f"PASS{suffix}")
    return 0
