#!/usr/bin/python3
"""A window manager handed to a test is past its start-up: a window mapped while openbox was
still starting is on the screen once with_window_manager() has returned.

openbox names its check window, then reads its configuration. Here its configuration is a pipe
that the test writes only once its own window has asked to be mapped, so that the request
always comes while openbox starts, as it can on a busy machine.

Usage: window_manager_start.py. Exits 77 (skipped) without Xvfb or openbox.
"""
import os
import sys
import tempfile
import threading
from pathlib import Path

from Xlib import X, Xatom

from desktop_session import (SETTLE, Failure, Processes, Screen, environment, run_test, wait_for,
                             with_window_manager)

CONFIGURATION = Path("/etc/xdg/openbox/rc.xml")


def check():
    with tempfile.TemporaryDirectory() as home, Processes() as processes:
        env = environment(HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home,
                          XDG_CACHE_HOME=home, XDG_DATA_HOME=home)
        rc = Path(home, "openbox", "rc.xml")
        rc.parent.mkdir()
        os.mkfifo(rc)
        processes.start_xvfb(env)
        mapped = []

        def map_while_openbox_starts():
            """Beside the test's start of openbox, on a connection of its own: once openbox
            has named its check window, a window asks to be mapped, and only then does openbox
            get its configuration."""
            screen = Screen(env["DISPLAY"])
            wait_for("openbox's check window", screen.window_manager_runs, SETTLE, screen=screen)
            window = screen.root.create_window(100, 100, 200, 100, 0, X.CopyFromParent)
            window.change_property(screen.atom("_NET_WM_PID"), Xatom.CARDINAL, 32, [os.getpid()])
            window.map()
            screen.display.sync()
            mapped.append(screen)  # the window lives as long as its connection
            rc.write_bytes(CONFIGURATION.read_bytes())  # waits for openbox to open it
        # Not the thread that starts openbox: a process started by a thread dies with it.
        mapping = threading.Thread(target=map_while_openbox_starts, daemon=True)
        mapping.start()
        screen = with_window_manager(processes, env, "openbox")
        try:
            wait_for("the window mapped while openbox started", lambda:
                     screen.mapped_windows(os.getpid()), SETTLE, screen=screen)
        except Failure as e:
            raise Failure(f"{e}: {screen.windows_told(os.getpid())}")
        mapping.join(SETTLE)
        if not mapped:
            raise Failure("the window was not mapped before openbox was configured")

if __name__ == "__main__":
    sys.exit(run_test(check, ("Xvfb", "openbox")))
