#!/usr/bin/python3
"""The real program on Xvfb under a window manager of the barest kind, run by this test on a
connection of its own (StubWindowManager): it honours every request, so that what the program
asks for is what happens.

A main window that the window manager maximises or fills the screen with as it takes it on,
before mapping it (a window rule, a restored session), comes back to its normal state and
size as after any later request. A main window that a pager minimises, maximises or fills the
screen with comes back, and takes the keyboard back only where it had it when it was sent
away: not from another program the user went on working in. The warning box that a pager
fills the screen with comes back to its own size centred over the main window, also where
the window manager, as icewm does on a busy machine, tells of the full screen's size again as
it gives the state back, and of the box's frame only after that.

The same focus check runs under a real window manager too, where it carries the requests
out (minimising at least).

Usage: x11_taken_back.py [--wm NAME] PROGRAM KEYPLAY WINDOW_TABLES, NAME being "stub" (the default) or one of the
window managers of the end-to-end test. Exits 77 (skipped) without Xvfb or the window manager.
"""
import argparse
import os
import select
import sys
import tempfile
import threading
import time

from Xlib import X, Xatom, Xutil, display
from Xlib.error import XError
from Xlib.protocol import event

from desktop_session import (ACTS, ANSWER_DEADLINE, ICONIC_STATE, NORMAL_STATE, RECHECK,
                             REFUSES, SCREEN, SKIPPED, STATE_ANSWERS, STATE_REQUESTS,
                             WINDOW_MANAGER_FILES, WINDOW_MANAGERS, Failure, Processes, Screen,
                             Tables, centred, environment, run_test, wait_for, wait_still,
                             with_window_manager)

# The states a window manager can put a window in against its hints, by the name of the
# request a pager sends for it (STATE_REQUESTS), as _NET_WM_STATE lists them.
AWAY = {"minimise": ("_NET_WM_STATE_HIDDEN",), **{
    name: states for name, states in STATE_REQUESTS.items() if states}}
REMOVE, ADD, TOGGLE = 0, 1, 2
# The requests after which a real window manager gives the window the focus itself, whoever
# had it: openbox focuses a window it fills the screen with.
FOCUSES_ITSELF = {"openbox": ("full screen",)}
# As a person does, the user works on in a window a while before a pager's request: long
# enough, on a busy machine too, for the program to have taken in that it lost the keyboard,
# which Qt does only a moment after the X server moved it (1 s was too short on two busy CPUs).
USER_WORKS_ON = 3.0


class StubWindowManager(threading.Thread):
    """Maps every window where it asks to be, reparents none and draws no frame; activates,
    minimises, maximises, fills the screen with and moves any window on request, and writes
    _NET_WM_STATE, WM_STATE (only as it minimises a window and maps it again) and
    _NET_ACTIVE_WINDOW as it does. `at_map` holds the states it gives the first window of
    process `pid` before mapping it. With `late_size`, it gives a window back from a full
    screen or maximised as icewm does on a busy machine: it tells of the size it gave again
    (a ConfigureNotify of its own), leaves the window at it for the program to resize, and
    only then publishes the frame that it would draw round the window again."""

    # The frame it says it draws round a window in its normal state: left, right, top, bottom.
    FRAME = [2, 2, 21, 2]

    def __init__(self, name):
        super().__init__(daemon=True)
        self.display = display.Display(name)
        self.root = self.display.screen().root
        self.at_map = ()
        self.pid = None
        self.taken_on = set()
        self.saved = {}  # a window's geometry before it was maximised or made full screen
        self.late_size = False
        self.frames = {}  # the frame published for a window: left, right, top, bottom
        self.stop = threading.Event()
        self.ready = threading.Event()

    def atom(self, name):
        return self.display.intern_atom(name)

    def states(self, window):
        found = window.get_full_property(self.atom("_NET_WM_STATE"), Xatom.ATOM)
        return list(found.value) if found else []

    def set_states(self, window, states):
        window.change_property(self.atom("_NET_WM_STATE"), Xatom.ATOM, 32, states)

    def run(self):
        root = self.root
        root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        check = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
        for where in (root, check):
            where.change_property(self.atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32,
                                  [check.id])
        supported = ["_NET_WM_STATE", "_NET_ACTIVE_WINDOW", "_NET_WM_STATE_SKIP_TASKBAR",
                     "_NET_WM_STATE_MODAL", *{s for states in AWAY.values() for s in states}]
        root.change_property(self.atom("_NET_SUPPORTED"), Xatom.ATOM, 32,
                             [self.atom(name) for name in supported])
        self.display.sync()
        self.ready.set()
        while not self.stop.is_set():
            while self.display.pending_events():
                try:
                    self.handle(self.display.next_event())
                except XError:
                    pass  # the window went away meanwhile
            self.display.flush()
            # Until the next request or event comes, or the test ends it.
            select.select([self.display.fileno()], [], [], RECHECK)

    def handle(self, happened):
        if happened.type == X.MapRequest:
            self.take_on(happened.window)
        elif happened.type == X.ConfigureRequest:
            wanted = {name: getattr(happened, name) for bit, name in (
                (X.CWX, "x"), (X.CWY, "y"), (X.CWWidth, "width"), (X.CWHeight, "height"))
                if happened.value_mask & bit}
            sides = self.frames.get(happened.window.id)
            if sides and "x" in wanted and "y" in wanted and not self.static(happened.window):
                # The frame's corner where asked, as the window's gravity says: the window
                # inside the frame it says it draws.
                wanted["x"] += sides[0]
                wanted["y"] += sides[2]
            if wanted:
                happened.window.configure(**wanted)
        elif happened.type == X.ClientMessage:
            window, data = happened.window, happened.data[1]
            if happened.client_type == self.atom("_NET_ACTIVE_WINDOW"):
                window.set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
                self.root.change_property(self.atom("_NET_ACTIVE_WINDOW"), Xatom.WINDOW, 32,
                                          [window.id])
            elif happened.client_type == self.atom("WM_CHANGE_STATE") and data[0] == ICONIC_STATE:
                self.set_states(window, self.states(window) + [self.atom("_NET_WM_STATE_HIDDEN")])
                window.change_property(self.atom("WM_STATE"), self.atom("WM_STATE"), 32,
                                       [ICONIC_STATE, 0])
                window.unmap()
            elif happened.client_type == self.atom("_NET_WM_STATE"):
                self.change_states(window, data[0], [a for a in data[1:3] if a])

    def take_on(self, window):
        states = self.states(window)
        if self.atom("_NET_WM_STATE_HIDDEN") in states:  # out of the minimised state
            self.set_states(window, [a for a in states if a != self.atom("_NET_WM_STATE_HIDDEN")])
            window.change_property(self.atom("WM_STATE"), self.atom("WM_STATE"), 32,
                                   [NORMAL_STATE, 0])
        else:
            pid = window.get_full_property(self.atom("_NET_WM_PID"), Xatom.CARDINAL)
            if self.at_map and pid and pid.value[0] == self.pid and self.pid not in self.taken_on:
                self.taken_on.add(self.pid)
                self.change_states(window, ADD, [self.atom(name) for name in self.at_map])
        window.map()

    def change_states(self, window, action, atoms):
        states = self.states(window)
        for a in atoms:
            if action == ADD or (action == TOGGLE and a not in states):
                states = states + [a] if a not in states else states
            else:
                states = [s for s in states if s != a]
        self.set_states(window, states)
        covering = {self.atom(s) for s in AWAY["maximise"] + AWAY["full screen"]}
        if covering & set(states):
            if window.id not in self.saved:
                size = window.get_geometry()
                self.saved[window.id] = dict(x=size.x, y=size.y, width=size.width,
                                             height=size.height)
            size = self.root.get_geometry()
            window.configure(x=0, y=0, width=size.width, height=size.height)
            if self.late_size:
                self.set_frame(window, [0, 0, 0, 0])
        elif window.id in self.saved and self.late_size:
            del self.saved[window.id]
            size = window.get_geometry()
            told = event.ConfigureNotify(event=window, window=window, above_sibling=X.NONE,
                                         x=size.x, y=size.y, width=size.width,
                                         height=size.height, border_width=0,
                                         override=False)
            window.send_event(told, event_mask=X.StructureNotifyMask)
            self.set_frame(window, self.FRAME)
        elif window.id in self.saved:
            window.configure(**self.saved.pop(window.id))

    def set_frame(self, window, sides):
        self.frames[window.id] = sides
        window.change_property(self.atom("_NET_FRAME_EXTENTS"), Xatom.CARDINAL, 32, sides)

    @staticmethod
    def static(window):
        """Whether the window asks to be placed itself rather than its frame (StaticGravity)."""
        hints = window.get_wm_normal_hints()
        return hints is not None and hints.flags & Xutil.PWinGravity and hints.win_gravity == (
            X.StaticGravity)


def at_home(screen, window, size):
    """On screen in its normal state, at its own size, centred on the screen."""
    return (screen.shown_as_normal(window) and screen.geometry(window)[2:] == size
            and centred(screen.geometry(window), (0, 0, *SCREEN)))


def check_states_set_at_map(processes, env, screen, wm, program):
    """A state the window manager sets before the first map is heard and taken back."""
    for request in ("maximise", "full screen"):
        wm.at_map, wm.taken_on = AWAY[request], set()
        started = processes.start(program, env=env)
        wm.pid = started.pid
        main = screen.program_window(started, what="the main window")
        # Its own fixed size, as it tells the window manager.
        hints = main.get_wm_normal_hints()
        size = (hints.min_width, hints.min_height)
        try:
            wait_for(f"the main window back from {request} set as it was mapped",
                     lambda: at_home(screen, main, size), timeout=5)
        except Failure:
            raise Failure(f"{request} set as the main window was mapped: still "
                          f"{sorted(screen.atom_names(main, '_NET_WM_STATE'))} at "
                          f"{screen.geometry(main)}, want {size} centred on {SCREEN}")
        processes.end(started)


def check_box_back_from_full_screen(processes, env, screen, wm, program, tables):
    """The warning box that a pager fills the screen with, under a window manager that tells
    of the size late, is back at its own size centred over the main window, and stays so for
    as long as the program bears with a window manager that insists."""
    wm.late_size = True
    started = processes.start(program, env=env)
    wm.pid, wm.at_map = started.pid, ()
    main = screen.program_window(started, what="the main window")
    wait_for("the main window to take the keyboard at start", lambda: screen.focus_in(main))
    x, y, _, _ = screen.geometry(main)
    for control in ("Number5", "Operator0", "Number0", "Operator4"):
        left, top, width, height = tables.in_window(control)
        screen.click(x + left + width // 2, y + top + height // 2)
    box = screen.program_window(started, {main.id}, "the warning box")
    wait_for("the warning box to take the keyboard", lambda: screen.focus_in(box))
    hints = box.get_wm_normal_hints()
    size = (hints.min_width, hints.min_height)

    def at_home():
        place = screen.geometry(box)
        return screen.shown_as_normal(box) and place[2:] == size and centred(
            screen.frame(box), screen.frame(main))
    wait_for("the warning box centred at its own size", at_home, timeout=5, screen=screen)
    screen.request_state(box, "full screen")
    screen.wait("the window manager to fill the screen", lambda: screen.answered(box),
                ANSWER_DEADLINE)
    try:
        wait_for("the warning box back", at_home, timeout=5, screen=screen)
        # A move that asked for the size the window manager told of last would come right
        # behind; the program's own taking back within the insisting time.
        wait_still("the warning box's place", lambda: screen.geometry(box),
                   2 * tables.timings["stateInsist"], timeout=5, screen=screen)
        if not at_home():
            raise Failure("it went away again")
    except Failure as e:
        raise Failure(f"the warning box after a full screen request: {e}; at "
                      f"{screen.geometry(box)}, frame {screen.frame(box)}, want {size} centred "
                      f"over the main window's frame {screen.frame(main)}")
    wm.late_size = False
    processes.end(started)


def check_focus_after_coming_back(processes, env, screen, program, window_manager, stub=None,
                                  focusing=()):
    """Back from a pager's request, the main window takes the keyboard back only where it had
    it: another program the user works in keeps it. Under the `stub` window manager, or a
    real one that may refuse requests and gives the focus itself as it carries out those in
    `focusing`."""
    started = processes.start(program, env=env)
    if stub:
        stub.pid, stub.at_map = started.pid, ()
    main = screen.program_window(started, what="the main window")
    size = screen.geometry(main)[2:]
    wait_for("the main window to take the keyboard at start", lambda: screen.focus_in(main))

    other = screen.root.create_window(10, 10, 200, 100, 0, X.CopyFromParent,
                                      event_mask=X.FocusChangeMask)
    other.set_wm_hints(flags=1, input=1)  # InputHint: it takes the keyboard
    other.map()
    screen.display.sync()
    wait_for("the other program's window", lambda:
             other.get_attributes().map_state == X.IsViewable)

    def activate(window):
        message = event.ClientMessage(window=window, client_type=screen.atom("_NET_ACTIVE_WINDOW"),
                                      data=(32, [2, X.CurrentTime, 0, 0, 0]))  # a pager's
        screen.root.send_event(message,
                               event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        screen.display.flush()
        wait_for("the activation", lambda: screen.focus_in(window))

    answers = (dict(zip(STATE_REQUESTS, STATE_ANSWERS[window_manager]["the main window"]))
               if window_manager in STATE_ANSWERS else dict.fromkeys(STATE_REQUESTS, ACTS))
    cases = [(request, working_in) for working_in in ("other", "main") for request in AWAY
             if not (working_in == "other" and request in focusing)]
    carried_out = 0
    for request, working_in in cases:
        user = other if working_in == "other" else main
        activate(user)
        time.sleep(USER_WORKS_ON)
        # Nor at start: a request for the focus the program made as it started, and that came
        # late, would take the keyboard while the user works elsewhere.
        if not screen.focus_in(user):
            raise Failure(f"before a {request} request while the user works in {working_in}: "
                          f"the keyboard went to {hex(screen.display.get_input_focus().focus.id)}")
        # Which requests a real window manager refuses is the end-to-end test's to check.
        if answers[request] == REFUSES:
            continue
        screen.request_state(main, request)
        screen.wait(f"the window manager to act on a {request} request",
                    lambda: screen.answered(main), ANSWER_DEADLINE)
        carried_out += 1
        what = f"the main window after a {request} request while the user works in {working_in}"
        wait_for(f"{what} back", lambda: at_home(screen, main, size), timeout=5)
        if working_in == "main":
            wait_for(f"{what} to take the keyboard back", lambda: screen.focus_in(main))
        else:
            time.sleep(1.0)  # time enough for an activation to have come
            if not screen.focus_in(other):
                raise Failure(f"{what}: the keyboard went from the other program to "
                              f"{hex(screen.display.get_input_focus().focus.id)}")
    if not carried_out:
        raise Failure("the window manager refused every request")
    processes.end(started)


def check(program, tables, window_manager):
    with tempfile.TemporaryDirectory() as home, Processes() as processes:
        env = environment(HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home,
                          XDG_CACHE_HOME=home, XDG_DATA_HOME=home)
        processes.start_xvfb(env, SCREEN)
        if window_manager != "stub":
            screen = with_window_manager(processes, env, window_manager)
            check_focus_after_coming_back(processes, env, screen, program, window_manager,
                                          focusing=FOCUSES_ITSELF.get(window_manager, ()))
            return
        wm = StubWindowManager(env["DISPLAY"])
        wm.start()
        wm.ready.wait(10)
        screen = Screen(env["DISPLAY"])
        try:
            check_states_set_at_map(processes, env, screen, wm, program)
            check_box_back_from_full_screen(processes, env, screen, wm, program, tables)
            check_focus_after_coming_back(processes, env, screen, program, window_manager, wm)
        finally:
            wm.stop.set()
            wm.join(5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wm", choices=["stub", *WINDOW_MANAGERS], default="stub")
    for name in ("program", "keyplay", "window_tables"):
        parser.add_argument(name)
    args = parser.parse_args()
    command = WINDOW_MANAGERS.get(args.wm, (None,))[0]
    missing = [f for f in WINDOW_MANAGER_FILES.get(args.wm, []) if not os.path.exists(f)]
    if missing:
        print(f"{' and '.join(missing)} missing: skipped")
        return SKIPPED
    return run_test(lambda: check(args.program, Tables(args.keyplay, args.window_tables),
                                  args.wm), ("Xvfb", *(command or [])[:1]), args.wm)


if __name__ == "__main__":
    sys.exit(main())
