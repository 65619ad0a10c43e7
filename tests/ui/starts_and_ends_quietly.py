#!/usr/bin/python3
"""The real program started on a private X server, alone (no window manager, no session
bus), clicked "Beenden" on as a person would, several times over: each run shows its window,
takes the click (its window closes), ends with status 0 and writes nothing on stderr. The
first click is sent as soon as the window is mapped, without waiting for its first frame; the
others once it is drawn. Its font warm-up thread runs beside QApplication's set-up and is
handed over before the window is built; in a build under a sanitizer, what it finds in that
start (a data race, a leak, a bad access) is written on stderr and fails the run.

Usage: starts_and_ends_quietly.py PROGRAM KEYPLAY WINDOW_TABLES, where `KEYPLAY --keypad`
prints the keypad table and WINDOW_TABLES the windows' border width. Exits 77 (skipped)
without Xvfb.
"""
import subprocess
import sys
import tempfile

from desktop_session import Failure, Processes, Screen, Tables, environment, run_test

RUNS = 3
# Generous: a build under ThreadSanitizer ends several times slower.
TIMEOUT = 30


def run_once(processes, screen, program, tables, env, run, drawn_first):
    calculator = processes.start(program, env=env, stderr=subprocess.PIPE, text=True)
    try:
        try:
            window = screen.program_window(calculator, what=f"run {run}: the window")
        except Failure as e:
            if calculator.poll() is None:
                raise
            raise Failure(f"run {run}: {e}; its stderr: {calculator.stderr.read()!r}")
        if drawn_first:
            # Right behind its first frame the program gives its window the input focus.
            screen.wait_on_program(calculator, f"run {run}: the first frame",
                                   lambda: screen.focus_in(window))
        x, y, _, _ = screen.geometry(window)
        left, top, width, height = tables.in_window(tables.control("Quit"))
        screen.click(x + left + width // 2, y + top + height // 2)
        when = "once drawn" if drawn_first else "as soon as it was mapped"

        def closed():
            return window.id not in {w.id for w in screen.mapped_windows(calculator.pid)}
        try:
            screen.wait(f"run {run}: the window to close", closed, TIMEOUT)
        except Failure:
            raise Failure(f"run {run}: the window still shows after a click on Beenden {when}, "
                          f"which the X server handed to it")
        try:
            status = calculator.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"run {run}: the program closed its window after a click on Beenden "
                          f"{when}, but did not end")
        errors = calculator.stderr.read()
        if status != 0 or errors:
            raise Failure(f"run {run}: the program ended with status {status}, want 0; "
                          f"its stderr: {errors!r}")
    finally:
        processes.end(calculator)


def check(program, keyplay, window_tables):
    tables = Tables(keyplay, window_tables)
    with tempfile.TemporaryDirectory() as runtime:
        env = environment(without=("WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                   "DBUS_SESSION_BUS_ADDRESS"),
                          XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=runtime)
        with Processes() as processes:
            processes.start_xvfb(env)
            screen = Screen(env["DISPLAY"])
            for run in range(1, RUNS + 1):
                run_once(processes, screen, program, tables, env, run, drawn_first=run > 1)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    return run_test(lambda: check(*sys.argv[1:]), needs=("Xvfb",))


if __name__ == "__main__":
    sys.exit(main())
