#!/usr/bin/python3
"""The real program over a slow X link (bench/slow_link.py, as over `ssh -X`), on Xvfb
without a window manager, beside an empty Qt window of the same size: before its first frame
the calculator waits on the X server no more often than the empty window does, but for the
display probe's connection; and the activation it leaves until after that frame follows
the frame before the program waits for anything or goes quiet, so that the window has the
keyboard as it shows. Under a session bus, as a desktop has: without one, D-Bus would look for
it over X.

    x11_round_trips.py QUORVANE-CALCULATOR EMPTY-WINDOW SLOW-LINK
"""
import statistics
import subprocess
import sys
import tempfile
import threading

from Xlib.display import Display

from desktop_session import Failure, Processes, environment, run_test, wait_for

# Long enough that a program busy on its own is rarely quiet for a whole round trip while a
# reply comes, which would count as a wait.
RTT_MS = 30
X_TCP_BASE = 6000
# X11 request opcodes
MAP_WINDOW, SET_INPUT_FOCUS, COPY_AREA, PUT_IMAGE = 8, 42, 62, 72
# The display probe's connection: its set-up, which the program waits for, and the pointer's
# place, asked with the probe and read once the QApplication exists, long after it came. The
# relay sees a reply come to a quiet connection and counts both.
PROBE_WAITS = 2
STARTS = 3


def talk(program, processes, env, focus=False):
    """The relay's lines for one start of `program` over the link, from its start until it
    has drawn its first frame after the map and, with `focus`, then asked for the input
    focus: the relay tells of a wait as the program's next bytes come, so every wait before
    them has been told."""
    link = processes.start(sys.executable, SLOW_LINK, "--requests", str(RTT_MS),
                           str(X_TCP_BASE + int(env["DISPLAY"].lstrip(":"))),
                           env=env, stdout=subprocess.PIPE, text=True)
    ready = link.stdout.readline().split()
    if ready[:1] != ["ready"]:
        raise Failure(f"the slow link did not start: {ready}")
    lines = []
    threading.Thread(target=lambda: lines.extend(line.split() for line in link.stdout),
                     daemon=True).start()
    started = processes.start(program, env={**env, "DISPLAY": f"127.0.0.1:{ready[1]}"},
                              quiet=True)

    def shown(wanted):
        seen = list(lines)
        mapped = next((w for w in seen if w[0] == "request" and int(w[4]) == MAP_WINDOW), None)
        if mapped is None:
            return False
        later = [int(w[4]) for w in seen if w[0] == "request" and w[1] == mapped[1]
                 and int(w[3]) > int(mapped[3])]
        return any(code in later for code in (COPY_AREA, PUT_IMAGE)) and (
            wanted != "focus" or SET_INPUT_FOCUS in later)
    wait_for(f"{program} to draw over the link", lambda: shown("frame"), timeout=30)
    if focus:
        try:
            wait_for(f"{program} to ask for the focus", lambda: shown("focus"), timeout=30)
        except Failure:
            pass  # told by the check of the focus request
    processes.end(started)
    processes.end(link)
    return lines


def first_frame(lines):
    """The connection that mapped a window, and the stamp of its first image after the map."""
    mapped = next((w for w in lines if w[0] == "request" and int(w[4]) == MAP_WINDOW), None)
    if mapped is None:
        raise Failure("no window was mapped")
    conn = mapped[1]
    image = next((w for w in lines if w[0] == "request" and w[1] == conn
                  and int(w[3]) > int(mapped[3]) and int(w[4]) in (COPY_AREA, PUT_IMAGE)), None)
    if image is None:
        raise Failure("nothing was drawn after the map")
    return conn, int(image[2])


def waits_before(lines, stamp):
    return sum(1 for w in lines if w[0] == "wait" and int(w[2]) < stamp)


def check():
    with Processes() as processes, tempfile.TemporaryDirectory() as home:
        env = environment(HOME=home, XDG_RUNTIME_DIR=home)
        processes.start_xvfb(env, size=(1280, 1024), extra=("-listen", "tcp"))
        # The pointer out of every window: Qt asks about the pointer's devices as it enters one.
        display = Display(env["DISPLAY"])
        display.screen().root.warp_pointer(1279, 1023)
        display.sync()

        # A few starts each, taking turns: the relay sees a wait only as it sees the program's
        # bytes, and a busy machine that holds the relay up hides one now and then.
        floor_counts, our_counts = [], []
        for _ in range(STARTS):
            floor = talk(EMPTY_WINDOW, processes, env)
            floor_counts.append(waits_before(floor, first_frame(floor)[1]))
            ours = talk(CALCULATOR, processes, env, focus=True)
            our_counts.append(waits_before(ours, first_frame(ours)[1]))
        floor_waits, our_waits = statistics.median(floor_counts), statistics.median(our_counts)
        conn, frame = first_frame(ours)
        if our_waits > floor_waits + PROBE_WAITS:
            raise Failure(f"{our_waits:g} waits on the server before the first frame (median of "
                          f"{our_counts}), the empty window {floor_waits:g} ({floor_counts}) and "
                          f"the display probe {PROBE_WAITS}")

        focus = next((w for w in ours if w[0] == "request" and w[1] == conn
                      and int(w[4]) == SET_INPUT_FOCUS), None)
        if focus is None:
            raise Failure("the window never asked for the input focus")
        asked = int(focus[2])
        if asked < frame:
            raise Failure("the window asked for the focus before its first frame")
        # From the frame to the request the program went on talking: it neither waited for the
        # server nor idled for as long as a round trip.
        stamps = [int(w[2]) for w in ours if w[0] == "request" and w[1] == conn
                  and frame <= int(w[2]) <= asked]
        pause = max((b - a for a, b in zip(stamps, stamps[1:])), default=0)
        if pause >= RTT_MS * 1_000_000:
            raise Failure(f"the window went quiet for {pause / 1e6:.0f} ms between its first "
                          "frame and asking for the focus")


if __name__ == "__main__":
    CALCULATOR, EMPTY_WINDOW, SLOW_LINK = sys.argv[1:4]
    sys.exit(run_test(check, needs=("Xvfb",)))
