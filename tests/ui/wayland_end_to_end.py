#!/usr/bin/python3
"""The real program as a native Wayland client: on weston's headless backend, with its own
runtime folder and socket, no XWayland and no X server, the program starts (also when
DISPLAY names a server that is not there), the readout read over AT-SPI says "0,", and
pressing "Beenden" through its AT-SPI action ends the program with status 0.

Usage: wayland_end_to_end.py PROGRAM LAYOUT_HEADER. Run inside a private D-Bus session (dbus-run-session).
Exits 77 (skipped) without weston.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIPPED = 77
SOCKET = "wayland-quorvane"


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def enable_accessibility(env):
    """Switches the accessibility bus on the way a screen reader does; D-Bus starts it. Its
    socket goes into the test's own runtime folder: by default every session's bus launcher
    would share one path in the home folder, and tests running at once would take it from
    each other."""
    subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.UpdateActivationEnvironment",
         f"dict:string:string:XDG_RUNTIME_DIR,{env['XDG_RUNTIME_DIR']}"],
        env=env, capture_output=True, check=True)

    def enable():
        done = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
             "string:ScreenReaderEnabled", "variant:boolean:true"],
            env=env, capture_output=True)
        return done.returncode == 0

    wait_for("the accessibility bus", enable)


def accessible_tree(root):
    yield root
    for i in range(root.get_child_count()):
        child = root.get_child_at_index(i)
        if child is not None:
            yield from accessible_tree(child)


def find_application(Atspi, GLib, pid):
    """The program with this process id, once the registry has told of it."""
    while GLib.MainContext.default().iteration(False):
        pass
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def unused_display():
    for number in range(6471, 7000):
        if not Path(f"/tmp/.X11-unix/X{number}").exists() and not Path(f"/tmp/.X{number}-lock").exists():
            return f":{number}"
    raise Failure("no unused display number")


def readout_tooltip(header):
    """The readout is the label with the tooltip that the layout table gives it."""
    found = re.search(r'kReadoutToolTip = "([^"]+)"', Path(header).read_text(encoding="utf-8"))
    if not found:
        raise Failure(f"no readout tooltip in {header}")
    return found.group(1)


def run_once(program, env, atspi, tooltip, label):
    Atspi, GLib = atspi
    calculator = subprocess.Popen([program], env=env, stderr=subprocess.PIPE, text=True)
    try:
        app = wait_for(f"{label}: the program on the accessibility bus",
                       lambda: calculator.poll() is None and find_application(Atspi, GLib, calculator.pid)
                       or calculator.poll() is not None and "ended")
        if app == "ended":
            raise Failure(f"{label}: the program ended with status {calculator.returncode}: "
                          f"{calculator.stderr.read()!r}")
        tree = list(accessible_tree(app))
        readouts = [a for a in tree if a.get_description() == tooltip]
        if len(readouts) != 1:
            raise Failure(f"{label}: {len(readouts)} readouts over AT-SPI, want one")
        if readouts[0].get_name() != "0,":
            raise Failure(f"{label}: the readout reads {readouts[0].get_name()!r}, want '0,'")
        quit_buttons = [a for a in tree
                        if a.get_role() == Atspi.Role.PUSH_BUTTON and a.get_name() == "Beenden"]
        if len(quit_buttons) != 1:
            raise Failure(f"{label}: {len(quit_buttons)} buttons called 'Beenden', want one")
        quit_buttons[0].do_action(0)
        try:
            status = calculator.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure(f"{label}: the program did not end after Beenden")
        if status != 0:
            raise Failure(f"{label}: the program ended with status {status}, want 0")
        errors = calculator.stderr.read()
        if errors:
            raise Failure(f"{label}: the program wrote to stderr: {errors!r}")
    finally:
        if calculator.poll() is None:
            calculator.kill()
            calculator.wait()


def check(program, header):
    tooltip = readout_tooltip(header)
    with tempfile.TemporaryDirectory() as runtime:
        os.chmod(runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("QT_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
        env.update(LC_ALL="de_DE.UTF-8", XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=runtime)
        weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={SOCKET}", "--idle-time=0",
             "--no-config", f"--log={runtime}/weston.log"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            socket = Path(runtime, SOCKET)
            wait_for("weston's socket", lambda: socket.is_socket() or weston.poll() is not None)
            if weston.poll() is not None:
                raise Failure(f"weston ended with status {weston.returncode}: "
                              f"{Path(runtime, 'weston.log').read_text(errors='replace')}")
            enable_accessibility(env)
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi, GLib

            env["WAYLAND_DISPLAY"] = SOCKET
            run_once(program, env, (Atspi, GLib), tooltip, "Wayland only")
            run_once(program, {**env, "DISPLAY": unused_display()}, (Atspi, GLib), tooltip,
                     "Wayland with a DISPLAY that names no server")
        finally:
            weston.terminate()
            weston.wait()


def main():
    program, header = sys.argv[1:3]
    if shutil.which("weston") is None:
        print("weston is missing: skipped")
        return SKIPPED
    try:
        check(program, header)
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
