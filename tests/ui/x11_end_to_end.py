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
import os
import subprocess
import sys
import tempfile
import time

from desktop_session import (ANSWER_DEADLINE, LOCALE, REFUSAL_WATCH, REFUSES, SCREEN,
                             STATE_ANSWERS, STATE_REQUESTS, Failure, Processes, Session, Tables,
                             centred, environment, on_the_desktop, wait_for, window_manager_test)

# How often the warning box is opened, each time centred anew: kwin placed it wrongly only
# in some openings.
WARNING_OPENINGS = 4


class LaunchFeedback:
    """The start-up notification messages sent to the root window (_NET_STARTUP_INFO), as a
    launcher's feedback hears them, on a connection of its own; a wait can block on it as on a
    Screen."""

    KINDS = ("_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO")

    def __init__(self, name):
        from Xlib import X, display
        self.X = X
        self.display = display.Display(name)
        self.display.screen().root.change_attributes(event_mask=X.PropertyChangeMask)
        self.kinds = {self.display.intern_atom(kind): kind for kind in self.KINDS}
        self.display.sync()
        self.heard = []
        self.partial = b""

    def drain(self):
        """Takes in the messages that have come: each comes in pieces of 20 bytes up to a NUL."""
        while self.display.pending_events():
            happened = self.display.next_event()
            if happened.type != self.X.ClientMessage or happened.client_type not in self.kinds:
                continue
            if self.kinds[happened.client_type] == "_NET_STARTUP_INFO_BEGIN":
                self.partial = b""
            self.partial += bytes(happened.data[1])
            if b"\0" in self.partial:
                self.heard.append(self.partial.split(b"\0", 1)[0].decode())
                self.partial = b""

    def messages(self):
        """Every whole message heard so far."""
        self.drain()
        return list(self.heard)

    def close(self):
        self.display.close()


def played(tables, captions):
    """The state after each key, the start left out."""
    return tables.play(captions, LOCALE)[1:]


def caption(tables, control):
    return tables.keys[control]["caption"]


def watch_places(s, window, seconds):
    """Every place the window is seen at for `seconds`, looked at each time the X server tells
    of a change."""
    seen = set()
    deadline = time.monotonic() + seconds

    def over():
        seen.add(s.screen.geometry(window)[:2])
        return time.monotonic() >= deadline
    s.screen.wait("the watch's end", over, seconds + 1)
    return seen


def stays_put(s, window, aim, what):
    """A drag with the window manager's move modifier moves the window not even for a moment;
    a move by another program (what a window manager ignoring the hints would do) is undone
    once, and it stays undone."""
    timings = s.tables.timings
    home = s.screen.geometry(window)[:2]
    x, y = home[0] + aim[0], home[1] + aim[1]
    for modifier in s.drag_modifiers:
        s.xdotool("mousemove", str(x), str(y), "keydown", modifier, "mousedown", "1")
        seen = []
        for step in range(1, 6):
            s.xdotool("mousemove", str(x + 12 * step), str(y + 9 * step), "sleep", "0.05")
            seen.append(s.screen.geometry(window)[:2])
        s.xdotool("mouseup", "1", "keyup", modifier)
        # A move at the release would stay for the program's settling time before it went
        # back: seen as it comes.
        seen += sorted(watch_places(s, window, 2 * timings["moveSettle"]))
        if any(place != home for place in seen):
            raise Failure(f"{modifier}+drag moved {what} from {home} through {seen}")

    # The window manager carries the move out in its own time: the window is back once it
    # has been seen away and home again, or stays home for as long as the move would have
    # taken it away.
    trail = []
    quiet_until = time.monotonic() + timings["moveSettle"] + timings["moveInsist"]

    def back():
        trail.append(s.screen.geometry(window)[:2])
        if any(place != home for place in trail):
            return trail[-1] == home
        return time.monotonic() >= quiet_until
    s.xdotool("windowmove", str(window.id), str(home[0] + 60), str(home[1] + 45))
    try:
        s.screen.wait(f"{what} back at {home} after another program moved it", back, 5)
    except Failure:
        raise Failure(f"{what} not back at {home} after another program moved it: "
                      f"{sorted(set(trail))}")
    # Moved away again within the insisting time, it would stay away; later, it would be
    # seen away until it had settled and gone back.
    seen = watch_places(s, window, timings["moveInsist"] + timings["moveSettle"])
    if seen != {home}:
        raise Failure(f"{what} went on moving after it came back: {sorted(seen)}")


def comes_back(s, window, what):
    """A request to minimise, maximise or fill the screen with `window` is answered as
    STATE_ANSWERS says. After an act the main window and the open modal window are on screen
    again, each with its own frame where it was, and the focus where it was; and so they stay.
    After a refusal nothing changes."""
    screen = s.screen
    shown = screen.mapped_windows(s.process.pid)
    frames = {w.id: screen.frame(w) for w in shown}
    focused = s.focused_button()
    active = screen.active_window()

    def in_place():
        return all(screen.shown_as_normal(w) and screen.frame(w) == frames[w.id] for w in shown)

    def as_before():
        return (in_place() and (not s.managed or screen.active_window() == active)
                and s.focused_button() == focused)

    def seen():
        return {hex(w.id): (screen.shown_as_normal(w), screen.frame(w)) for w in shown}

    if not s.managed:
        return  # nobody to ask
    answers = dict(zip(STATE_REQUESTS, STATE_ANSWERS[s.window_manager][what]))
    for request, answer in answers.items():
        screen.request_state(window, request)
        if answer == REFUSES:
            try:
                screen.wait(f"{s.window_manager} to act on a {request} request to {what}",
                            lambda: screen.answered(window), REFUSAL_WATCH)
            except Failure:
                continue
            raise Failure(f"{s.window_manager} acted on a {request} request to {what}, which it "
                          f"refuses in the table")
        try:
            screen.wait(f"{s.window_manager} to act on a {request} request to {what}",
                        lambda: screen.answered(window), ANSWER_DEADLINE)
        except Failure:
            raise Failure(f"{s.window_manager} did not act on a {request} request to {what} "
                          f"within {ANSWER_DEADLINE:g} s, which it acts on in the table")
        try:
            s.wait(f"{what} back after a {request} request", as_before, ANSWER_DEADLINE)
        except Failure:
            wanted = {hex(w): frame for w, frame in frames.items()}
            raise Failure(f"after a {request} request to {what}: windows (shown, frame) "
                          f"{seen()}, want {wanted}; active {screen.active_window()}, want "
                          f"{active}; focused button {s.focused_button()}, want {focused}")
        # Sent away again within the insisting time, the window would stay away; later, it
        # would be seen away until it came back.
        deadline = time.monotonic() + 2 * s.tables.timings["stateInsist"]
        away = []

        def watched():
            if not in_place():
                away.append(seen())
            return time.monotonic() >= deadline
        screen.wait("the watch's end", watched, ANSWER_DEADLINE)
        if away or not as_before():
            raise Failure(f"{what} went away again after a {request} request: "
                          f"{away[:1] or seen()}")


def check_main_window(s, screenshot):
    screen, tables = s.screen, s.tables
    x, y, width, height = screen.geometry(s.main)
    if (width - 2 * tables.border, height - 2 * tables.border) != tables.client:
        raise Failure(f"window {width}x{height}: client area is not {tables.client}")
    frame = s.placed(s.main, lambda frame: centred(frame, screen.work_area()))
    if not centred(frame, screen.work_area()):
        raise Failure(f"window at {frame} is not centred on the work area "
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
    first = tables.focus_order[0]
    s.wait_focus(s.main, "the main window at start", control_name=first)
    typed = [caption(tables, tables.after_tab(first))]
    s.keys("Tab", "space")
    s.wait_readout(played(tables, typed)[-1]["readout"], "after Tab and Space")
    # No key but those that press the focused button means anything.
    s.keys("c", "Escape", "KP_5", "plus")
    s.wait_readout(played(tables, typed)[-1]["readout"], "after keys that press nothing")

    stays_put(s, s.main, (tables.border + 20, tables.border + 15), "the main window")
    comes_back(s, s.main, "the main window")

    announced = []
    def on_name_change(event):
        if event.source is not None and event.source.get_description() == tables.readout_tooltip:
            announced.append(event.source.get_name())
    listener = s.Atspi.EventListener.new(on_name_change)
    listener.register("object:property-change:accessible-name")
    clicked = ["Number5", "Operator1", "Number3", "Operator4"]
    captions = [caption(tables, name) for name in clicked]
    states = played(tables, typed + captions)[len(typed) - 1:]
    for name, state in zip(clicked, states[1:]):
        s.click_key(name)
        s.wait_readout(state["readout"], f"after a click on {name}")
    # The label announces each new text, and only a new one.
    shown = [state["readout"] for state in states]
    wanted = [text for before, text in zip(shown, shown[1:]) if text != before]
    s.wait("the last announcement", lambda: announced and announced[-1] == shown[-1])
    if announced != wanted:
        raise Failure(f"the readout announced {announced}, want {wanted}")
    listener.deregister("object:property-change:accessible-name")
    subprocess.run(["import", "-window", str(s.main.id), screenshot], env=s.env, check=False)
    return typed + captions


def check_warning_box(s, typed, screenshot):
    tables, screen = s.tables, s.screen
    division = ["Number5", "Operator0", "Number0", "Operator4"]
    captions = [caption(tables, name) for name in division]
    for opening in range(1, WARNING_OPENINGS + 1):
        for name in division[:-1]:
            s.click_key(name)
        known = {w.id for w in screen.mapped_windows(s.process.pid)}
        s.click_key(division[-1])
        box = s.only_new_window(known)
        typed = typed + captions
        warning = played(tables, typed)[-1]["warning"]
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
        main_frame = screen.frame(s.main)
        box_frame = s.placed(box, lambda frame: centred(frame, main_frame))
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
            comes_back(s, box, "the warning box")

        s.keys("Return")
        s.wait_unmapped(box, "the warning box")
        s.wait_focus(s.main, "the main window after the warning", control_name=division[-1])
    typed = typed + [caption(tables, tables.after_tab(division[-1]))]
    s.keys("Tab", "space")
    s.wait_readout(played(tables, typed)[-1]["readout"], "after the warning box, Tab and Space")
    return typed


def check_about_window(s, typed):
    tables, screen = s.tables, s.screen
    readout = played(tables, typed)[-1]["readout"]

    known = {w.id for w in screen.mapped_windows(s.process.pid)}
    s.click_key("Info")
    about = s.only_new_window(known)
    frame = s.placed(about, lambda frame: centred(frame, screen.work_area()))
    if not centred(frame, screen.work_area()):
        raise Failure(f"the About window at {frame} is not centred on the work "
                      f"area {screen.work_area()}")
    if "_NET_WM_STATE_SKIP_TASKBAR" in screen.atom_names(about, "_NET_WM_STATE"):
        raise Failure("the About window is kept out of the taskbar")
    if s.managed and about.id not in screen.clients():
        raise Failure("the About window is not in the window manager's client list")
    s.wait_focus(about, "the About window", name="OK")
    stays_put(s, about, (tables.border + 40, tables.border + 30), "the About window")
    s.wait_focus(about, "the About window after the drag", name="OK")
    comes_back(s, about, "the About window")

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

    quit_key = tables.after_tab("Info")
    if quit_key != tables.control("Quit"):
        raise Failure(f"Tab from Info reaches {quit_key!r}, not the quit button")
    s.keys("Tab", "space")
    s.ends_with(0, "Tab and Space on the quit button")


def check(program, keyplay, window_tables, screenshot, window_manager):
    tables = Tables(keyplay, window_tables)
    with tempfile.TemporaryDirectory() as home, Processes() as processes:
        env = environment(LC_ALL=LOCALE, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home,
                          XDG_CACHE_HOME=home, XDG_DATA_HOME=home)
        processes.start_xvfb(env, SCREEN)
        screen, Atspi, GLib = on_the_desktop(processes, env, window_manager)
        session = Session(processes, program, tables, screen, env, window_manager, Atspi, GLib)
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
        session = Session(processes, program, tables, screen, env, window_manager, Atspi, GLib,
                          launch)
        named = screen.text(session.main, "_NET_STARTUP_ID")
        if named != launch:
            raise Failure(f"the window names the launch {named!r}, want {launch!r}")
        ended = f"remove: ID={launch}"
        wait_for("the launch's end", lambda: ended in feedback.messages(), screen=feedback)
        if feedback.messages() != [ended]:
            raise Failure(f"start-up messages {feedback.messages()!r}, want only {ended!r}")
        feedback.close()
        session.wait_focus(session.main, "the main window started by a launcher",
                           control_name=tables.focus_order[0])
        screen.request_close(session.main, session.managed)
        session.ends_with(0, "a close request to the main window")


def main():
    return window_manager_test(check, "screenshot")


if __name__ == "__main__":
    sys.exit(main())
