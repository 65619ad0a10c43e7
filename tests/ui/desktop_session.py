"""What the desktop tests of the real program share, and the only module their scripts import
from: a private X server, the session bus's view of the test's folders, the accessibility bus
and its tree, the program's own tables, the X server as a window manager and the tests see it
(the program's windows, a click proven delivered), starting a window manager, one run of the
program as a person's hands and a screen reader meet it, waiting with a deadline, processes
that end with the test, and the exit statuses CTest reads (77 for skipped)."""
import argparse
import ctypes
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

SKIPPED = 77

# What only lets a set-up settle (an X server, a window manager, the program's first window,
# the accessibility bus) is given this long: on a small, busy machine a compositing window
# manager alone can take seconds. What a test asserts keeps its own, tighter deadline.
SETTLE = 60.0
# A window just mapped is in its place this soon after the window manager has made it active.
PLACING = 2.0
# A wait blocks on the X connection and on GLib's main context where it is given them; a
# change that neither tells of (a process, a file, a tree read over D-Bus) is looked at again
# after this long at the latest.
RECHECK = 0.1

# What the session bus hands the services it starts (the accessibility bus, a window
# manager's settings daemon) when the test has them: without XDG_RUNTIME_DIR the
# accessibility bus launcher puts its socket in ~/.cache/at-spi/bus, one path for every test
# running at once, and they take it from each other.
BUS_ENVIRONMENT = ("DISPLAY", "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                   "XDG_DATA_HOME")


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=10.0, *, screen=None, glib=None):
    """The first true value `probe` returns before the deadline. It is asked again whenever
    the X connection of `screen` brings an event or GLib's main context has dispatched
    something (`glib`: the GLib module, whose default context is pumped), else after RECHECK."""
    deadline = time.monotonic() + timeout
    while True:
        if glib is not None:
            pump(glib)
        if screen is not None:
            screen.drain()
        value = probe()
        if value:
            return value
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        if screen is not None and screen.display.pending_events():
            continue  # read in with a reply meanwhile
        _block(min(left, RECHECK), screen, glib)


def wait_still(what, look, quiet, timeout=SETTLE, *, screen=None, glib=None):
    """What `look` returns once it has stayed the same for `quiet` seconds, looked at as
    wait_for looks; a Failure where it is still changing at the deadline."""
    seen = [look(), time.monotonic()]

    def still():
        now = look()
        if now != seen[0]:
            seen[:] = [now, time.monotonic()]
        return time.monotonic() - seen[1] >= quiet
    try:
        wait_for(what, still, timeout, screen=screen, glib=glib)
    except Failure:
        raise Failure(f"{what} still changing after {timeout:g} s, last to {seen[0]}")
    return seen[0]


def _block(seconds, screen, glib):
    """Until an event comes on the X connection, GLib has something to dispatch, or `seconds`."""
    fd = screen.display.fileno() if screen is not None else None
    if glib is None:
        select.select([fd] if fd is not None else [], [], [], seconds)
        return
    context = glib.MainContext.default()
    woken = []
    sources = [glib.timeout_add(max(1, int(seconds * 1000)), lambda: woken.append(1) and False)]
    if fd is not None:
        sources.append(glib.unix_fd_add_full(glib.PRIORITY_DEFAULT, fd, glib.IOCondition.IN,
                                             lambda *_: woken.append(1) and False))
    context.iteration(True)
    for source in sources:
        found = context.find_source_by_id(source)
        if found is not None and not found.is_destroyed():
            found.destroy()


def pump(glib):
    """Dispatches what GLib's main context holds: AT-SPI's events among it."""
    context = glib.MainContext.default()
    while context.pending():
        context.iteration(False)


def environment(*, without=(), **values):
    """This process's environment without Qt's variables and those named in `without` (names,
    or prefixes ending in "_"), with `values` set: the German locale unless told otherwise."""
    def dropped(name):
        return name.startswith("QT_") or any(
            name.startswith(w) if w.endswith("_") else name == w for w in without)
    env = {k: v for k, v in os.environ.items() if not dropped(k)}
    env["LC_ALL"] = "de_DE.UTF-8"
    env.update(values)
    return env


def program_json(*cmd, env=None):
    """The JSON a program prints: how the tests read the program's own tables."""
    return json.loads(subprocess.run(cmd, env=env, capture_output=True, check=True).stdout)


def readout_tooltip(window_tables):
    """The readout is the label with the tooltip that the layout table gives it."""
    tooltip = program_json(window_tables).get("readoutToolTip")
    if not tooltip:
        raise Failure(f"no readout tooltip from {window_tables}")
    return tooltip


def pixels(place):
    """A place of the keypad table in pixels: left, top, width, height."""
    rect = place["pixels"]
    return rect["left"], rect["top"], rect["width"], rect["height"]


class Tables:
    """The tables the program is built from, as the tests read them: the keypad table and the
    engine's answers from the key player (which shares the program's engine and table), the
    accessible names, texts, colours, border width and timings from the window-tables tool."""

    def __init__(self, keyplay, window_tables):
        keypad = program_json(keyplay, "--keypad")
        layout = program_json(window_tables)
        self.keyplay = keyplay
        self.client = pixels(keypad["client"])[2:]
        self.keys = {key["controlName"]: key for key in keypad["keys"]}
        self.by_caption = {key["caption"]: key for key in keypad["keys"]}
        self.focus_order = [key["controlName"]
                            for key in sorted(keypad["keys"], key=lambda key: key["focus"])]
        if sorted(key["focus"] for key in keypad["keys"]) != list(range(len(self.keys))):
            raise Failure(f"the focus places from {keyplay} --keypad are not 0 to "
                          f"{len(self.keys) - 1}")
        self.names = layout["accessibleNames"]
        self.about_texts = layout["aboutTexts"]
        self.readout_tooltip = layout["readoutToolTip"]
        self.refused = layout["refusedKeyAnnouncement"]
        self.focus_frame = layout["focusFrame"]
        self.border = layout["borderPixels"]
        # In seconds: how long the windows bear with a window manager against their hints.
        self.timings = {name.removesuffix("Milliseconds"): ms / 1000
                        for name, ms in layout["timings"].items()}

    def control(self, group):
        """The control name of the one key of `group` ("Info", "Quit")."""
        found = [name for name, key in self.keys.items() if key["group"] == group]
        if len(found) != 1:
            raise Failure(f"{len(found)} keys of the group {group}, want one")
        return found[0]

    def in_window(self, control):
        """The key `control`'s place in its window, border included."""
        left, top, width, height = pixels(self.keys[control])
        return self.border + left, self.border + top, width, height

    def play(self, captions, locale):
        """What the key player prints for the keys `captions` under `locale`: the start, then
        the state after each key."""
        done = subprocess.run([self.keyplay, *(captions or ["C"])],
                              env={**os.environ, "LC_ALL": locale}, capture_output=True,
                              text=True, check=True)
        states = [json.loads(line) for line in done.stdout.splitlines()]
        return states if captions else states[:1]

    def after_tab(self, control):
        """The key that Tab moves the focus to from the key `control`."""
        place = self.focus_order.index(control)
        return self.focus_order[(place + 1) % len(self.focus_order)]


class Engine(Tables):
    """The tables as the desktop tests first read them, by caption and in the German locale."""

    locale = "de_DE.UTF-8"

    def __init__(self, keyplay, window_tables):
        super().__init__(keyplay, window_tables)
        self.by_focus = [self.keys[name] for name in self.focus_order]

    def play(self, captions, locale=None):
        """The state after each key, the start left out."""
        return Tables.play(self, captions, locale or self.locale)[1:]

    def after_tab(self, caption):
        """The caption of the key that Tab moves the focus to from the key `caption`."""
        control = Tables.after_tab(self, self.by_caption[caption]["controlName"])
        return self.keys[control]["caption"]


def unused_display():
    """A display number no X server here listens on."""
    for number in range(5471, 7000):
        if not Path(f"/tmp/.X11-unix/X{number}").exists() and not Path(f"/tmp/.X{number}-lock").exists():
            return f":{number}"
    raise Failure("no unused display number")


def _dies_with_the_test():
    """Every process the test starts ends with it, even when the test is killed; the kernel
    takes the thread that started it for its parent, so processes are started from the test's
    main thread."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Processes:
    """The processes a test starts, each leading a process group of its own, ended with their
    helpers (speech-dispatcher's modules, a window manager's children) in reverse order."""

    def __init__(self):
        self.started = []
        self.servers = []

    def start(self, *cmd, env, quiet=False, **kwargs):
        if quiet:
            kwargs.update(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
        process = subprocess.Popen(cmd, env=env, process_group=0,
                                   preexec_fn=_dies_with_the_test, **kwargs)
        self.started.append(process)
        return process

    def start_xvfb(self, env, size=(1024, 768), extra=(), depth=24):
        """Xvfb on a display number it picks itself, named in env["DISPLAY"]."""
        read_end, write_end = os.pipe()
        try:
            xvfb = self.start("Xvfb", "-displayfd", str(write_end), "-screen", "0",
                              f"{size[0]}x{size[1]}x{depth}", "-nolisten", "tcp", *extra, env=env,
                              pass_fds=[write_end], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb gave no display number")
        env["DISPLAY"] = f":{number}"
        self.keep_alive(xvfb, f"the X server on {env['DISPLAY']}")
        return xvfb

    def keep_alive(self, process, what):
        """Names `process` among those the test needs running until it ends them."""
        self.servers.append((process, what))

    def servers_lost(self):
        """The X servers and window managers of this test that ended before the test ended
        them: what a failure meanwhile owes to them, not to the program."""
        return [f"{what} ended with status {process.returncode}"
                for process, what in self.servers if process.poll() is not None]

    @staticmethod
    def end(process):
        """SIGTERM to the process's group, SIGKILL after 5 s; then whatever of the group is
        left. The group is signalled only while its leader is unreaped, so its number cannot
        have gone to another process."""
        if process.returncode is not None:
            return
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 5
        while not _has_ended(process.pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()

    def close(self):
        for process in reversed(self.started):
            self.end(process)
        self.started.clear()
        self.servers.clear()

    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        if isinstance(error, Failure):
            lost = self.servers_lost()
            if lost:
                error.args = (f"{error} ({'; '.join(lost)})",)
        self.close()


# The x86-64 system calls a thread is most often found blocked in.
SYSTEM_CALLS = {"0": "read", "7": "poll", "23": "select", "35": "nanosleep", "61": "wait4",
                "202": "futex", "232": "epoll_wait", "270": "pselect6", "271": "ppoll"}


def threads_waiting(pid):
    """The system call each thread of the process is in, as the kernel says: where a program
    that hangs hangs."""
    found = []
    for task in sorted(Path(f"/proc/{pid}/task").glob("*")):
        try:
            name = (task / "comm").read_text().strip()
            call = (task / "syscall").read_text().split()[0]
        except (OSError, IndexError):
            continue
        found.append(f"{name} in {SYSTEM_CALLS.get(call, call)}")
    return ", ".join(found) or "nothing (it has ended)"


def _has_ended(pid):
    """Whether the child has ended, leaving it to be reaped."""
    try:
        return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
    except ChildProcessError:
        return True


def share_with_the_bus(env, names=BUS_ENVIRONMENT):
    """Services the session bus starts get this test's display and folders, not the ones of
    whoever ran the bus: their sockets and files stay apart from those of tests beside it."""
    if "XDG_RUNTIME_DIR" not in env:
        raise Failure("the test has no runtime folder of its own to give the bus")
    pairs = ",".join(f"{name},{env[name]}" for name in names if name in env)
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.UpdateActivationEnvironment",
                    f"dict:string:string:{pairs}"], env=env, capture_output=True, check=True)


def enable_accessibility(env, timeout=SETTLE):
    """Switches the accessibility bus on the way a screen reader does; D-Bus starts it, with
    what share_with_the_bus() gave it."""
    def enable():
        done = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
             "string:ScreenReaderEnabled", "variant:boolean:true"],
            env=env, capture_output=True)
        return done.returncode == 0

    wait_for("the accessibility bus", enable, timeout)


def accessibility(display):
    """AT-SPI and GLib, as a screen reader on `display` uses them."""
    os.environ["DISPLAY"] = display
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    Atspi.set_timeout(3000, 10000)  # a hung program fails the test, not the machine
    return Atspi, GLib


def accessible_tree(Atspi, root):
    """`root` and everything inside it, read afresh."""
    Atspi.Accessible.clear_cache(root)
    yield root
    for i in range(root.get_child_count()):
        child = root.get_child_at_index(i)
        if child is not None:
            yield from accessible_tree(Atspi, child)


def find_application(Atspi, GLib, pid):
    """The program with this process id, once the registry has told of it."""
    pump(GLib)
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def top_level(Atspi, accessible):
    """The window `accessible` is in."""
    node = accessible
    while True:
        parent = node.get_parent()
        if parent is None or parent.get_role() == Atspi.Role.APPLICATION:
            return node
        node = parent


def centred(inner, outer):
    """Whether `inner` is centred on `outer`, to the pixel that odd sizes leave."""
    x, y, width, height = inner
    ox, oy, owidth, oheight = outer
    return abs(2 * x + width - 2 * ox - owidth) <= 1 and abs(2 * y + height - 2 * oy - oheight) <= 1


def run(*cmd, env):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, check=True).stdout


# What a pager or a window menu asks of the window manager beyond moving and closing: the
# window's _NET_WM_STATE states for each request, minimising through WM_CHANGE_STATE.
STATE_REQUESTS = {
    "minimise": (),
    "maximise": ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"),
    "full screen": ("_NET_WM_STATE_FULLSCREEN",),
}
NORMAL_STATE, ICONIC_STATE = 1, 3

# The X server's screen and the locale of the tests that need no other.
SCREEN = (1024, 768)
LOCALE = "de_DE.UTF-8"

# What each window manager does with a request to minimise, maximise or fill the screen with
# each window, as runs of the end-to-end test have seen it: it "acts" (and the window comes back), or it
# "refuses" and the window stays as it was. Any other answer fails.
ACTS, REFUSES = "acts", "refuses"
WINDOWS = ("the main window", "the warning box", "the About window")
STATE_ANSWERS = {  # minimise, maximise, full screen
    "openbox": dict.fromkeys(WINDOWS, (ACTS, ACTS, ACTS)),
    "xfwm4": {"the main window": (ACTS, REFUSES, ACTS),
              "the warning box": (ACTS, REFUSES, REFUSES),
              "the About window": (ACTS, REFUSES, ACTS)},
    "icewm": dict.fromkeys(WINDOWS, (REFUSES, REFUSES, ACTS)),
    "mutter": dict.fromkeys(WINDOWS, (REFUSES, REFUSES, REFUSES)),
    "metacity": dict.fromkeys(WINDOWS, (ACTS, REFUSES, REFUSES)),
    "kwin": dict.fromkeys(WINDOWS, (ACTS, REFUSES, ACTS)),
}
# A window manager that acts has changed the window's state within milliseconds in every run;
# one that refuses is watched this long for an act all the same (one that came later still
# would go unseen, but never fail the test wrongly).
REFUSAL_WATCH = 1.0
# How long an act, or the window's coming back from it, may take on a busy machine.
ANSWER_DEADLINE = 10.0


class Screen:
    """The X server as the window manager and the tests see it: windows, properties, requests,
    and the events that tell a wait to look again."""

    def __init__(self, name):
        from Xlib import X, display
        self.X = X
        self.display = display.Display(name)
        self.root = self.display.screen().root
        self.mask = X.StructureNotifyMask | X.PropertyChangeMask | X.FocusChangeMask
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask)
        self.events = []  # what came since it was last cleared: (window id, type, atom)
        self.display.sync()

    def drain(self):
        """Takes in the events that have come."""
        while self.display.pending_events():
            happened = self.display.next_event()
            window = getattr(happened, "window", None)
            self.events.append((getattr(window, "id", None), happened.type,
                                getattr(happened, "atom", None)))
        del self.events[:-10000]

    def wait(self, what, probe, timeout=10.0, glib=None):
        return wait_for(what, probe, timeout, screen=self, glib=glib)

    def watch(self, window):
        """Has the X server tell this test of `window`'s moves, properties and focus. Asked
        each time: the server gives a new program's windows the ids of one that has ended."""
        try:
            window.change_attributes(event_mask=self.mask)
        except self.XError:
            pass

    @property
    def XError(self):
        from Xlib.error import XError
        return XError

    def atom(self, name):
        return self.display.intern_atom(name)

    def property(self, window, name):
        try:
            found = window.get_full_property(self.atom(name), self.X.AnyPropertyType)
        except self.XError:
            return None
        return None if found is None else list(found.value)

    def atom_names(self, window, name):
        return {self.display.get_atom_name(a) for a in self.property(window, name) or []}

    def server_time(self):
        """The X server's time now, as a launcher takes it from the click that starts a program."""
        from Xlib import Xatom
        X = self.X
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

    def wait_window_manager_maps(self, name, running):
        """Until the window manager has mapped a window of the test's own, which is destroyed
        again: only then is it past its start-up. openbox names its check window before it
        reads its configuration and theme (seconds on a busy machine), and a map request that
        comes meanwhile is read into its queue but not acted on until some later event wakes
        it; a program started at once would wait for ever for its window. So each look also
        changes a property of the root window, which every window manager listens to, and the
        request goes through as soon as the window manager looks at its queue at all."""
        from Xlib import Xatom
        from Xlib.protocol import request
        X = self.X
        probe = self.root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
        # Mapped without taking the focus from anything.
        probe.change_property(self.atom("_NET_WM_USER_TIME"), Xatom.CARDINAL, 32, [0])
        probe.map()
        nudge = self.atom("_QUORVANE_TEST_NUDGE")
        nudged = []

        def mapped():
            running()
            if probe.get_attributes().map_state == X.IsViewable:
                return True
            # At most once a RECHECK: the nudge's own event wakes this wait too.
            now = time.monotonic()
            if not nudged or now - nudged[-1] >= RECHECK:
                self.root.change_property(nudge, Xatom.CARDINAL, 32, [len(nudged)])
                self.display.flush()
                nudged.append(now)
            return False
        try:
            self.wait(f"{name} to map a window", mapped, SETTLE)
        finally:
            # Destroyed without giving its id back for the test's next window: a busy window
            # manager may hear of that window before it has heard that the probe is gone.
            request.DestroyWindow(display=self.display.display, window=probe.id)
            self.root.delete_property(nudge)
            self.display.sync()

    def mapped_windows(self, pid):
        """The program's windows on screen: those with its process id that are viewable, in a
        window manager's frames or not."""
        return [window for window, viewable in self._windows_of(pid) if viewable]

    def _windows_of(self, pid):
        """Each window with the process id `pid`, in a window manager's frames or not, and
        whether it is viewable; what is inside a viewable one is not looked at."""
        X = self.X
        found = []

        def walk(window, depth):
            try:
                children = window.query_tree().children
            except self.XError:
                return
            for child in children:
                try:
                    ours = self.property(child, "_NET_WM_PID") == [pid]
                    viewable = child.get_attributes().map_state == X.IsViewable
                except self.XError:
                    continue
                if ours:
                    self.watch(child)
                    found.append((child, viewable))
                if not (ours and viewable) and depth < 3:
                    walk(child, depth + 1)

        walk(self.root, 0)
        return found

    def windows_told(self, pid):
        """The windows of `pid` as a failure names them: id, place and whether viewable."""
        told = []
        for window, viewable in self._windows_of(pid):
            try:
                place = self.geometry(window)
            except self.XError:
                place = "gone"
            told.append(f"{hex(window.id)} at {place}{'' if viewable else ', not viewable'}")
        return ", ".join(told) or "none"

    def wait_on_program(self, process, what, probe, timeout=SETTLE, glib=None):
        """A set-up wait on what the running `process` is to do; should it not come, the
        failure says where the program is: its windows and what its threads wait in."""
        try:
            return self.wait(what, probe, timeout, glib)
        except Failure as e:
            raise Failure(f"{e}; the program's windows: {self.windows_told(process.pid)}; its "
                          f"threads wait in {threads_waiting(process.pid)}") from None

    def program_window(self, process, known=(), what="a window"):
        """The one window `process` maps next beside the `known` ones (their ids), once it has
        drawn its first frame: the program asks for the input focus (or to be the active window)
        right behind it, and a second window would have been mapped before."""
        def new():
            if process.poll() is not None:
                raise Failure(f"the program ended with status {process.returncode} before it "
                              f"showed {what}")
            return [w for w in self.mapped_windows(process.pid) if w.id not in known]
        windows = self.wait_on_program(process, what, new)
        if len(windows) != 1:
            raise Failure(f"{len(windows)} windows mapped, want one")
        return windows[0]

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
            # A window manager that publishes no frame (i3, and kwin round a window it does not
            # decorate): the window it put this one in.
            parent = window.query_tree().parent
            if parent.id != self.root.id:
                return self.geometry(parent)
        left, right, top, bottom = sides or [0, 0, 0, 0]
        return x - left, y - top, width + left + right, height + top + bottom

    def framed(self, window):
        """Whether the frame the window manager put `window` in lies round it. kwin maps a new
        window in a frame of 1x1 in the screen's corner and moves the input focus into it
        before it gives the frame the window's size and place."""
        x, y, width, height = self.geometry(window)
        fx, fy, fwidth, fheight = self.frame(window)
        return fx <= x and fy <= y and x + width <= fx + fwidth and y + height <= fy + fheight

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
        except self.XError:  # the focused window went away meanwhile
            pass
        return False

    def clients(self):
        return self.property(self.root, "_NET_CLIENT_LIST") or []

    def _pointer_free(self):
        X = self.X
        grabbed = self.root.grab_pointer(False, 0, X.GrabModeAsync, X.GrabModeAsync, X.NONE,
                                         X.NONE, X.CurrentTime)
        if grabbed != X.GrabSuccess:
            return False
        self.display.ungrab_pointer(X.CurrentTime)
        self.display.sync()
        return True

    def click(self, x, y, timeout=10.0):
        """A click at `x`, `y` through XTEST, as xdotool makes it, waited for until the X server
        has handed the press and the release to the program. A window manager that focuses on
        a click (openbox) holds the pointer's buttons until it has seen each press, but not the
        pointer's moves nor the keyboard: a pointer moved on at once would carry the click away
        with it, and a key pressed meanwhile would overtake it. While the click is held, or the
        program's button is still down, no other client can grab the pointer; once the test's
        own grab succeeds (and is let go at once), the program has the click ahead of anything
        the test sends next."""
        from Xlib.ext import xtest
        X = self.X
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()
        self.wait(f"the click at {x},{y} handed to the program", self._pointer_free, timeout)

    def request_state(self, window, request):
        """Sends a request to minimise, maximise or fill the screen with `window`, as a pager,
        a window list or `xdotool windowminimize` sends it to the window manager; the events
        from then on are the window manager's answer (see answered)."""
        from Xlib.protocol import event
        X = self.X
        self.watch(window)
        self.display.sync()
        self.drain()
        self.events.clear()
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

    def answered(self, window):
        """Whether the window manager has acted on the last request_state() to `window`: it
        changes the window's WM_STATE or _NET_WM_STATE as it minimises, maximises or fills the
        screen with it (and the program's own taking back changes them again)."""
        watched = {self.atom("WM_STATE"), self.atom("_NET_WM_STATE")}
        return any(w == window.id and kind == self.X.PropertyNotify and atom in watched
                   for w, kind, atom in self.events)

    def shown_as_normal(self, window):
        """Whether `window` is on screen, neither minimised, maximised nor filling the screen."""
        try:
            viewable = window.get_attributes().map_state == self.X.IsViewable
        except self.XError:
            return False
        wm_state = self.property(window, "WM_STATE")
        away = self.atom_names(window, "_NET_WM_STATE") & {
            "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
            "_NET_WM_STATE_FULLSCREEN"}
        return viewable and (not wm_state or wm_state[0] == NORMAL_STATE) and not away

    def request_close(self, window, managed):
        """A close request as a pager or the window manager's close button makes it: through
        the window manager when there is one, else the protocol message it would send."""
        from Xlib.protocol import event
        X = self.X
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


def with_window_manager(processes, env, window_manager):
    """The X server of env["DISPLAY"] as the tests see it, once `window_manager` (a name in
    WINDOW_MANAGERS) manages it. Under a session bus, the services the bus starts (the
    accessibility bus, kwin's kglobalaccel) are given this display first, as a desktop session
    gives them its own: without one they fail to start and are started again and again."""
    screen = Screen(env["DISPLAY"])
    command = WINDOW_MANAGERS[window_manager][0]
    if "DBUS_SESSION_BUS_ADDRESS" in env:
        share_with_the_bus(env)
    if command:
        manager = processes.start(*command, env=env, quiet=True)
        processes.keep_alive(manager, window_manager)

        def running():
            if manager.poll() is not None:
                raise Failure(f"{window_manager} ended with status {manager.returncode}")
            return True
        screen.wait(f"{window_manager} to name its check window",
                    lambda: running() and screen.window_manager_runs(), SETTLE)
        screen.wait_window_manager_maps(window_manager, running)
    return screen


def on_the_desktop(processes, env, window_manager):
    """The X server of env["DISPLAY"] with `window_manager` on it and the accessibility bus
    on: the X server as the tests see it, AT-SPI and GLib."""
    screen = with_window_manager(processes, env, window_manager)
    enable_accessibility(env)
    Atspi, GLib = accessibility(env["DISPLAY"])
    return screen, Atspi, GLib


class Session:
    """One run of the program on the X server, with the person's hands and, where `Atspi` is
    given, a screen reader. On a desktop of a whole-numbered `scale` the keys are that much
    larger on the screen than the keypad table's pixels."""

    def __init__(self, processes, program, tables, screen, env, window_manager, Atspi, GLib,
                 launch=None, scale=1):
        self.processes = processes
        self.tables = self.engine = tables
        self.screen = screen
        self.env = env if launch is None else {**env, "DESKTOP_STARTUP_ID": launch}
        command, self.drag_modifiers = WINDOW_MANAGERS[window_manager]
        self.window_manager = window_manager
        self.managed = command is not None
        self.Atspi = Atspi
        self.GLib = GLib
        self.scale = scale
        if Atspi is not None:
            # Heard, so that a wait on what a screen reader sees wakes as the program tells of it.
            self.listener = Atspi.EventListener.new(lambda event: None)
            for kind in ("object:property-change:accessible-name", "object:state-changed:focused"):
                self.listener.register(kind)
        self.process = processes.start(program, env=self.env)
        self.main = self.only_new_window(set())

    def wait(self, what, probe, timeout=10.0):
        return wait_for(what, probe, timeout, screen=self.screen, glib=self.GLib)

    def pump(self):
        pump(self.GLib)

    def only_new_window(self, known):
        """The one window the program maps next, beside the `known` ones, once it is in the
        window manager's frame: its place and the keys' places on the screen are read from
        then on. A second window, if any, has shown itself by the time its first frame is
        drawn."""
        window = self.screen.program_window(self.process, known)
        self.screen.wait_on_program(self.process, "the first frame of the new window",
                                    lambda: self.drawn(window), glib=self.GLib)
        self.screen.wait_on_program(self.process, "the new window in its frame",
                                    lambda: self.screen.framed(window), glib=self.GLib)
        windows = [w for w in self.screen.mapped_windows(self.process.pid) if w.id not in known]
        if len(windows) != 1:
            raise Failure(f"{len(windows)} windows mapped, want one")
        return window

    def placed(self, window, fits):
        """`window`'s frame once `fits` says it is in its place, else the last frame seen after
        PLACING: a window manager may still be placing a window it has just mapped."""
        frame = []

        def in_place():
            frame[:] = [self.screen.frame(window)]
            return fits(frame[0])
        try:
            self.wait("the window in its place", in_place, PLACING)
        except Failure:
            pass
        return frame[0]

    def drawn(self, window):
        """Whether `window` has drawn its first frame: right behind it the program makes it the
        active window, or gives it the input focus where no window manager runs."""
        if self.managed and self.screen.active_window() == window.id:
            return True
        return self.screen.focus_in(window)

    def wait_unmapped(self, window, what):
        self.wait(f"{what} to close", lambda: window.id not in
                  {w.id for w in self.screen.mapped_windows(self.process.pid)})

    def xdotool(self, *args):
        run("xdotool", *args, env=self.env)

    def keys(self, *names):
        self.xdotool("key", "--delay", "60", *names)

    def click_key(self, control_name):
        left, top, width, height = self.key_on_screen(control_name)
        self.screen.click(left + width // 2, top + height // 2)

    # The screen reader's view.

    def application(self):
        return self.screen.wait_on_program(
            self.process, "the program on the accessibility bus",
            lambda: find_application(self.Atspi, self.GLib, self.process.pid), glib=self.GLib)

    def tree(self, root=None):
        return accessible_tree(self.Atspi, root or self.application())

    def readout(self):
        labels = [a for a in self.tree() if a.get_description() == self.tables.readout_tooltip]
        if len(labels) != 1:
            raise Failure(f"{len(labels)} readouts over AT-SPI, want one")
        return labels[0]

    def wait_readout(self, text, why):
        readout = self.readout()
        def reads():
            self.Atspi.Accessible.clear_cache(readout)
            return readout.get_name() == text
        try:
            self.wait(f"the readout {text!r} {why}", reads, timeout=5)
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
        left, top, width, height = self.tables.in_window(control_name)
        scale = self.scale
        return x + left * scale, y + top * scale, width * scale, height * scale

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
            active = not self.managed or self.screen.active_window() == window.id
            return active and self.screen.focus_in(window) and on_it(self.focused_button())
        try:
            self.wait(f"the focus on {name or control_name} in {what}", there, timeout=5)
        except Failure:
            raise Failure(f"{what}: active window {self.screen.active_window()}, want {window.id}; "
                          f"the keyboard focus in it: {self.screen.focus_in(window)}; the focused "
                          f"button {self.focused_button()}, want {name or control_name}")

    def ends_with(self, status, why):
        try:
            ended = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end after {why}")
        if ended != status:
            raise Failure(f"the program ended with status {ended} after {why}, want {status}")


def run_test(check, needs=(), label=""):
    """CTest's view of `check()`: 77 when a tool in `needs` is missing, 1 with the reason on
    a failure, 0 on a pass."""
    missing = [tool for tool in needs if shutil.which(tool) is None]
    if missing:
        print(f"{' and '.join(missing)} missing: skipped")
        return SKIPPED
    suffix = f" ({label})" if label else ""
    try:
        check()
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"FAIL{suffix}: {e}", file=sys.stderr)
        return 1
    print(f"PASS{suffix}")
    return 0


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


# Two monitors on one X server, for the tests of where windows open and of monitors that change.

# The two sizes of monitor the tests put side by side.
SMALL, LARGE = (1280, 1024), (1920, 1080)


def monitors(left, right):
    """Each monitor's place, x, y, width and height, by its side."""
    return {"left": (0, 0, *left), "right": (left[0], 0, *right)}


def split_into_monitors(env, places, primary):
    """The screen as the two monitors. The primary one takes the server's one output, whose own
    monitor then goes, and the output is the primary one too: a window manager that makes its
    output primary (mutter does) leaves the primary monitor as it was, and Qt, which takes the
    monitor of the primary output where there is one, agrees with xrandr's list."""
    for side, (x, y, width, height) in sorted(places.items(), key=lambda p: p[0] != primary):
        name = ("*" if side == primary else "") + side
        run("xrandr", "--setmonitor", name, f"{width}/{width // 4}x{height}/{height // 4}+{x}+{y}",
            "screen" if side == primary else "none", env=env)
    run("xrandr", "--output", "screen", "--primary", env=env)


def check_monitors(env, places, primary):
    """The monitors as xrandr lists them, and its primary output on the primary one."""
    listed = run("xrandr", "--listmonitors", env=env)
    want = {f"{'*' if side == primary else ''}{side} {w}/{w // 4}x{h}/{h // 4}+{x}+{y}"
            for side, (x, y, w, h) in places.items()}
    got = {" ".join(line.split()[1:3]) for line in listed.splitlines()[1:]}
    if got != want:
        raise Failure(f"xrandr lists the monitors {sorted(got)}, want {sorted(want)}")
    if "screen connected primary" not in run("xrandr", env=env):
        raise Failure("the server's output is no longer the primary one")


def off_centre(inner, outer):
    """How far `inner`'s centre is from `outer`'s, in half pixels."""
    x, y, width, height = inner
    ox, oy, owidth, oheight = outer
    return abs(2 * x + width - 2 * ox - owidth), abs(2 * y + height - 2 * oy - oheight)


def check_each(cases, check_case, tables, shots, shot_name, program, window_manager):
    """Every case through `check_case`, each on a desktop of its own with its screenshot in
    `shots`; one failure names every case that failed."""
    failures = []
    for number, case in enumerate(cases, 1):
        try:
            check_case(program, tables, window_manager, case,
                       Path(shots, f"{shot_name}-{window_manager}-{number}.png"))
        except Failure as e:
            failures.append(f"{case[0]}: {e}")
    if failures:
        raise Failure("\n".join(failures))
