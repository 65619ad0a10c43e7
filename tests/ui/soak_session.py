"""Long use of the real program, as a person's hands and a screen reader's ears: seeded random
keys pressed through the X server, by clicks and by the keyboard (Tab, Shift+Tab, then Space
or Enter), the warning box and the About window opened and closed, and every step waited for
on what the program tells the accessibility bus that it did. What the soak test and
bench/soak share.

A step is waited for on the event that shows it was handled, never on a pause:
- a click: the X server has handed the press and the release to the program. A window
  manager that focuses on a click (openbox) holds the pointer's buttons until it has seen
  each press, but not the pointer's moves nor the keyboard: a pointer moved on at once would
  carry the click away with it, and a key pressed meanwhile would overtake it. While the
  click is held, or the program's button is still down, no other client can grab the
  pointer; once the test's own grab succeeds (and is let go at once), the program has the
  click ahead of anything the test sends next;
- a key that changes the readout: the readout's name change and the window's announcement
  of it; a refused key: the announcement of the refusal. Both are counted, so one too many
  shows up at the next step, and the readout is then read and compared;
- a key that leaves the readout as it was sends nothing more: after a click, the pointer's
  grab shows it was handed on; after a key, the person presses Tab and the focus shows it;
- the warning box and the About window: the focus on their OK button, and after they close
  the focus back on the key that opened them. A click on OK goes where the program says the
  button is, once the program's place of the box is the X server's: just after the map it
  takes the place it asked for the box's frame as the box's own;
- Tab and Shift+Tab: the focus on the next key.
"""
import random
from dataclasses import dataclass

from Xlib import X, XK
from Xlib.ext import xtest

from desktop_session import (SETTLE, Failure, Tables, accessible_tree, centred, find_application,
                             top_level, wait_for)

# How often a person presses what, roughly: digits most, the operators and "=" often, "%",
# "C" and "CE" now and then. A division by zero is "/" "0" and then an operator; "Über" opens
# the About window.
KEY_WEIGHTS = {**{str(d): 4 for d in range(10)}, ",": 3, "+": 2.5, "-": 2.5, "X": 2.5, "/": 2,
               "=": 3, "%": 1.5, "C": 1, "CE": 1.5}
DIVISION_BY_ZERO_WEIGHT = 1.5
ABOUT_WEIGHT = 0.7
KEYBOARD_SHARE = 0.35
# A key held back by a busy machine still counts; a key lost for this long does not.
STEP_TIMEOUT = 10.0


@dataclass(frozen=True)
class Step:
    control: str  # the key's control name in the keypad table
    by: str       # "click" or "keyboard"
    press: str    # the X key that presses the focused key: "space" or "Return"
    close: str    # how a box the step opens is closed: "Return" or "click"


class Keypad(Tables):
    """The program's tables as the soak uses them: a caption names its key's control."""

    def __init__(self, keyplay, window_tables):
        super().__init__(keyplay, window_tables)
        self.by_caption = {key["caption"]: name for name, key in self.keys.items()}
        self.about_name = self.names["frmInfo"]
        self.info = self.control("Info")
        self.quit = self.control("Quit")

    def caption(self, control):
        return self.keys[control]["caption"]

    def steps(self, seed, count, *, divisions=True, about=True):
        """`count` steps or a few more, the same for the same seed: the last two are "C" and
        "1", which always change the readout, so that nothing the steps before them sent
        stays unseen."""
        rng = random.Random(seed)
        choices = {caption: weight for caption, weight in KEY_WEIGHTS.items()
                   if divisions or caption != "/"}
        if divisions:
            choices["division by zero"] = DIVISION_BY_ZERO_WEIGHT
        if about:
            choices["about"] = ABOUT_WEIGHT
        names, weights = list(choices), list(choices.values())
        captions = []
        while len(captions) < count:
            choice = rng.choices(names, weights)[0]
            if choice == "division by zero":
                captions += ["/", "0", rng.choice(["+", "-", "X", "/", "="])]
            elif choice == "about":
                captions.append(self.caption(self.info))
            else:
                captions.append(choice)
        captions += ["C", "1"]
        return [Step(self.by_caption[caption],
                     "keyboard" if rng.random() < KEYBOARD_SHARE else "click",
                     rng.choice(["space", "Return"]), rng.choice(["Return", "click"]))
                for caption in captions]

    def play(self, steps, locale):
        """What the key player prints for the steps' keys under `locale`: the start, then the
        state after each step (the About window's steps leave it as it was)."""
        keys = [self.caption(step.control) for step in steps if step.control != self.info]
        played = iter(Tables.play(self, keys, locale))
        states = [next(played)]
        for step in steps:
            if step.control == self.info:
                states.append({**states[-1], "key": self.caption(step.control), "refused": False,
                               "warning": None})
            else:
                states.append(next(played))
        return states


def replay_hint(seed, count):
    return f"replay with --seed {seed} --keys {count}"


class Hands:
    """The program's main window on the X server, worked through XTEST and heard over AT-SPI.
    `start` starts the program and names its main window and its readout."""

    def __init__(self, keypad, screen, Atspi, GLib):
        self.keypad, self.screen = keypad, screen
        self.window = self.readout = None
        # XTEST, as xdotool uses it, without a process for every key.
        self.display, self.root = screen.display, screen.root
        self.Atspi, self.GLib = Atspi, GLib
        self.focus = keypad.focus_order[0]
        self.focused = []       # (accessible name, accessible) given the focus since cleared
        self.changes = 0        # the readout's name changes
        self.announced = 0      # the window's announcements
        self.trail = []
        self.expected = (0, 0)  # what the key player says the two should be
        self.listener = Atspi.EventListener.new(self._on_event)
        for kind in ("object:state-changed:focused", "object:state-changed:showing",
                     "object:property-change:accessible-name"):
            self.listener.register(kind)

    def _on_event(self, event):
        source = event.source
        if source is None:
            return
        if event.type.endswith("accessible-name"):
            if source == self.readout:
                self.changes += 1
                self.note("readout changed")
            return
        if event.detail1 != 1:
            return
        try:
            role = source.get_role()
        except self.GLib.Error:  # gone already, with the box it was in
            return
        if event.type.endswith("focused") and role == self.Atspi.Role.PUSH_BUTTON:
            self.focused.append((source.get_name(), source))
            self.note(f"focus {source.get_name()}")
        elif event.type.endswith("showing") and role == self.Atspi.Role.NOTIFICATION:
            self.announced += 1
            self.note("announced")

    def note(self, what):
        """What was done and heard last, for a failure to tell."""
        self.trail = (self.trail + [what])[-40:]

    def start(self, processes, program, env, quiet=False):
        """Starts the program and waits until its main window is active with the focus on
        the first key; from then on that window is worked and its readout (the label with
        the readout's tooltip) heard. The program's process."""
        process = processes.start(program, env=env, quiet=quiet)
        self.window = self.screen.program_window(process, what="the main window")
        self.expect_focus(self.keypad.names[self.keypad.focus_order[0]], "at start", SETTLE)
        app = self.screen.wait_on_program(
            process, "the program on the accessibility bus",
            lambda: find_application(self.Atspi, self.GLib, process.pid), glib=self.GLib)
        labels = [a for a in accessible_tree(self.Atspi, app)
                  if a.get_description() == self.keypad.readout_tooltip]
        if len(labels) != 1:
            raise Failure(f"{len(labels)} readouts over AT-SPI, want one")
        self.readout = labels[0]
        return process

    def readout_shows(self):
        self.Atspi.Accessible.clear_cache(self.readout)
        return self.readout.get_name()

    def wait(self, what, probe, timeout=STEP_TIMEOUT):
        """The first true value of `probe`, looked at as the bus's and the X server's events
        come."""
        return wait_for(what, probe, timeout, screen=self.screen, glib=self.GLib)

    # The focus.

    def expect_focus(self, name, what, timeout=STEP_TIMEOUT):
        """Waits for the focus on a button called `name`, given since the list of focus
        changes was last cleared (before the action that moves it)."""
        return self.wait(f"the focus on {name!r} {what}",
                         lambda: next((a for n, a in self.focused if n == name), None), timeout)

    def window_of(self, accessible):
        """The name of the top-level window `accessible` is in."""
        return self.top_level(accessible).get_name()

    # The hands.

    def fake(self, kind, detail=0, **where):
        xtest.fake_input(self.display, kind, detail, **where)

    def key(self, name):
        """Presses and releases the X key `name` ("Tab", "shift+Tab", "space", "Return")."""
        self.note(f"key {name}")
        *held, key = [self.display.keysym_to_keycode(XK.string_to_keysym(
            "Shift_L" if part == "shift" else part)) for part in name.split("+")]
        for code in held:
            self.fake(X.KeyPress, code)
        self.fake(X.KeyPress, key)
        self.fake(X.KeyRelease, key)
        for code in reversed(held):
            self.fake(X.KeyRelease, code)
        self.display.sync()

    def on_screen(self, control):
        """The middle of the key `control` on the screen, where the window is now: a window
        manager may still be placing it just after it is mapped."""
        origin = self.window.translate_coords(self.root, 0, 0)
        x, y, width, height = self.keypad.in_window(control)
        return -origin.x + x + width // 2, -origin.y + y + height // 2

    def click_at(self, x, y):
        """A click at `x`, `y`, waited for until the program has it."""
        self.note(f"click {x},{y}")
        self.screen.click(x, y, STEP_TIMEOUT)

    def tab_to(self, control):
        """Tab or Shift+Tab, whichever is shorter, from the focused key to `control`, each
        press waited for on the focus it moves."""
        order = self.keypad.focus_order
        here, there = order.index(self.focus), order.index(control)
        forward = (there - here) % len(order)
        step, key = (1, "Tab") if forward <= len(order) - forward else (-1, "shift+Tab")
        while here != there:
            here = (here + step) % len(order)
            name = self.keypad.names[order[here]]
            self.focused.clear()
            self.key(key)
            self.expect_focus(name, f"after {key}")
        self.focus = control

    def confirm_by_tab(self):
        """A key pressed by the keyboard that showed nothing is seen through the Tab after
        it: the program takes its keys in their order, but may take a click sent after a
        key before that key."""
        order = self.keypad.focus_order
        self.focus = order[(order.index(self.focus) + 1) % len(order)]
        self.focused.clear()
        self.key("Tab")
        self.expect_focus(self.keypad.names[self.focus], "after Tab")

    def press(self, step):
        if step.by == "keyboard":
            self.tab_to(step.control)
            self.focused.clear()
            self.key(step.press)
        else:
            self.focused.clear()
            self.click_at(*self.on_screen(step.control))
        self.focus = step.control

    def top_level(self, accessible):
        return top_level(self.Atspi, accessible)

    def box_state(self, box):
        """Where the box that had the focus is, if it is still there, for a failure to tell
        a box left open from a focus that did not come back."""
        try:
            shown = box.get_attributes().map_state == X.IsViewable
            where = f"the box {hex(box.id)} is {'' if shown else 'not '}viewable at "\
                    f"{self.screen.frame(box)}"
        except self.screen.XError:
            where = "the box is gone"
        focus = self.display.get_input_focus().focus
        return (f"{where}, the main window at {self.screen.frame(self.window)}, the focus in "
                f"{hex(getattr(focus, 'id', focus))}")

    def close_box(self, ok, how, over_main):
        """Closes the box whose OK button is `ok` with Enter or a click on OK, once the box
        stands where it stays: centred over the main window (the warning box) or on the work
        area (the About window). A window manager may still move it after it is shown."""
        if how != "click":
            self.key("Return")
            return
        box = self.display.get_input_focus().focus
        under = self.screen.frame(self.window) if over_main else self.screen.work_area()
        self.wait("the box in its place", lambda: centred(self.screen.frame(box), under))
        top = self.top_level(ok)

        # The program hears where the window manager put the box a moment after the map: until
        # then it takes the place it asked for the box's frame as the box's own, and gives the
        # OK's place a frame's side and title bar off. The OK's place counts once the
        # program's place of the box, read before and after it, is the X server's.
        seen = {}

        def ok_on_screen():
            seen["X server"] = where = self.screen.geometry(box)
            seen["program"] = self.extents(top)
            if seen["program"] != where:
                return None
            button = self.extents(ok)
            seen["program"] = self.extents(top)
            return button if seen["program"] == where else None
        try:
            x, y, width, height = self.wait("the program's place of the box where the X server "
                                            "has it", ok_on_screen)
        except Failure as e:
            raise Failure(f"{e}: the program has it at {seen['program']}, the X server at "
                          f"{seen['X server']}")
        self.note(f"OK at {x},{y} {width}x{height}")
        self.click_at(x + width // 2, y + height // 2)

    def extents(self, accessible):
        """Where the program says `accessible` is on the screen: left, top, width, height."""
        place = accessible.get_extents(self.Atspi.CoordType.SCREEN)
        return place.x, place.y, place.width, place.height

    # The ears.

    def expect_counts(self, changes, announced, what):
        """Waits until the readout changed `changes` times and the window made `announced`
        announcements in all; more of either is a failure."""
        self.wait(f"the readout's change and announcement {what}",
                  lambda: self.changes >= changes and self.announced >= announced)
        if (self.changes, self.announced) != (changes, announced):
            raise Failure(f"the readout changed {self.changes} times and the window announced "
                          f"{self.announced} times {what}, want {changes} and {announced}")

    def step(self, step, before, after, what):
        """Presses `step` and waits until the program has done what the key player says it
        does: `before` and `after` are the key player's states around it."""
        self.press(step)
        self.note(f"pressed {step.control}")
        caption = self.keypad.caption(step.control)
        opens = (self.keypad.about_name if step.control == self.keypad.info
                 else after["warning"]["title"] if after["warning"] else None)
        if opens is not None:
            ok = self.expect_focus("OK", f"in the box {caption!r} opens {what}")
            if self.window_of(ok) != opens:
                raise Failure(f"{caption!r} opened {self.window_of(ok)!r} {what}, want {opens!r}")
            self.focused.clear()
            box = self.display.get_input_focus().focus
            self.close_box(ok, step.close, over_main=step.control != self.keypad.info)
            try:
                self.expect_focus(self.keypad.names[step.control],
                                  f"back on {caption!r} after its box closed {what}")
            except Failure as e:
                raise Failure(f"{e}; {self.box_state(box)}")
            # The keys go to the main window again once the X server, and a window manager
            # if there is one, have made it the active window.
            self.wait(f"the main window active again after its box closed {what}",
                      lambda: self.screen.focus_in(self.window) and (
                          not self.screen.window_manager_runs()
                          or self.screen.active_window() == self.window.id))
        changed = after["readout"] != before["readout"]
        if step.by == "keyboard" and opens is None and not changed and not after["refused"]:
            self.confirm_by_tab()
        self.expected = (self.expected[0] + changed,
                         self.expected[1] + (changed or after["refused"]))
        self.expect_counts(*self.expected, f"after {caption!r} {what}")
