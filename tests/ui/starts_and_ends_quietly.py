#!/usr/bin/python3
"""The real program started on a private X server, alone (no window manager, no session
bus), clicked "Beenden" on as a person would, several times over: each run shows its window,
ends with status 0 and writes nothing on stderr. Its font warm-up thread runs beside
QApplication's set-up and is handed over before the window is built; in a build under a
sanitizer, what it finds in that start (a data race, a leak, a bad access) is written on
stderr and fails the run.

Usage: starts_and_ends_quietly.py PROGRAM KEYPLAY WINDOW_TABLES, where `KEYPLAY --keypad`
prints the keypad table and WINDOW_TABLES the windows' border width. Exits 77 (skipped)
without Xvfb or xdotool.
"""
import subprocess
import sys
import tempfile

from desktop_session import Failure, Processes, environment, program_json, run_test, wait_for

RUNS = 3
# Generous: a build under ThreadSanitizer starts and ends several times slower.
TIMEOUT = 30


def quit_button_centre(keyplay, window_tables):
    """The middle of "Beenden" in the window, border included, from the layout tables."""
    keys = [key for key in program_json(keyplay, "--keypad")["keys"]
            if key["controlName"] == "BeendenButn"]
    if len(keys) != 1:
        raise Failure(f"{len(keys)} keys BeendenButn from {keyplay} --keypad, want one")
    place = keys[0]["pixels"]
    border = program_json(window_tables)["borderPixels"]
    return border + place["left"] + place["width"] // 2, border + place["top"] + place["height"] // 2


def run_once(processes, program, quit_at, env, run):
    calculator = processes.start(program, env=env, stderr=subprocess.PIPE, text=True)
    try:
        def window():
            if calculator.poll() is not None:
                return "ended"
            return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                   str(calculator.pid)], env=env, capture_output=True,
                                  text=True).stdout.split()
        shown = wait_for(f"run {run}: the window", window, TIMEOUT)
        if shown == "ended":
            raise Failure(f"run {run}: the program ended with status {calculator.returncode} "
                          f"before it showed a window; its stderr: {calculator.stderr.read()!r}")
        subprocess.run(["xdotool", "mousemove", "--window", shown[0], str(quit_at[0]),
                        str(quit_at[1]), "click", "1"], env=env, check=True)
        try:
            status = calculator.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"run {run}: the program did not end after a click on Beenden")
        errors = calculator.stderr.read()
        if status != 0 or errors:
            raise Failure(f"run {run}: the program ended with status {status}, want 0; "
                          f"its stderr: {errors!r}")
    finally:
        processes.end(calculator)


def check(program, keyplay, window_tables):
    quit_at = quit_button_centre(keyplay, window_tables)
    with tempfile.TemporaryDirectory() as runtime:
        env = environment(without=("WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                   "DBUS_SESSION_BUS_ADDRESS"),
                          XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=runtime)
        with Processes() as processes:
            processes.start_xvfb(env)
            for run in range(1, RUNS + 1):
                run_once(processes, program, quit_at, env, run)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    return run_test(lambda: check(*sys.argv[1:]), needs=("Xvfb", "xdotool"))


if __name__ == "__main__":
    sys.exit(main())
