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

from desktop_session import (Failure, Processes, enable_accessibility, environment, run_test,
                             share_with_the_bus, wait_for)
from soak_session import Hands, Keypad, replay_hint
from x11_end_to_end import WINDOW_MANAGERS, Screen

SCREEN = (1024, 768)


def readout_of(hands, app):
    def tree(node):
        hands.Atspi.Accessible.clear_cache(node)
        yield node
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from tree(child)
    labels = [a for a in tree(app) if a.get_description() == hands.keypad.readout_tooltip]
    if len(labels) != 1:
        raise Failure(f"{len(labels)} readouts over AT-SPI, want one")
    return labels[0]


def application(Atspi, pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def soak(args, keypad, steps, states):
    with tempfile.TemporaryDirectory() as home, Processes() as processes:
        env = environment(LC_ALL=args.locale, HOME=home, XDG_RUNTIME_DIR=home,
                          XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home, XDG_DATA_HOME=home)
        processes.start_xvfb(env, SCREEN)
        share_with_the_bus(env)
        screen = Screen(env["DISPLAY"])
        command = WINDOW_MANAGERS[args.wm][0]
        if command:
            processes.start(*command, env=env, quiet=True)
            wait_for(f"{args.wm} to manage the screen", screen.window_manager_runs)
        enable_accessibility(env)
        os.environ["DISPLAY"] = env["DISPLAY"]
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        Atspi.set_timeout(3000, 10000)  # a hung program fails the test, not the machine

        hands = Hands(keypad, screen, Atspi, GLib)
        program = processes.start(args.program, env=env)
        main = wait_for("the main window", lambda: screen.mapped_windows(program.pid))[0]
        # Active from the start, with the focus on the first key: the keyboard works at once.
        hands.expect_focus(keypad.names[keypad.focus_order[0]], "at start")
        app = wait_for("the program on the accessibility bus",
                       lambda: application(Atspi, program.pid))
        hands.watch(main.id, readout_of(hands, app))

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
