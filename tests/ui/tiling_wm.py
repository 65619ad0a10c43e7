#!/usr/bin/python3
"""The real program under the tiling window managers as their users have them: i3 on Xvfb, and
sway (headless; run as an unprivileged user where the test runs as root, which sway refuses)
with the program through Xwayland and as a native Wayland client. Clicks are a real mouse's:
xdotool on X11, a virtual pointer device under sway, which raises and focuses what is clicked.

The warning box ("1" "/" "0" "=") and the About window each stay above the main window with the
keyboard focus, or are back there at once, when the user clicks the main window beside them or
the window manager's command focuses it, and Enter closes them. After the user's `floating
toggle` the main window is tiled, much larger than its own size: it shows its picture unscaled
in its top-left corner, the look's button face round it, and its keys work where they are drawn;
a second toggle gives the floating window back at its place and size. (A native Wayland window
keeps its own size in a tile, which sway centres there: not checked.)

Usage: tiling_wm.py --wm {i3,sway,sway-wayland} PROGRAM KEYPLAY WINDOW_TABLES SCREENSHOT_DIR;
pictures of each step go to SCREENSHOT_DIR. Exits 77 (skipped) without the window manager or
its tools.
"""
import argparse
import glob
import json
import os
import pwd
import select
import shutil
import subprocess
import sys
import tempfile
import time
from io import BytesIO
from pathlib import Path

from desktop_session import (LOCALE, SETTLE, Engine, Failure, Processes, Screen, centred,
                             environment, pixels, program_json, run_test, wait_for)

SCREEN = (1920, 1080)
# The user sway runs as.
SWAY_USER = "nobody"

DESKTOPS = {
    "i3": ["Xvfb", "i3", "i3-msg", "xdotool", "import"],
    "sway": ["sway", "swaymsg", "Xwayland", "xprop", "grim", "wtype", "setpriv"],
    "sway-wayland": ["sway", "swaymsg", "grim", "wtype", "setpriv"],
}
# The keys that open each modal window over the main window.
OPENERS = [
    ("the warning box", ("Number1", "Operator0", "Number0", "Operator4")),
    ("the About window", ("Info",)),
]


def run(*cmd, env):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, check=True).stdout


class I3:
    """i3 on Xvfb with its stock configuration (copied where its first-start wizard finds it,
    so that the wizard stays away)."""

    def __init__(self, processes, home):
        self.processes = processes
        self.env = environment(LC_ALL=LOCALE, HOME=home, XDG_RUNTIME_DIR=home,
                               XDG_CONFIG_HOME=f"{home}/.config", XDG_CACHE_HOME=home)
        Path(home, ".config", "i3").mkdir(parents=True)
        shutil.copy("/etc/i3/config", Path(home, ".config", "i3", "config"))
        processes.start_xvfb(self.env, SCREEN)
        # Connected before i3: each i3-msg below is an X client that comes and goes, and were it
        # the server's only one, its leaving would reset the server and close i3's connection
        # as it is being made ("i3: Cannot open display").
        self.screen = Screen(self.env["DISPLAY"])
        i3 = processes.start("i3", env=self.env, quiet=True)
        processes.keep_alive(i3, "i3")
        wait_for("i3 to answer", lambda: subprocess.run(
            ["i3-msg", "-t", "get_version"], env=self.env, capture_output=True).returncode == 0)

    def start(self, program, stderr):
        return self.processes.start(program, env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=stderr)

    def message(self, *args):
        return json.loads(run("i3-msg", *args, env=self.env))

    def views(self, process):
        """The program's windows in the tree: i3 names a window by its X id."""
        ours = {w.id for w in self.screen.mapped_windows(process.pid)}
        tree = self.message("-t", "get_tree")
        return [node for node in nodes(tree) if node.get("window") in ours]

    def placed(self, rect):
        """Whether the program's window stands where the program puts it: centred on the
        screen, which i3 leaves whole to its windows. i3 places a new floating window as if
        it had a title and a border, and only then takes its hints that ask for neither: it
        stands off its place by the title's height until the program has moved it back."""
        return centred(rect, (0, 0, *SCREEN))

    def click(self, x, y):
        self.screen.click(x, y)

    def point_away(self, x, y):
        run("xdotool", "mousemove", str(x), str(y), env=self.env)

    def key(self, name):
        run("xdotool", "key", name, env=self.env)

    def picture(self):
        return run_bytes(["import", "-window", "root", "png:-"], self.env)

    def close(self):
        pass


class Sway:
    """sway, headless, with its stock configuration, run by an unprivileged user with folders
    of its own; the program, the keyboard and the screenshots run as that user too (Xwayland
    lets in only the user it runs as)."""

    def __init__(self, processes, home, native):
        from virtual_pointer import VirtualPointer

        self.processes = processes
        self.native = native
        runtime = Path(home, "runtime")
        runtime.mkdir(mode=0o700)
        self.as_user = []
        if os.geteuid() == 0:
            user = pwd.getpwnam(SWAY_USER)
            os.chown(home, user.pw_uid, user.pw_gid)
            os.chown(runtime, user.pw_uid, user.pw_gid)
            self.as_user = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                            "--clear-groups", "--pdeathsig", "KILL", "--"]
        self.env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": str(runtime),
                    "LC_ALL": LOCALE, "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1"}
        processes.start(*self.as_user, "sway", "-c", "/etc/sway/config", env=self.env, quiet=True)
        sockets = wait_for("sway's socket", lambda: glob.glob(f"{runtime}/sway-ipc.*.sock"))
        self.env["SWAYSOCK"] = sockets[0]
        wait_for("sway's Wayland socket", lambda: glob.glob(f"{runtime}/wayland-*[0-9]"))
        self.env["WAYLAND_DISPLAY"] = Path(glob.glob(f"{runtime}/wayland-*[0-9]")[0]).name
        self.message("output", "*", "resolution", f"{SCREEN[0]}x{SCREEN[1]}")
        # Xwayland's display, as sway hands it to the programs it starts.
        said = Path(home, "display")
        self.message("exec", f"printenv DISPLAY > {said}")
        self.env["DISPLAY"] = wait_for("sway's Xwayland display",
                                       lambda: said.exists() and said.read_text().strip())
        if not native:
            self.hold_xwayland_open()
        self.pointer = VirtualPointer(self.env)
        # A keyboard that stays, as a real one would: a client binds its keyboard only once the
        # seat has one, and a Wayland window is active only while it has the keyboard. Each
        # key() types on a keyboard of its own beside it.
        processes.start(*self.as_user, "wtype", "-s", str(24 * 3600 * 1000), env=self.env,
                        quiet=True)
        wait_for("the seat's keyboard", lambda: any(
            device["type"] == "keyboard" for seat in self.message("-t", "get_seats")
            for device in seat["devices"]))

    def hold_xwayland_open(self):
        """An X client of the user's that stays connected, started and answered before the
        program starts, as a session's other X programs are. sway starts Xwayland at the first
        X client's connection and ends it with the last one's. Started so under the program's
        own connection on a busy machine, Xwayland spun in its first round trip with sway, the
        program's connection never answered, in 6 of about 450 runs."""
        held = self.processes.start(*self.as_user, "xprop", "-spy", "-root",
                                    "_NET_SUPPORTING_WM_CHECK", env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
        self.processes.keep_alive(held, "the X client holding Xwayland open")
        # xprop prints the root window's property once it is connected.
        wait_for("Xwayland to answer an X client",
                 lambda: select.select([held.stdout], [], [], 0)[0] and held.stdout.readline(),
                 SETTLE)

    def run(self, *cmd):
        return run(*self.as_user, *cmd, env=self.env)

    def start(self, program, stderr):
        # The sanitizers' options where the test runs under them, with their suppressions.
        env = {**self.env, **{name: value for name, value in os.environ.items()
                              if name.endswith("SAN_OPTIONS")}}
        if self.native:
            env["QT_QPA_PLATFORM"] = "wayland"
            del env["DISPLAY"]
        return self.processes.start(*self.as_user, program, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=stderr)

    def message(self, *args):
        return json.loads(self.run("swaymsg", "-r", *args))

    def views(self, process):
        return [node for node in nodes(self.message("-t", "get_tree"))
                if node.get("pid") == process.pid]

    def placed(self, rect):
        """Where sway puts the window is sway's: not checked."""
        return True

    def click(self, x, y):
        self.pointer.click(x, y, SCREEN)

    def point_away(self, x, y):
        self.pointer.move_to(x, y, SCREEN)

    def key(self, name):
        self.run("wtype", "-k", name)

    def picture(self):
        return run_bytes([*self.as_user, "grim", "-t", "ppm", "-"], self.env)

    def close(self):
        self.pointer.close()


def run_bytes(cmd, env):
    return subprocess.run(cmd, env=env, capture_output=True, check=True).stdout


def nodes(tree):
    """Every container of the tree, floating ones included, in their stacking order: a
    workspace's floating containers are listed from the bottom up."""
    yield tree
    for child in tree.get("nodes", []) + tree.get("floating_nodes", []):
        yield from nodes(child)


def content(view):
    """The window's own place on the screen, the manager's decorations left out."""
    outer, inner = view["rect"], view["window_rect"]
    return (outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"])


def inside(point, rect):
    x, y = point
    rx, ry, rw, rh = rect
    return rx <= x < rx + rw and ry <= y < ry + rh


class Run:
    """One run of the program on a desktop."""

    def __init__(self, desktop, program, engine, shots, name, button_face):
        self.desktop = desktop
        self.engine = engine
        self.shots = shots
        self.name = name
        self.button_face = button_face
        self.stderr = tempfile.TemporaryFile()
        self.process = desktop.start(program, self.stderr)
        # Its start is the set-up: under sway it starts Xwayland too, at its first connection.
        self.seen = []
        try:
            self.main_id = wait_for("the main window", self.only_view, SETTLE)["id"]
        except Failure as e:
            raise Failure(f"{e}; the program's windows last seen: {self.seen}, the end of its "
                          f"stderr:\n{self.said()}") from None
        # It takes clicks once its first frame is drawn: before, the screen shows what lay
        # under it, without the button face of its keys.
        wait_for("the main window's first frame", self.drawn, SETTLE)
        # Clicked where it stands once it has moved there: a click aimed at it on its way
        # lands beside the key it was aimed at.
        wait_for("the main window in its place", lambda: desktop.placed(content(self.main())),
                 SETTLE)

    def said(self):
        """The end of what the program has written to its stderr."""
        self.stderr.seek(0)
        return "\n".join(self.stderr.read().decode(errors="replace").splitlines()[-20:])

    def only_view(self):
        if self.process.poll() is not None:
            raise Failure(f"the program ended with status {self.process.returncode}")
        views = self.desktop.views(self.process)
        self.seen = [(content(v), v.get("focused")) for v in views]
        return views[0] if len(views) == 1 and views[0].get("focused") else None

    def drawn(self):
        x, y, width, height = content(self.main())
        colours = self.grab().crop((x, y, x + width, y + height)).getcolors(width * height)
        return any(colour == self.button_face for _, colour in colours)

    def view(self, view_id):
        return next((v for v in self.desktop.views(self.process) if v["id"] == view_id), None)

    def main(self):
        return self.view(self.main_id)

    def click_key(self, control_name):
        x, y, _, _ = content(self.main())
        left, top, width, height = pixels(self.engine.keys[control_name])
        border = self.engine.border
        self.desktop.click(x + border + left + width // 2, y + border + top + height // 2)

    def modal(self, views=None):
        """The program's one window beside the main one (a window shown anew is a new one to
        the window manager), else None."""
        views = [v for v in views or self.desktop.views(self.process) if v["id"] != self.main_id]
        return views[0] if len(views) == 1 else None

    def open_modal(self, keys):
        for key in keys:
            self.click_key(key)
        wait_for("the modal window, focused", lambda: (self.modal() or {}).get("focused"))

    def above_and_focused(self):
        """Whether the modal window has the focus and lies above the main window."""
        views = self.desktop.views(self.process)
        order = [v["id"] for v in views]
        modal = self.modal(views)
        return (modal is not None and modal.get("focused") and self.main_id in order
                and order.index(modal["id"]) > order.index(self.main_id))

    def grab(self):
        """The screen as it is drawn now."""
        from PIL import Image
        return Image.open(BytesIO(self.desktop.picture())).convert("RGB")

    def keep(self, picture, what):
        """`picture` kept as the step `what`'s."""
        picture.save(Path(self.shots, f"tiling-{self.name}-{what}.png"))
        return picture

    def shot(self, what):
        return self.keep(self.grab(), what)

    def settled(self, what, rect):
        """The screen once `rect` of it is drawn the same in two grabs in a row: the program
        has drawn what the last event it was sent changes (a key lit no more under a pointer
        that left it)."""
        x, y, width, height = rect
        last = []

        def same():
            picture = self.grab()
            area = picture.crop((x, y, x + width, y + height)).tobytes()
            if last and last[-1] == area:
                return picture
            last[:] = [area]
            return None
        return self.keep(wait_for(f"{what} drawn the same twice", same, SETTLE), what)


def check_modal_stays_above(r):
    """Each modal window stays above the main window with the focus, or is back there at once,
    when the user clicks the main window beside it and when the window manager's own command
    focuses the main window (a keyboard user's way, and the one where the modal window covers
    the main one); Enter closes it and the main window has the focus again."""
    for what, keys in OPENERS:
        r.open_modal(keys)
        main, modal = content(r.main()), content(r.modal())
        x, y, width, height = main
        beside = [(x + dx, y + dy) for dx in (5, width // 2, width - 6)
                  for dy in (height - 6, 5, height // 2)]
        spot = next((p for p in beside if not inside(p, modal)), None)
        ways = [("the window manager's focus command",
                 lambda: r.desktop.message(f"[con_id={r.main_id}]", "focus"))]
        if spot is not None:
            ways.insert(0, (f"a click on the main window at {spot}",
                            lambda: r.desktop.click(*spot)))
        for way, act in ways:
            # Each returns once the window manager has acted on it: the command once carried
            # out, the click once the window manager has let it through to the program.
            act()
            how = "a-click" if way.startswith("a click") else "focus"
            label = f"{what.split()[-2]}-after-{how}"
            try:
                wait_for(f"{what} above the main window with the focus after {way}",
                         r.above_and_focused, timeout=3)
            finally:
                r.shot(label)
        r.desktop.key("Return")
        wait_for(f"{what} to close on Enter", lambda: r.modal() is None)
        wait_for("the main window focused again", lambda: (r.main() or {}).get("focused"))
        print(f"{r.name}: {what} at {modal} over the main window at {main}: "
              + ", ".join(way for way, _ in ways))


def check_tiled(r, button_face):
    """Tiled by the user, the main window shows its own picture in its top-left corner and the
    button face round it, its keys work there, and it floats back where it was."""
    floating = content(r.main())
    away = (SCREEN[0] - 3, SCREEN[1] // 2)
    r.desktop.point_away(*away)
    before = r.settled("floating", floating)
    r.desktop.message(f"[con_id={r.main_id}]", "floating", "toggle")
    wait_for("the main window tiled", lambda: (lambda v: v and content(v) != floating)(r.main()))
    fx, fy, width, height = floating
    own = before.crop((fx, fy, fx + width, fy + height))
    seen = {}

    def drawn_tiled():
        """Whether the window as the window manager has it now, its title and borders round
        it, is drawn at that size: its picture in the corner, the button face round it. The
        pointer rests over the button face, whose pixels under the drawn pointer are left out."""
        tiled = content(r.main())
        pointer = (tiled[0] + tiled[2] - 3, tiled[1] + tiled[3] - 3)
        if seen.get("pointer") != pointer:
            r.desktop.point_away(*pointer)
        after = r.grab()
        tx, ty = tiled[:2]
        corner = after.crop((tx, ty, tx + width, ty + height))
        differing = sum(1 for p, q in zip(own.getdata(), corner.getdata()) if p != q)
        rest = [(x, y) for x in range(tx, tx + tiled[2], 7) for y in range(ty, ty + tiled[3], 7)
                if not inside((x, y), (tx, ty, width, height))
                and not inside((x, y), (pointer[0] - 32, pointer[1] - 32, 64, 64))]
        wrong = [(x, y, after.getpixel((x, y))) for x, y in rest
                 if after.getpixel((x, y)) != button_face]
        seen.update(tiled=tiled, pointer=pointer, after=after, differing=differing, rest=rest,
                    wrong=wrong)
        return (tiled[2] > floating[2] and tiled[3] > floating[3]
                and differing <= width * height // 200 and not wrong)
    try:
        wait_for("the tiled window drawn at its size", drawn_tiled, SETTLE)
    except Failure:
        tiled, wrong = seen["tiled"], seen["wrong"]
        if tiled[2] <= floating[2] or tiled[3] <= floating[3]:
            raise Failure(f"tiled at {tiled}, no larger than its own {floating}")
        if seen["differing"] > width * height // 200:
            raise Failure(f"tiled at {tiled}, its top-left corner differs from the floating "
                          f"window in {seen['differing']} of {width * height} pixels")
        raise Failure(f"tiled at {tiled}, {len(wrong)} of {len(seen['rest'])} pixels beside the "
                      f"picture are not the button face {button_face}, such as {wrong[:3]}")
    finally:
        if "after" in seen:
            r.keep(seen["after"], "tiled")
    tiled = seen["tiled"]
    r.open_modal(OPENERS[0][1])
    r.desktop.key("Return")
    wait_for("the warning box over the tiled window to close", lambda: r.modal() is None)
    r.desktop.message(f"[con_id={r.main_id}]", "floating", "toggle")
    last = []

    def floating_again():
        view = r.main()
        last[:] = [view and (content(view), view["type"], view.get("floating"))]
        return (view is not None and content(view) == floating
                and (view["type"] == "floating_con" or view.get("floating") == "user_on"))

    def told(what):
        return f"{what}: the main window last at {last[0]}"

    try:
        wait_for(f"the main window floating again at {floating}", floating_again)
    except Failure as e:
        raise Failure(told(e)) from None
    # What the program asked for from the tile would come once its moves had settled, and
    # land on the floating window: watched for twice that long.
    quiet_until = time.monotonic() + 2 * r.engine.timings["moveSettle"]

    def stays():
        if not floating_again():
            raise Failure(told(f"the main window floating again at {floating} did not stay"))
        return time.monotonic() >= quiet_until
    wait_for("the watch on the floating window to end", stays)
    print(f"{r.name}: floating at {floating}, tiled at {tiled}, floating again as before")


def check(program, keyplay, window_tables, shots, desktop_name):
    engine = Engine(keyplay, window_tables)
    button_face = tuple(program_json(window_tables)["buttonFace"])
    with tempfile.TemporaryDirectory() as home, Processes() as processes:
        if desktop_name == "i3":
            desktop = I3(processes, home)
        else:
            os.chmod(home, 0o755)
            desktop = Sway(processes, home, native=desktop_name == "sway-wayland")
        try:
            r = Run(desktop, program, engine, shots, desktop_name, button_face)
            check_modal_stays_above(r)
            # A native Wayland window keeps its own size in a tile, centred there by sway.
            if desktop_name != "sway-wayland":
                check_tiled(r, button_face)
            r.click_key("BeendenButn")
            try:
                status = r.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure(f"the program did not end on a click on \"Beenden\", the end of "
                              f"its stderr:\n{r.said()}") from None
            if status != 0:
                raise Failure(f"the program ended with status {status} on \"Beenden\", "
                              f"the end of its stderr:\n{r.said()}")
        finally:
            desktop.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wm", choices=DESKTOPS, required=True)
    for name in ("program", "keyplay", "window_tables", "shots"):
        parser.add_argument(name)
    args = parser.parse_args()
    return run_test(lambda: check(args.program, args.keyplay, args.window_tables, args.shots,
                                  args.wm), DESKTOPS[args.wm], args.wm)


if __name__ == "__main__":
    sys.exit(main())
