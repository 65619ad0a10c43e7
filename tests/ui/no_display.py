#!/usr/bin/python3
"""The real program where it can reach no display: it ends with status 1 and one line on
stderr that names what is missing, instead of Qt's abort, core dump and lines of its own.

Usage: no_display.py PROGRAM
"""
import subprocess
import sys
import tempfile

from desktop_session import Failure, environment, run_test, unused_display


def cases(runtime):
    nowhere = unused_display()
    # name, environment, what the line must name: the variables or the places it looked at
    return [
        ("no display variables at all", {}, ["DISPLAY", "WAYLAND_DISPLAY"]),
        ("DISPLAY names no server", {"DISPLAY": nowhere}, [f"DISPLAY={nowhere}", "WAYLAND_DISPLAY"]),
        ("DISPLAY with a line break stays one line", {"DISPLAY": nowhere + "\nx"}, [nowhere]),
        ("WAYLAND_DISPLAY names no compositor", {"WAYLAND_DISPLAY": "wayland-nowhere"},
         ["DISPLAY", f"{runtime}/wayland-nowhere"]),
        ("neither reachable", {"DISPLAY": nowhere, "WAYLAND_DISPLAY": "wayland-nowhere"},
         [f"DISPLAY={nowhere}", f"{runtime}/wayland-nowhere"]),
        ("an explicit xcb without a server", {"QT_QPA_PLATFORM": "xcb", "DISPLAY": nowhere},
         [f"DISPLAY={nowhere}"]),
    ]


def check(program):
    failures = []
    with tempfile.TemporaryDirectory() as runtime:
        base = environment(without=("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"),
                           XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=runtime)
        for name, extra, wanted in cases(runtime):
            done = subprocess.run([program], env={**base, **extra}, capture_output=True, text=True,
                                  timeout=20)
            lines = done.stderr.splitlines()
            problems = []
            if done.returncode != 1:
                problems.append(f"status {done.returncode}, want 1")
            if len(lines) != 1 or not done.stderr.endswith("\n"):
                problems.append(f"stderr is {done.stderr!r}, want one line")
            elif not lines[0].startswith("quorvane-calculator: ") or any(w not in lines[0] for w in wanted):
                problems.append(f"the line {lines[0]!r} does not name all of {wanted}")
            if done.stdout:
                problems.append(f"stdout is {done.stdout!r}")
            if problems:
                failures.append(f"{name}: " + "; ".join(problems))
    if failures:
        raise Failure("\n".join(failures))


def main():
    return run_test(lambda: check(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
