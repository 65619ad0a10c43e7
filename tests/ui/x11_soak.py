#!/usr/bin/python3
"""Soak test: a seeded random run of keys through the real program on a real X server
(Xvfb) under a window manager, pressed as a person would, by clicks and by the keyboard, and
heard as a screen reader hears it (see soak_session). Digits come most often; divisions by
zero, "C", "CE", "%" and the About window come among them. The warning box and the About
window are closed with Enter or a click on OK. After every step the readout over AT-SPI, and
every announcement the window made, must be what the key player prints for the same keys in
the same locale. The run ends with a click on "Beenden" and status 0.

Usage: x11_soak.py [--seed N] [--keys N] [--locale L] [--wm NAME] PROGRAM KEYPLAY
WINDOW_TABLES, where KEYPLAY is the key player and WINDOW_TABLES prints the layout tables.
Without --seed (or QUORVANE_SOAK_SEED) each run takes a new seed; the seed is printed first,
and a failure names it with the command that replays it. Exits 77 (skipped) without Xvfb,
xdotool or the window manager.
"""
import argparse
import os
import random
import sys
import tempfile

from desktop_session import (WINDOW_MANAGERS, Failure, Processes, environment, on_the_desktop,
                             run_test)
from soak_session import Hands, Keypad, replay_hint

SCREEN = (1024, 768)


def soak(args, keypad, steps, states):
    with tempfile.TemporaryDirectory() as home, Processes() as processes:
        env = environment(LC_ALL=args.locale, HOME=home, XDG_RUNTIME_DIR=home,
                          XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home, XDG_DATA_HOME=home)
        processes.start_xvfb(env, SCREEN)
        screen, Atspi, GLib = on_the_desktop(processes, env, args.wm)
        hands = Hands(keypad, screen, Atspi, GLib)
        # Active from the start, with the focus on the first key: the keyboard works at once.
        program = hands.start(processes, args.program, env)

        def shows(state, what):
            shown = hands.readout_shows()
            if shown != state["readout"]:
                raise Failure(f"the readout shows {shown!r} {what}, want {state['readout']!r}")

        shows(states[0], "at start")
        for i, step in enumerate(steps):
            caption = keypad.caption(step.control)
            what = f"at step {i + 1} ({step.by})"
            if program.poll() is not None:
                raise Failure(f"the program ended with status {program.returncode} {what}")
            hands.note(f"step {i + 1}: {caption}")
            try:
                hands.step(step, states[i], states[i + 1], what)
                shows(states[i + 1], f"after {caption!r} {what}")
            except Failure as e:
                raise Failure(f"{e}\n  last done and heard: {'; '.join(hands.trail)}")

        hands.click_at(*hands.on_screen(keypad.quit))
        if program.wait(timeout=10) != 0:
            raise Failure(f"the program ended with status {program.returncode} after Beenden")


def check(args):
    keypad = Keypad(args.keyplay, args.window_tables)
    steps = keypad.steps(args.seed, args.keys)
    states = keypad.play(steps, args.locale)
    boxes = sum(1 for state in states if state["warning"])
    abouts = sum(1 for step in steps if step.control == keypad.info)
    print(f"seed {args.seed}: {len(steps)} steps in {args.locale} under {args.wm}, "
          f"{sum(s.by == 'keyboard' for s in steps)} by the keyboard, {boxes} warning boxes, "
          f"{abouts} About windows", flush=True)
    try:
        soak(args, keypad, steps, states)
    except Failure as e:
        played = " ".join(keypad.caption(step.control) for step in steps)
        raise Failure(f"{e}\n  keys: {played}\n  {replay_hint(args.seed, args.keys)} "
                      f"--locale {args.locale} --wm {args.wm}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int,
                        default=int(os.environ.get("QUORVANE_SOAK_SEED",
                                                   random.SystemRandom().randrange(10**9))))
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--locale", default="de_DE.UTF-8")
    parser.add_argument("--wm", choices=WINDOW_MANAGERS, default="openbox")
    parser.add_argument("program")
    parser.add_argument("keyplay")
    parser.add_argument("window_tables")
    args = parser.parse_args()
    needed = ["Xvfb"] + (WINDOW_MANAGERS[args.wm][0] or [])[:1]
    return run_test(lambda: check(args), needed, f"seed {args.seed}, {args.locale}")


if __name__ == "__main__":
    sys.exit(main())
