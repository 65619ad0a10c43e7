#!/usr/bin/python3
"""The real program on one X server split into two monitors side by side (xrandr --setmonitor
on an Xvfb started with -noreset, which would otherwise forget them when xrandr leaves), alone
or under a real window manager. The main window opens centred on the monitor under the pointer,
else on the primary one, and never across both; the warning box and the About window open
centred over it.

Usage: monitors.py [--wm NAME] PROGRAM KEYPLAY WINDOW_TABLES SCREENSHOT_DIR. Each case leaves
a picture of the whole server, the About window open, in SCREENSHOT_DIR. Exits 77 (skipped)
without Xvfb, xrandr, xdotool or the window manager.
"""
import subprocess
import sys
import tempfile

from desktop_session import (LARGE, LOCALE, SMALL, Failure, Processes, Session, Tables,
                             check_each, check_monitors, environment, monitors, off_centre, run,
                             split_into_monitors, window_manager_test, with_window_manager)

# The left and the right monitor's sizes, the primary one, where the pointer is when the program
# starts (a monitor's middle, or below the lower left monitor: on none), the desktop's scale
# (Xft.dpi / 96), and the centre of the main window's place on the screen, in the server's
# pixels.
CASES = [
    ("equal, primary left, pointer left", SMALL, SMALL, "left", "left", 1, (640, 512)),
    ("equal, primary left, pointer right", SMALL, SMALL, "left", "right", 1, (1920, 512)),
    ("equal, primary right, pointer left", SMALL, SMALL, "right", "left", 1, (640, 512)),
    ("mixed, primary right, pointer right", SMALL, LARGE, "right", "right", 1, (2240, 540)),
    ("mixed, primary right, pointer left", SMALL, LARGE, "right", "left", 1, (640, 512)),
    ("mixed, primary left, pointer right", SMALL, LARGE, "left", "right", 1, (2240, 540)),
    ("mixed, primary right, pointer on no monitor", SMALL, LARGE, "right", "none", 1, (2240, 540)),
    ("mixed, primary left, pointer on no monitor", SMALL, LARGE, "left", "none", 1, (640, 512)),
    ("larger on the left, primary right, pointer left", LARGE, SMALL, "right", "left", 1, (960, 540)),
    ("scale 2, mixed, primary right, pointer left", SMALL, LARGE, "right", "left", 2, (640, 512)),
    ("scale 2, mixed, primary left, pointer right", SMALL, LARGE, "left", "right", 2, (2240, 540)),
]


def check_case(program, tables, window_manager, case, shot):
    name, left, right, primary, pointer, scale, wanted = case
    places = monitors(left, right)
    size = (left[0] + right[0], max(left[1], right[1]))
    with tempfile.TemporaryDirectory() as home, Processes() as processes:
        env = environment(LC_ALL=LOCALE, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home,
                          XDG_CACHE_HOME=home, XDG_DATA_HOME=home)
        processes.start_xvfb(env, size, extra=("-noreset",))
        split_into_monitors(env, places, primary)
        if scale != 1:
            run("xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                f"Xft.dpi:\t{96 * scale}\n", env=env)
        screen = with_window_manager(processes, env, window_manager)
        check_monitors(env, places, primary)
        if pointer == "none":
            x, y = 100, size[1] - 10
            if any(px <= x < px + w and py <= y < py + h for px, py, w, h in places.values()):
                raise Failure(f"the place {x},{y} is on a monitor")
        else:
            mx, my, mw, mh = places[pointer]
            x, y = mx + mw // 2, my + mh // 2
        run("xdotool", "mousemove", str(x), str(y), env=env)

        s = Session(processes, program, tables, screen, env, window_manager, None, None,
                    scale=scale)
        # Odd sizes leave half a pixel; a scaled window is placed in whole scaled pixels.
        slack = 2 * scale - 1
        main = s.placed(s.main, lambda frame: max(off_centre(frame, (*wanted, 0, 0))) <= slack)
        centre = ((2 * main[0] + main[2]) / 2, (2 * main[1] + main[3]) / 2)
        if max(off_centre(main, (*wanted, 0, 0))) > slack:
            raise Failure(f"the main window {main} is centred at {centre}, want {wanted}")
        mx, my, mw, mh = next(p for p in places.values()
                              if off_centre((*wanted, 0, 0), p) == (0, 0))
        if main[0] < mx or main[1] < my or main[0] + main[2] > mx + mw or main[1] + main[3] > my + mh:
            raise Failure(f"the main window {main} is not all on its monitor {mx, my, mw, mh}")

        for opener, what in ((("Number5", "Operator0", "Number0", "Operator4"), "the warning box"),
                             (("Info",), "the About window")):
            known = {w.id for w in screen.mapped_windows(s.process.pid)}
            for key in opener:
                s.click_key(key)
            box = s.only_new_window(known)
            frame = s.placed(box, lambda frame: max(off_centre(frame, main)) <= slack)
            if max(off_centre(frame, main)) > slack:
                raise Failure(f"{what} {frame} is not centred over the main window {main}")
            if what == "the About window":
                subprocess.run(["import", "-window", "root", str(shot)], env=env, check=False)
            screen.request_close(box, s.managed)
            s.wait_unmapped(box, what)
            print(f"{name}: the main window {main}, {what} {frame}")
        screen.request_close(s.main, s.managed)
        s.ends_with(0, "a close request to the main window")


def check(program, keyplay, window_tables, shots, window_manager):
    check_each(CASES, check_case, Tables(keyplay, window_tables), shots, "monitors", program,
               window_manager)


def main():
    return window_manager_test(check, "shots", ["xrandr", "xprop"])


if __name__ == "__main__":
    sys.exit(main())
