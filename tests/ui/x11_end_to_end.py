#!/usr/bin/python3
"""The real program on a real X server (Xvfb), alone or under a real window manager, used
with a person-like keyboard and mouse (xdotool) and read over AT-SPI as a screen reader reads
it.

The main window maps centred on the work area, kept out of the taskbar and without a title,
and is active with the focus on "0": Tab and Space type "1," without a click. Neither an
Alt+drag nor another program's move moves it for good. Clicks at the keypad table's places
calculate, and the readout announces each new text. A division by zero opens the warning box
centred over the main window with the focus on OK; Enter closes it and the focus is back on
"=". "Über" opens the About window centred, listed in the window manager's client list, with
the focus on OK; it stays put too, Enter closes it and the focus is back on "Über"; a close
request closes it as OK does. "Beenden" ends the program with status 0. Started by a launcher,
the main window names the launch (_NET_STARTUP_ID), the launch's feedback is ended (its
"remove" message to the root window), the window is active, and a close request ends the
program with status 0.

Usage: x11_end_to_end.py [--wm NAME] PROGRAM KEYPLAY WINDOW_TABLES SCREENSHOT, where
`KEYPLAY --keypad` prints the keypad table, KEYPLAY KEYS... the readout after each key and
WINDOW_TABLES the layout tables' texts, the readout's tooltip among them. NAME is one of the
window managers below, or none. Exits 77 (skipped) without Xvfb or the window manager.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xatom, display
from Xlib.error import XError
from Xlib.protocol import event

from desktop_session import (SKIPPED, Failure, Processes, enable_accessibility, environment,
                             program_json, readout_tooltip, run_test, share_with_the_bus,
                             wait_for)

SCREEN = (1024, 768)
LOCALE = "de_DE.UTF-8"
# How often the warning box is opened, each time centred anew: kwin placed it wrongly only
# in some openings.
WARNING_OPENINGS = 4

# What a pager or a window menu asks of the window manager beyond moving and closing: the
# window's _NET_WM_STATE states for each request, minimising through WM_CHANGE_STATE.
STATE_REQUESTS = {
    "minimise": (),
    "maximise": ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"),
    "full screen": ("_NET_WM_STATE_FULLSCREEN",),
}
NORMAL_STATE, ICONIC_STATE = 1, 3

# How each window manager is started on its own X server (mutter, metacity and kwin find their
# own session bus in the environment: the test runs under dbus-run-session), and the modifiers
# with which it moves a window dragged anywhere: Alt, and Super where that is its default.
WINDOW_MANAGERS = {
    "none": (None, ["alt"]),
    "openbox": (["openbox"], ["alt"]),
    "xfwm4": (["xfwm4", "--compositor=off"], ["alt"]),
    "icewm": (["icewm"], ["alt"]),
    "mutter": (["mutter", "--x11", "--replace"], ["alt", "super"]),
    "metacity": (["metacity", "--replace"], ["alt"]),
    "kwin": (["kwin_x11", "--replace"], ["alt"]),
}
# Files a window manager needs beside its command to be the one the users have: KDE Plasma's
# kwin draws its frames with the Breeze decoration, and falls back to another without it.
WINDOW_MANAGER_FILES = {
    "kwin": ["/usr/lib/x86_64-linux-gnu/qt5/plugins/org.kde.kdecoration2/breezedecoration.so"],
}


def run(*cmd, env):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, check=True).stdout


def pixels(place):
    rect = place["pixels"]
    return rect["left"], rect["top"], rect["width"], rect["height"]


class Engine:
    """The keypad table and the engine's answers, from the key player the program shares its
    engine and table with, and the readout's tooltip and the windows' border width, from the
    layout tables."""

    def __init__(self, keyplay, window_tables):
        self.keyplay = keyplay
        self.readout_tooltip = readout_tooltip(window_tables)
        self.border = program_json(window_tables)["borderPixels"]
        table = program_json(keyplay, "--keypad")
        self.client = pixels(table["client"])[2:]
        self.keys = {key["controlName"]: key for key in table["keys"]}
        self.by_caption = {key["caption"]: key for key in table["keys"]}
        self.by_focus = sorted(table["keys"], key=lambda key: key["focus"])

    def play(self, captions):
        """The state after each key, the start left out."""
        lines = run(self.keyplay, *captions, env={**os.environ, "LC_ALL": LOCALE}).splitlines()
        return [json.loads(line) for line in lines[1:]]

    def after_tab(self, caption):
        """The key that Tab moves the focus to from the key `caption`."""
        place = self.by_caption[caption]["focus"]
        return self.by_focus[(place + 1) % len(self.by_focus)]["caption"]


class Screen:
    """The X server as the window manager and the tests see it: windows, properties, requests."""

    def __init__(self, name):
        self.display = display.Display(name)
        self.root = self.display.screen().root

    def atom(self, name):
        return self.display.intern_atom(name)

    def property(self, window, name):
        try:
            found = window.get_full_property(self.atom(name), X.AnyPropertyType)
        except XError:
            return None
        return None if found is None else list(found.value)

    def atom_names(self, window, name):
        return {self.display.get_atom_name(a) for a in self.property(window, name) or []}

    def server_time(self):
        """The X server's time now, as a launcher takes it from the click that starts a program."""
        probe = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                        event_mask=X.PropertyChangeMask)
        probe.change_property(self.atom("_QUORVANE_TEST_TIME"), Xatom.STRING, 8, b"")
        self.display.flush()
        while True:
            happened = self.display.next_event()
            if happened.type == X.PropertyNotify and happened.window.id == probe.id:
                probe.destroy()
                return happened.time

    def text(self, window, name):
        found = self.property(window, name)
        return None if found is None else bytes(found).decode()

    def window_manager_runs(self):
        return bool(self.property(self.root, "_NET_SUPPORTING_WM_CHECK"))

    def mapped_windows(self, pid):
        found = []

        def walk(window, depth):
            try:
                children = window.query_tree().children
            except XError:
                return
            for child in children:
                try:
                    ours = self.property(child, "_NET_WM_PID") == [pid]
                    viewable = child.get_attributes().map_state == X.IsViewable
                except XError:
                    continue
                if ours and viewable:
                    found.append(child)
                elif depth < 3:
                    walk(child, depth + 1)

        walk(self.root, 0)
        return found

    def geometry(self, window):
        """The client window's place on the screen."""
        size = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return -origin.x, -origin.y, size.width, size.height

    def frame(self, window):
        """The window with the frame the window manager says it drew round it."""
        x, y, width, height = self.geometry(window)
        sides = self.property(window, "_NET_FRAME_EXTENTS")
        if sides is None:
            # A window manager that publishes no frame (i3): the window it put this one in.
            parent = window.query_tree().parent
            if parent.id != self.root.id:
                return self.geometry(parent)
        left, right, top, bottom = sides or [0, 0, 0, 0]
        return x - left, y - top, width + left + right, height + top + bottom

    def work_area(self):
        """Where a window manager lets windows be, else the whole screen."""
        area = self.property(self.root, "_NET_WORKAREA")
        if area:
            return tuple(area[:4])
        size = self.root.get_geometry()
        return 0, 0, size.width, size.height

    def active_window(self):
        active = self.property(self.root, "_NET_ACTIVE_WINDOW")
        return active[0] if active else None

    def focus_in(self, window):
        """Whether the keyboard focus is in `window` (or a window inside it)."""
        try:
            focus = self.display.get_input_focus().focus
            while hasattr(focus, "id") and focus.id != self.root.id:
                if focus.id == window.id:
                    return True
                focus = focus.query_tree().parent
        except XError:  # the focused window went away meanwhile
            pass
        return False

    def clients(self):
        return self.property(self.root, "_NET_CLIENT_LIST") or []

    def request_state(self, window, request, refused_after=1.0):
        """A request to minimise, maximise or fill the screen with `window`, as a pager, a
        window list or `xdotool windowminimize` sends it to the window manager; whether the
        window manager acted on it: it changes the window's WM_STATE or _NET_WM_STATE as it
        minimises, maximises or fills the screen with it, and one that changes neither within
        `refused_after` seconds refused."""
        window.change_attributes(event_mask=X.PropertyChangeMask)
        watched = {self.atom("WM_STATE"), self.atom("_NET_WM_STATE")}
        self.display.sync()
        while self.display.pending_events():  # what the window went through before
            self.display.next_event()
        if request == "minimise":
            message = event.ClientMessage(window=window, client_type=self.atom("WM_CHANGE_STATE"),
                                          data=(32, [ICONIC_STATE, 0, 0, 0, 0]))
        else:
            first, second = ([self.atom(name) for name in STATE_REQUESTS[request]] + [0])[:2]
            message = event.ClientMessage(window=window, client_type=self.atom("_NET_WM_STATE"),
                                          data=(32, [1, first, second, 2, 0]))  # add, a pager's
        self.root.send_event(message,
                             event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.display.flush()
        deadline = time.monotonic() + refused_after
        while time.monotonic() < deadline:
            while self.display.pending_events():
                happened = self.display.next_event()
                if (happened.type == X.PropertyNotify and happened.window.id == window.id
                        and happened.atom in watched):
                    return True
            time.sleep(0.005)
        return False

    def shown_as_normal(self, window):
        """Whether `window` is on screen, neither minimised, maximised nor filling the screen."""
        try:
            viewable = window.get_attributes().map_state == X.IsViewable
        except XError:
            return False
        wm_state = self.property(window, "WM_STATE")
        away = self.atom_names(window, "_NET_WM_STATE") & {
            "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
            "_NET_WM_STATE_FULLSCREEN"}
        return viewable and (not wm_state or wm_state[0] == NORMAL_STATE) and not away

    def request_close(self, window, managed):
        """A close request as a pager or the window manager's close button makes it: through
        the window manager when there is one, else the protocol message it would send."""
        if managed:
            message = event.ClientMessage(window=window, client_type=self.atom("_NET_CLOSE_WINDOW"),
                                          data=(32, [X.CurrentTime, 2, 0, 0, 0]))
            mask = X.SubstructureRedirectMask | X.SubstructureNotifyMask
            self.root.send_event(message, event_mask=mask)
        else:
            message = event.ClientMessage(window=window, client_type=self.atom("WM_PROTOCOLS"),
                                          data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime,
                                                     0, 0, 0]))
            window.send_event(message)
        self.display.flush()


class LaunchFeedback:
    """The start-up notification messages sent to the root window (_NET_STARTUP_INFO), as a
    launcher's feedback hears them, on a connection of its own."""

    KINDS = ("_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO")

    def __init__(self, name):
        self.display = display.Display(name)
        self.display.screen().root.change_attributes(event_mask=X.PropertyChangeMask)
        self.kinds = {self.display.intern_atom(kind): kind for kind in self.KINDS}
        self.display.sync()
        self.heard = []
        self.partial = b""

    def messages(self):
        """Every whole message heard so far: each comes in pieces of 20 bytes up to a NUL."""
        while self.display.pending_events():
            happened = self.display.next_event()
            if happened.type != X.ClientMessage or happened.client_type not in self.kinds:
                continue
            if self.kinds[happened.client_type] == "_NET_STARTUP_INFO_BEGIN":
                self.partial = b""
            self.partial += bytes(happened.data[1])
            if b"\0" in self.partial:
                self.heard.append(self.partial.split(b"\0", 1)[0].decode())
                self.partial = b""
        return list(self.heard)

    def close(self):
        self.display.close()


def centred(inner, outer):
    """Whether `inner` is centred on `outer`, to the pixel that odd sizes leave."""
    x, y, width, height = inner
    ox, oy, owidth, oheight = outer
    return abs(2 * x + width - 2 * ox - owidth) <= 1 and abs(2 * y + height - 2 * oy - oheight) <= 1


class Session:
    """One run of the program on the X server, with the person's hands and a screen reader."""

    def __init__(self, processes, program, engine, screen, env, window_manager, Atspi, GLib,
                 launch=None):
        self.processes = processes
        self.engine = engine
        self.screen = screen
        self.env = env if launch is None else {**env, "DESKTOP_STARTUP_ID": launch}
        command, self.drag_modifiers = WINDOW_MANAGERS[window_manager]
        self.window_manager = window_manager
        self.managed = command is not None
        self.Atspi = Atspi
        self.GLib = GLib
        self.process = processes.start(program, env=self.env)
        self.main = self.only_new_window(set())

    def only_new_window(self, known):
        """The one window the program maps next, beside the `known` ones."""
        def new():
            if self.process.poll() is not None:
                raise Failure(f"the program ended with status {self.process.returncode}")
            return [w for w in self.screen.mapped_windows(self.process.pid) if w.id not in known]
        wait_for("a window", new)
        time.sleep(0.3)  # a second window, if any, has shown itself by now
        windows = new()
        if len(windows) != 1:
            raise Failure(f"{len(windows)} windows mapped, want one")
        return windows[0]

    def wait_unmapped(self, window, what):
        wait_for(f"{what} to close",
                 lambda: window.id not in
                 {w.id for w in self.screen.mapped_windows(self.process.pid)})

    def xdotool(self, *args):
        run("xdotool", *args, env=self.env)

    def keys(self, *names):
        self.xdotool("key", "--delay", "60", *names)

    def click_key(self, control_name):
        left, top, width, height = self.key_on_screen(control_name)
        self.xdotool("mousemove", str(left + width // 2), str(top + height // 2),
                     "sleep", "0.05", "click", "1")

    # The screen reader's view.

    def pump(self):
        while self.GLib.MainContext.default().iteration(False):
            pass

    def application(self):
        def find():
            desktop = self.Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_name() == "quorvane-calculator":
                    return app
            return None
        return wait_for("the program on the accessibility bus", find)

    def tree(self, root=None):
        root = root or self.application()
        self.Atspi.Accessible.clear_cache(root)
        yield root
        for i in range(root.get_child_count()):
            child = root.get_child_at_index(i)
            if child is not None:
                yield from self.tree(child)

    def readout(self):
        labels = [a for a in self.tree() if a.get_description() == self.engine.readout_tooltip]
        if len(labels) != 1:
            raise Failure(f"{len(labels)} readouts over AT-SPI, want one")
        return labels[0]

    def wait_readout(self, text, why):
        readout = self.readout()
        def reads():
            self.pump()
            self.Atspi.Accessible.clear_cache(readout)
            return readout.get_name() == text
        try:
            wait_for(f"the readout {text!r} {why}", reads, timeout=5)
        except Failure:
            raise Failure(f"the readout reads {readout.get_name()!r} {why}, want {text!r}")

    def focused_button(self):
        """The button a screen reader says has the focus: its name and place on the screen."""
        focused = [a for a in self.tree() if a.get_role() == self.Atspi.Role.PUSH_BUTTON
                   and a.get_state_set().contains(self.Atspi.StateType.FOCUSED)]
        if len(focused) != 1:
            return None
        box = focused[0].get_extents(self.Atspi.CoordType.SCREEN)
        return focused[0].get_name(), (box.x, box.y, box.width, box.height)

    def key_on_screen(self, control_name):
        x, y, _, _ = self.screen.geometry(self.main)
        left, top, width, height = pixels(self.engine.keys[control_name])
        border = self.engine.border
        return x + border + left, y + border + top, width, height

    def wait_focus(self, window, what, name=None, control_name=None):
        """The keyboard focus in `window`, the window manager's active window, on the button
        called `name` or on the key `control_name` of the main window."""
        def on_it(button):
            if button is None:
                return False
            if control_name is not None:
                return button[1] == self.key_on_screen(control_name)
            return button[0] == name

        def there():
            self.pump()
            active = not self.managed or self.screen.active_window() == window.id
            return active and self.screen.focus_in(window) and on_it(self.focused_button())
        try:
            wait_for(f"the focus on {name or control_name} in {what}", there, timeout=5)
        except Failure:
            raise Failure(f"{what}: active window {self.screen.active_window()}, want {window.id}; "
                          f"the keyboard focus in it: {self.screen.focus_in(window)}; the focused "
                          f"button {self.focused_button()}, want {name or control_name}")

    # Staying put.

    def stays_put(self, window, aim, what):
        """A drag with the window manager's move modifier moves the window not even for a
        moment; a move by another program (what a window manager ignoring the hints would do)
        is undone once, and it stays undone."""
        home = self.screen.geometry(window)[:2]
        x, y = home[0] + aim[0], home[1] + aim[1]
        for modifier in self.drag_modifiers:
            self.xdotool("mousemove", str(x), str(y), "keydown", modifier, "mousedown", "1")
            seen = []
            for step in range(1, 6):
                self.xdotool("mousemove", str(x + 12 * step), str(y + 9 * step), "sleep", "0.05")
                seen.append(self.screen.geometry(window)[:2])
            self.xdotool("mouseup", "1", "keyup", modifier)
            time.sleep(0.5)
            seen.append(self.screen.geometry(window)[:2])
            if any(place != home for place in seen):
                raise Failure(f"{modifier}+drag moved {what} from {home} through {seen}")

        self.xdotool("windowmove", str(window.id), str(home[0] + 60), str(home[1] + 45))
        wait_for(f"{what} back at {home} after another program moved it",
                 lambda: self.screen.geometry(window)[:2] == home, timeout=3)
        time.sleep(0.5)
        if self.screen.geometry(window)[:2] != home:
            raise Failure(f"{what} went on moving after it came back: "
                          f"{self.screen.geometry(window)[:2]}")

    def comes_back(self, window, what):
        """A request to minimise, maximise or fill the screen with `window` leaves the main
        window and the open modal window on screen, each with its own frame where it was, and
        the focus where it was; and so they stay."""
        screen = self.screen
        shown = self.screen.mapped_windows(self.process.pid)
        frames = {w.id: screen.frame(w) for w in shown}
        focused = self.focused_button()
        active = screen.active_window()

        def as_before():
            self.pump()
            return (all(screen.shown_as_normal(w) and screen.frame(w) == frames[w.id]
                        for w in shown)
                    and (not self.managed or screen.active_window() == active)
                    and self.focused_button() == focused)

        def seen():
            return {hex(w.id): (screen.shown_as_normal(w), screen.frame(w)) for w in shown}

        if not self.managed:
            return  # nobody to ask
        for request in STATE_REQUESTS:
            if not screen.request_state(window, request):
                print(f"{self.window_manager} refused a {request} request to {what}")
                continue
            try:
                wait_for(f"{what} back after a {request} request", as_before, timeout=3)
            except Failure:
                wanted = {hex(w): frame for w, frame in frames.items()}
                raise Failure(f"after a {request} request to {what}: windows (shown, frame) "
                              f"{seen()}, want {wanted}; active {screen.active_window()}, want "
                              f"{active}; focused button {self.focused_button()}, want {focused}")
            time.sleep(0.5)
            if not as_before():
                raise Failure(f"{what} went away again after a {request} request: {seen()}")

    def ends_with(self, status, why):
        try:
            ended = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end after {why}")
        if ended != status:
            raise Failure(f"the program ended with status {ended} after {why}, want {status}")



def check_main_window(s, screenshot):
    screen, engine = s.screen, s.engine
    x, y, width, height = screen.geometry(s.main)
    if (width - 2 * engine.border, height - 2 * engine.border) != engine.client:
        raise Failure(f"window {width}x{height}: client area is not {engine.client}")
    if not centred(screen.frame(s.main), screen.work_area()):
        raise Failure(f"window at {screen.frame(s.main)} is not centred on the work area "
                      f"{screen.work_area()}")
    # The window manager rewrites the states when it maps the window.
    if "_NET_WM_STATE_SKIP_TASKBAR" not in screen.atom_names(s.main, "_NET_WM_STATE"):
        raise Failure(f"not kept out of the taskbar: {screen.atom_names(s.main, '_NET_WM_STATE')}")
    for name in ("WM_NAME", "_NET_WM_NAME"):
        if screen.property(s.main, name):
            raise Failure(f"the window has a title in {name}")

    buttons = {a.get_name(): a for a in s.tree() if a.get_role() == s.Atspi.Role.PUSH_BUTTON}
    for word in ("Plus", "Minus", "Mal", "Geteilt durch", "Gleich", "Prozent", "Komma",
                 "Löschen", "Eingabe löschen", "Über", "Beenden", *map(str, range(10))):
        if word not in buttons:
            raise Failure(f"no button a screen reader calls {word!r}: {sorted(buttons)}")
    five = buttons["5"].get_extents(s.Atspi.CoordType.SCREEN)
    if (five.x, five.y, five.width, five.height) != s.key_on_screen("Number5"):
        raise Failure(f"key 5 is at {five.x},{five.y} {five.width}x{five.height} on screen")
    s.wait_readout("0,", "at start")

    # Active from the start, with the focus on "0": no click first.
    first = engine.by_focus[0]
    s.wait_focus(s.main, "the main window at start", control_name=first["controlName"])
    typed = [engine.after_tab(first["caption"])]
    s.keys("Tab", "space")
    s.wait_readout(engine.play(typed)[-1]["readout"], "after Tab and Space")
    # No key but those that press the focused button means anything.
    s.keys("c", "Escape", "KP_5", "plus")
    s.wait_readout(engine.play(typed)[-1]["readout"], "after keys that press nothing")

    s.stays_put(s.main, (engine.border + 20, engine.border + 15), "the main window")
    s.comes_back(s.main, "the main window")

    announced = []
    def on_name_change(event):
        if event.source is not None and event.source.get_description() == engine.readout_tooltip:
            announced.append(event.source.get_name())
    listener = s.Atspi.EventListener.new(on_name_change)
    listener.register("object:property-change:accessible-name")
    clicked = ["Number5", "Operator1", "Number3", "Operator4"]
    captions = [engine.keys[name]["caption"] for name in clicked]
    states = engine.play(typed + captions)[len(typed) - 1:]
    for name, state in zip(clicked, states[1:]):
        s.click_key(name)
        s.wait_readout(state["readout"], f"after a click on {name}")
    # The label announces each new text, and only a new one.
    shown = [state["readout"] for state in states]
    wanted = [text for before, text in zip(shown, shown[1:]) if text != before]
    wait_for("the last announcement",
             lambda: s.pump() or (announced and announced[-1] == shown[-1]))
    if announced != wanted:
        raise Failure(f"the readout announced {announced}, want {wanted}")
    listener.deregister("object:property-change:accessible-name")
    subprocess.run(["import", "-window", str(s.main.id), screenshot], env=s.env, check=False)
    return typed + captions


def check_warning_box(s, typed, screenshot):
    engine, screen = s.engine, s.screen
    division = ["Number5", "Operator0", "Number0", "Operator4"]
    captions = [engine.keys[name]["caption"] for name in division]
    for opening in range(1, WARNING_OPENINGS + 1):
        for name in division[:-1]:
            s.click_key(name)
        known = {w.id for w in screen.mapped_windows(s.process.pid)}
        s.click_key(division[-1])
        box = s.only_new_window(known)
        typed = typed + captions
        warning = engine.play(typed)[-1]["warning"]
        if warning is None:
            raise Failure("the key player shows no warning for a division by zero")

        dialogs = [a for a in s.tree() if a.get_role() in (s.Atspi.Role.DIALOG, s.Atspi.Role.ALERT)]
        titles = [a.get_name() for a in dialogs]
        if titles != [warning["title"]]:
            raise Failure(f"dialogs over AT-SPI: {titles}, want one called {warning['title']!r}")
        texts = [a.get_name() for a in s.tree(dialogs[0]) if a.get_role() == s.Atspi.Role.LABEL]
        if warning["text"] not in texts:
            raise Failure(f"the warning box says {texts}, want {warning['text']!r}")
        ok = [a.get_name() for a in s.tree(dialogs[0]) if a.get_role() == s.Atspi.Role.PUSH_BUTTON]
        if ok != ["OK"]:
            raise Failure(f"the warning box has the buttons {ok}, want one OK")
        s.wait_focus(box, "the warning box", name="OK")
        box_frame, main_frame = screen.frame(box), screen.frame(s.main)
        print(f"warning box {opening}: frame {box_frame} over the main window's frame "
              f"{main_frame}: centre off by "
              f"{(2 * box_frame[0] + box_frame[2] - 2 * main_frame[0] - main_frame[2]) / 2:+}, "
              f"{(2 * box_frame[1] + box_frame[3] - 2 * main_frame[1] - main_frame[3]) / 2:+}")
        if not centred(box_frame, main_frame):
            raise Failure(f"the warning box's frame {box_frame} is not centred over the main "
                          f"window's frame {main_frame} at opening {opening}")
        if opening == 1:
            # The box's frame as the window manager draws it: its buttons are to be seen here.
            x, y, width, height = box_frame
            subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                            screenshot], env=s.env, check=False)
            s.comes_back(box, "the warning box")

        s.keys("Return")
        s.wait_unmapped(box, "the warning box")
        s.wait_focus(s.main, "the main window after the warning", control_name=division[-1])
    typed = typed + [engine.after_tab(captions[-1])]
    s.keys("Tab", "space")
    s.wait_readout(engine.play(typed)[-1]["readout"], "after the warning box, Tab and Space")
    return typed


def check_about_window(s, typed):
    engine, screen = s.engine, s.screen
    info = engine.keys["Info"]["caption"]
    readout = engine.play(typed)[-1]["readout"]

    known = {w.id for w in screen.mapped_windows(s.process.pid)}
    s.click_key("Info")
    about = s.only_new_window(known)
    if not centred(screen.frame(about), screen.work_area()):
        raise Failure(f"the About window at {screen.frame(about)} is not centred on the work "
                      f"area {screen.work_area()}")
    if "_NET_WM_STATE_SKIP_TASKBAR" in screen.atom_names(about, "_NET_WM_STATE"):
        raise Failure("the About window is kept out of the taskbar")
    if s.managed and about.id not in screen.clients():
        raise Failure("the About window is not in the window manager's client list")
    s.wait_focus(about, "the About window", name="OK")
    s.stays_put(about, (engine.border + 40, engine.border + 30), "the About window")
    s.wait_focus(about, "the About window after the drag", name="OK")
    s.comes_back(about, "the About window")

    s.keys("Return")
    s.wait_unmapped(about, "the About window")
    s.wait_focus(s.main, "the main window after the About window", control_name="Info")

    # Space on the focused "Über" opens it again; a close request closes it as OK does.
    known = {w.id for w in screen.mapped_windows(s.process.pid)}
    s.keys("space")
    about = s.only_new_window(known)
    s.wait_focus(about, "the About window opened again", name="OK")
    screen.request_close(about, s.managed)
    s.wait_unmapped(about, "the About window after a close request")
    s.wait_focus(s.main, "the main window after the About window's close request",
                 control_name="Info")
    s.wait_readout(readout, "after the About window")

    quit_key = engine.after_tab(info)
    if engine.by_caption[quit_key]["controlName"] != "BeendenButn":
        raise Failure(f"Tab from {info!r} reaches {quit_key!r}, not the quit button")
    s.keys("Tab", "space")
    s.ends_with(0, "Tab and Space on the quit button")


def with_window_manager(processes, env, window_manager):
    """The X server of env["DISPLAY"] as the tests see it, once `window_manager` (a name in
    WINDOW_MANAGERS) manages it."""
    screen = Screen(env["DISPLAY"])
    command = WINDOW_MANAGERS[window_manager][0]
    if command:
        processes.start(*command, env=env, quiet=True)
        wait_for(f"{window_manager} to manage the screen", screen.window_manager_runs)
    return screen


def on_the_desktop(processes, env, window_manager):
    """The X server of env["DISPLAY"] with `window_manager` on it and the accessibility bus
    on: the X server as the tests see it, AT-SPI and GLib."""
    share_with_the_bus(env)
    screen = with_window_manager(processes, env, window_manager)
    enable_accessibility(env)
    os.environ["DISPLAY"] = env["DISPLAY"]
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    Atspi.set_timeout(3000, 10000)  # a hung program fails the test, not the machine
    return screen, Atspi, GLib


def check(program, keyplay, window_tables, screenshot, window_manager):
    engine = Engine(keyplay, window_tables)
    with tempfile.TemporaryDirectory() as home, Processes() as processes:
        env = environment(LC_ALL=LOCALE, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home,
                          XDG_CACHE_HOME=home, XDG_DATA_HOME=home)
        processes.start_xvfb(env, SCREEN)
        screen, Atspi, GLib = on_the_desktop(processes, env, window_manager)
        session = Session(processes, program, engine, screen, env, window_manager, Atspi, GLib)
        typed = check_main_window(session, screenshot)
        # Beside the main window's screenshot, named after the window manager the same way.
        box_screenshot = os.path.join(os.path.dirname(screenshot),
                                      os.path.basename(screenshot).replace("main", "warning", 1))
        typed = check_warning_box(session, typed, box_screenshot)
        check_about_window(session, typed)

        # Started by a launcher with start-up notification: the window manager learns which
        # launch, at what time, the window answers, and the launcher's feedback ends once it
        # is shown.
        launch = f"quorvane-test-{os.getpid()}_TIME{screen.server_time()}"
        feedback = LaunchFeedback(env["DISPLAY"])
        session = Session(processes, program, engine, screen, env, window_manager, Atspi, GLib,
                          launch)
        named = screen.text(session.main, "_NET_STARTUP_ID")
        if named != launch:
            raise Failure(f"the window names the launch {named!r}, want {launch!r}")
        ended = f"remove: ID={launch}"
        wait_for("the launch's end", lambda: ended in feedback.messages())
        if feedback.messages() != [ended]:
            raise Failure(f"start-up messages {feedback.messages()!r}, want only {ended!r}")
        feedback.close()
        session.wait_focus(session.main, "the main window started by a launcher",
                           control_name=engine.by_focus[0]["controlName"])
        screen.request_close(session.main, session.managed)
        session.ends_with(0, "a close request to the main window")


def window_manager_test(check, last, tools=()):
    """A test's run alone or under a window manager, from its command line: [--wm NAME] PROGRAM
    KEYPLAY WINDOW_TABLES and `last`, each handed to `check` with NAME. Skipped without Xvfb,
    xdotool, `tools` or the window manager."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--wm", choices=WINDOW_MANAGERS, default="none")
    for name in ("program", "keyplay", "window_tables", last):
        parser.add_argument(name)
    args = parser.parse_args()
    needed = ["Xvfb", "xdotool", *tools] + (WINDOW_MANAGERS[args.wm][0] or [])[:1]
    missing = [f for f in WINDOW_MANAGER_FILES.get(args.wm, []) if not os.path.exists(f)]
    if missing:
        print(f"{' and '.join(missing)} missing: skipped")
        return SKIPPED
    return run_test(lambda: check(args.program, args.keyplay, args.window_tables,
                                  getattr(args, last), args.wm), needed, args.wm)


def main():
    return window_manager_test(check, "screenshot")


if __name__ == "__main__":
    sys.exit(main())
