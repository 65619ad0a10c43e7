#!/usr/bin/python3
"""The real program while the monitors change under it, on one X server split into two monitors
(as monitors.py makes them), alone or under a real window manager: a monitor removed, resized or
added with xrandr, as undocking a laptop, unplugging a projector or resizing a virtual machine's
window does. Once the change has settled, the main window and the modal window open over it are
wholly on a monitor again, centred on the one under the pointer (else the primary one) where no
window manager put them on one itself, and they stay there: that place is the main window's new
home, to which it goes back when another program moves it. Windows that were wholly on a monitor
that stays keep their place.

Usage: monitor_changes.py [--wm NAME] PROGRAM KEYPLAY WINDOW_TABLES SCREENSHOT_DIR. Each case
leaves a picture of the whole server after the change in SCREENSHOT_DIR. Exits 77 (skipped)
without Xvfb, xrandr, xdotool or the window manager.
"""
import subprocess
import sys
import tempfile
import time

from desktop_session import (LARGE, LOCALE, SMALL, Engine, Failure, Processes, Session,
                             check_each, check_monitors, environment, monitors, off_centre, run,
                             split_into_monitors, wait_for, wait_still, window_manager_test,
                             with_window_manager)

# The modal windows that may be open over the main window during a change, and their keys.
OPENERS = {"the warning box": ("Number5", "Operator0", "Number0", "Operator4"),
           "the About window": ("Info",)}

# How far apart a docking station's steps come: not a wait for anything, but the change the
# test makes. Back to back (each xrandr ends once the X server has carried its step out),
# kwin left the main window on a monitor moved or shrunk under it in two runs of two.
STEPS_APART = 0.05

# Each case: its name, the primary monitor (of "left" SMALL and "right" LARGE), where the
# pointer is when the program starts, the modal window open during the change (or None), the
# change (each monitor's new place, x, y, width, height, or None where it is removed), where
# the pointer is meanwhile (a monitor after the change; "none", on no monitor), and what
# follows: "moves"; "stays" for a window wholly on a monitor that is left as it was; or
# "rescued" where the test itself, standing in for a window manager that takes windows off a
# monitor that went, moves the main window to RESCUE right after the change (alone only).
RESCUE = (100, 100)
CASES = [
    ("the window's monitor removed, the pointer on the other one", "left", "right", None,
     {"right": None}, "left", "moves"),
    ("the window's monitor removed, the pointer on no monitor", "left", "right", None,
     {"right": None}, "none", "moves"),
    ("the window's monitor removed with the warning box open", "left", "right",
     "the warning box", {"right": None}, "left", "moves"),
    ("the window's monitor removed with the About window open", "left", "right",
     "the About window", {"right": None}, "left", "moves"),
    ("the window's monitor shrunk under it, the pointer on it", "left", "right", None,
     {"right": (1280, 0, 800, 600)}, "right", "moves"),
    ("the window's monitor moved away from it", "left", "right", "the warning box",
     {"right": (1280, 600, 1920, 1080)}, "left", "moves"),
    ("the window's monitor removed, a window manager's rescue kept", "left", "right",
     "the warning box", {"right": None}, "left", "rescued"),
    ("a monitor added beside", "left", "left", None,
     {"third": (3200, 0, 1024, 768)}, "third", "stays"),
    ("the other monitor removed", "right", "right", "the warning box", {"left": None}, "right",
     "stays"),
]


def wholly_on(frame, places):
    """The monitor that `frame` lies wholly on, else None."""
    x, y, width, height = frame
    return next((side for side, (mx, my, mw, mh) in places.items()
                 if mx <= x and my <= y and x + width <= mx + mw and y + height <= my + mh), None)


def change_monitors(env, changes, places):
    """A monitor resized or moved is removed and set anew right after, in two steps, as a
    docking station changes monitors in steps (xrandr takes a monitor's name only once, and the
    X server tells of no change where both go in one command), STEPS_APART from each other."""
    for side, place in changes.items():
        if side in places:
            run("xrandr", "--delmonitor", side, env=env)
        if place is not None:
            if side in places:
                time.sleep(STEPS_APART)
            x, y, width, height = place
            run("xrandr", "--setmonitor", side,
                f"{width}/{width // 4}x{height}/{height // 4}+{x}+{y}", "none", env=env)


def check_case(program, engine, window_manager, case, shot):
    name, primary, start, modal, changes, pointer, follows = case
    if follows == "rescued" and window_manager != "none":
        print(f"{name}: {window_manager} makes its own rescues, not the test")
        return
    places = monitors(SMALL, LARGE)
    size = (SMALL[0] + LARGE[0], max(SMALL[1], LARGE[1]))
    after = {side: place for side, place in {**places, **changes}.items() if place is not None}
    # Room for a monitor moved or added beyond the two.
    screen_size = (max(size[0], *(x + w for x, _, w, _ in after.values())),
                   max(size[1], *(y + h for _, y, _, h in after.values())))
    with tempfile.TemporaryDirectory() as home, Processes() as processes:
        env = environment(LC_ALL=LOCALE, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home,
                          XDG_CACHE_HOME=home, XDG_DATA_HOME=home)
        processes.start_xvfb(env, screen_size, extra=("-noreset",))
        split_into_monitors(env, places, primary)
        screen = with_window_manager(processes, env, window_manager)
        check_monitors(env, places, primary)
        mx, my, mw, mh = places[start]
        run("xdotool", "mousemove", str(mx + mw // 2), str(my + mh // 2), env=env)
        s = Session(processes, program, engine, screen, env, window_manager, None, None)
        main = s.placed(s.main, lambda frame: wholly_on(frame, places) == start)
        if wholly_on(main, places) != start:
            raise Failure(f"the main window {main} opened off the monitor {places[start]}")
        box = None
        if modal:
            known = {w.id for w in screen.mapped_windows(s.process.pid)}
            for key in OPENERS[modal]:
                s.click_key(key)
            box = s.only_new_window(known)

        if pointer == "none":
            x, y = 10, screen_size[1] - 10
        else:
            px, py, pw, ph = after[pointer]
            x, y = px + pw // 2, py + ph // 2
        if wholly_on((x, y, 1, 1), after) != (None if pointer == "none" else pointer):
            raise Failure(f"the pointer's place {x},{y} is not where the case wants it")
        run("xdotool", "mousemove", str(x), str(y), env=env)
        change_monitors(env, changes, places)
        if follows == "rescued":
            s.xdotool("windowmove", str(s.main.id), *map(str, RESCUE))
        work = after[pointer] if pointer != "none" else after.get(primary)

        def frames():
            return screen.frame(s.main), box and screen.frame(box)

        def placed():
            now, box_frame = frames()
            return (wholly_on(now, after) and (box is None or wholly_on(box_frame, after))
                    and (follows != "stays" or now == main)
                    and (follows != "rescued" or now[:2] == RESCUE))

        try:
            wait_for(f"the windows wholly on a monitor, {follows}", placed, timeout=5)
        except Failure as e:
            raise Failure(f"{e}: the main window, opened at {main}, and "
                          f"{modal or 'no modal window'} at {frames()} on the monitors {after}")
        # What the program does once the change has settled: it moves a window off a monitor
        # that went once the monitors have not changed for screensSettle, and takes the window
        # home from a window manager's moves once they have settled for movesSettle. Windows
        # still for both together, counted from after the change was told (xrandr has ended),
        # are where the program and the window manager leave them.
        timings = engine.timings
        settled, box_frame = wait_still("the windows' frames", frames,
                                        timings["screensSettle"] + timings["moveSettle"],
                                        timeout=5, screen=screen)
        subprocess.run(["import", "-window", "root", str(shot)], env=env, check=False)
        if not placed():
            want = {"moves": "wholly on a monitor", "stays": f"the main window at {main}",
                    "rescued": f"the main window where the window manager put it, {RESCUE}"}
            raise Failure(f"the windows went on to {frames()}, want {want[follows]}")
        if frames() != (settled, box_frame):
            raise Failure(f"the windows went on moving from {(settled, box_frame)} to {frames()}")
        if follows == "stays" and settled != main:
            raise Failure(f"the main window moved from {main} to {settled}, though it was "
                          f"wholly on a monitor that stayed")
        # Centred on the work monitor, unless a window manager put it on a monitor itself.
        centred = max(off_centre(settled, work)) <= 1
        if follows == "moves" and not s.managed and not centred:
            raise Failure(f"the main window {settled} is not centred on the monitor {work}")
        if box is not None and max(off_centre(box_frame, settled)) > 1:
            raise Failure(f"{modal} {box_frame} is not centred over the main window {settled}")
        how = ("kept its place" if follows == "stays" else
               "centred on the work monitor" if centred else "where the window manager put it")
        print(f"{name}: the main window from {main} to {settled} ({how})"
              + (f", {modal} at {box_frame}" if box else ""))

        # Its new home: it goes back there after another program moved it.
        if box is not None:
            s.keys("Return")
            s.wait_unmapped(box, modal)
        place = screen.geometry(s.main)[:2]
        s.xdotool("windowmove", str(s.main.id), str(place[0] + 60), str(place[1] + 45))
        wait_for(f"the main window back at {place} after another program moved it",
                 lambda: screen.geometry(s.main)[:2] == place, timeout=3)
        screen.request_close(s.main, s.managed)
        s.ends_with(0, "a close request to the main window")


def check(program, keyplay, window_tables, shots, window_manager):
    check_each(CASES, check_case, Engine(keyplay, window_tables), shots, "monitor-changes",
               program, window_manager)


def main():
    return window_manager_test(check, "shots", ["xrandr", "xprop", "import"])


if __name__ == "__main__":
    sys.exit(main())
