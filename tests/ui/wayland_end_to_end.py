#!/usr/bin/python3
"""The real program as a native Wayland client: on weston's headless backend, with its own
runtime folder and socket, no XWayland and no X server, the program starts (also when
DISPLAY names a server that is not there), the readout read over AT-SPI says "0,", and
pressing "Beenden" through its AT-SPI action ends the program with status 0.

Usage: wayland_end_to_end.py PROGRAM WINDOW_TABLES, where WINDOW_TABLES prints the layout
tables' texts, the readout's tooltip among them. Run inside a private D-Bus session (dbus-run-session).
Exits 77 (skipped) without weston.
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from desktop_session import (SETTLE, Failure, Processes, accessible_tree, enable_accessibility,
                             environment, find_application, readout_tooltip, run_test,
                             share_with_the_bus, unused_display, wait_for)

SOCKET = "wayland-quorvane"


def run_once(processes, program, env, atspi, tooltip, label):
    Atspi, GLib = atspi
    calculator = processes.start(program, env=env, stderr=subprocess.PIPE, text=True)
    try:
        app = wait_for(f"{label}: the program on the accessibility bus",
                       lambda: calculator.poll() is None and find_application(Atspi, GLib, calculator.pid)
                       or calculator.poll() is not None and "ended", SETTLE, glib=GLib)
        if app == "ended":
            raise Failure(f"{label}: the program ended with status {calculator.returncode}: "
                          f"{calculator.stderr.read()!r}")
        tree = list(accessible_tree(Atspi, app))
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
        errors = calculator.stderr.read()
        if status != 0:
            raise Failure(f"{label}: the program ended with status {status}, want 0; "
                          f"its stderr: {errors!r}")
        if errors:
            raise Failure(f"{label}: the program wrote to stderr: {errors!r}")
    finally:
        processes.end(calculator)


def check(program, window_tables):
    tooltip = readout_tooltip(window_tables)
    with tempfile.TemporaryDirectory() as runtime, Processes() as processes:
        os.chmod(runtime, 0o700)
        env = environment(without=("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"),
                          XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=runtime)
        weston = processes.start(
            "weston", "--backend=headless-backend.so", f"--socket={SOCKET}", "--idle-time=0",
            "--no-config", f"--log={runtime}/weston.log", env=env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        socket = Path(runtime, SOCKET)
        wait_for("weston's socket", lambda: socket.is_socket() or weston.poll() is not None,
                 SETTLE)
        if weston.poll() is not None:
            raise Failure(f"weston ended with status {weston.returncode}: "
                          f"{Path(runtime, 'weston.log').read_text(errors='replace')}")
        share_with_the_bus(env)
        enable_accessibility(env)
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib

        env["WAYLAND_DISPLAY"] = SOCKET
        run_once(processes, program, env, (Atspi, GLib), tooltip, "Wayland only")
        run_once(processes, program, {**env, "DISPLAY": unused_display()}, (Atspi, GLib), tooltip,
                 "Wayland with a DISPLAY that names no server")


def main():
    program, window_tables = sys.argv[1:3]
    return run_test(lambda: check(program, window_tables), ["weston"])


if __name__ == "__main__":
    sys.exit(main())
