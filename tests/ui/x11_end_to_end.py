#!/usr/bin/python3
"""The real program on a real X server (Xvfb): it maps one client area centred on the screen,
kept out of the taskbar and without a title; a person-like mouse (xdotool) clicks "5" "+" "3"
"=" at the keypad table's places; the readout, read over AT-SPI as a screen reader reads it,
announces each new text and ends at "8"; a click on "Beenden" ends the program with status 0.

Usage: x11_end_to_end.py PROGRAM KEYPLAY SCREENSHOT, where `KEYPLAY --keypad` prints the keypad
table. Exits 77 (skipped) without Xvfb.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
SCREEN = (1024, 768)
BORDER = 1
READOUT_TOOLTIP = "Hier wird das Ergebnis angezeigt"


class Failure(Exception):
    pass


def pixels(place):
    rect = place["pixels"]
    return rect["left"], rect["top"], rect["width"], rect["height"]


def keypad(keyplay):
    """The client area's size, and control name -> (caption, rectangle in pixels), from the
    keypad table the program is built from."""
    table = json.loads(subprocess.run([keyplay, "--keypad"], capture_output=True, check=True).stdout)
    keys = {key["controlName"]: (key["caption"], pixels(key)) for key in table["keys"]}
    return pixels(table["client"])[2:], keys


def wait_for(what, probe, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def run(*cmd, env):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, check=True).stdout


def start_xvfb(env):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
         "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    if not display:
        raise Failure("Xvfb gave no display number")
    env["DISPLAY"] = f":{display}"
    return xvfb


def enable_accessibility(env):
    """Switches the accessibility bus on the way a screen reader does; D-Bus starts it."""
    def enable():
        done = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
             "string:ScreenReaderEnabled", "variant:boolean:true"],
            env=env, capture_output=True)
        return done.returncode == 0

    wait_for("the accessibility bus", enable)


def visible_windows(pid, env):
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                          env=env, capture_output=True, text=True)
    return done.stdout.split()


def accessible_tree(root):
    yield root
    for i in range(root.get_child_count()):
        child = root.get_child_at_index(i)
        if child is not None:
            yield from accessible_tree(child)


def find_application(Atspi, name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def window_geometry(window, env):
    info = run("xwininfo", "-id", window, env=env)
    number = lambda label: int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))
    return (number("Absolute upper-left X"), number("Absolute upper-left Y"),
            number("Width"), number("Height"))


def check(program, keyplay, screenshot):
    client, keys = keypad(keyplay)
    with tempfile.TemporaryDirectory() as runtime:
        env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        env.update(LC_ALL="de_DE.UTF-8", XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=runtime)
        xvfb = start_xvfb(env)
        enable_accessibility(env)
        calculator = None
        try:
            os.environ["DISPLAY"] = env["DISPLAY"]
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi, GLib

            calculator = subprocess.Popen([program], env=env)
            wait_for("the window", lambda: visible_windows(calculator.pid, env))
            time.sleep(0.3)  # a second window, if any, has shown itself by now
            windows = visible_windows(calculator.pid, env)
            if len(windows) != 1:
                raise Failure(f"{len(windows)} windows mapped, want one")
            x, y, width, height = window_geometry(windows[0], env)
            if (width - 2 * BORDER, height - 2 * BORDER) != client:
                raise Failure(f"window {width}x{height}: client area is not {client[0]}x{client[1]}")
            if abs(2 * x + width - SCREEN[0]) > 1 or abs(2 * y + height - SCREEN[1]) > 1:
                raise Failure(f"window at {x},{y} is not centred on the {SCREEN[0]}x{SCREEN[1]} screen")
            props = run("xprop", "-id", windows[0], "_NET_WM_STATE", "WM_NAME", "_NET_WM_NAME", env=env)
            if "_NET_WM_STATE_SKIP_TASKBAR" not in props:
                raise Failure(f"not kept out of the taskbar:\n{props}")
            if re.search(r'NAME\([A-Z0-9_]+\) = "[^"]', props):
                raise Failure(f"the window has a title:\n{props}")

            app = wait_for("the program on the accessibility bus",
                           lambda: find_application(Atspi, "quorvane-calculator"))
            tree = list(accessible_tree(app))
            buttons = {a.get_name(): a for a in tree if a.get_role() == Atspi.Role.PUSH_BUTTON}
            for word in ("Plus", "Minus", "Mal", "Geteilt durch", "Gleich", "Prozent", "Komma",
                         "Löschen", "Eingabe löschen", "Über", "Beenden", *map(str, range(10))):
                if word not in buttons:
                    raise Failure(f"no button a screen reader calls {word!r}: {sorted(buttons)}")
            labels = [a for a in tree if a.get_description() == READOUT_TOOLTIP]
            if len(labels) != 1:
                raise Failure(f"{len(labels)} readouts over AT-SPI, want one")
            readout = labels[0]
            if readout.get_name() != "0,":
                raise Failure(f"readout reads {readout.get_name()!r} at start, want '0,'")

            announced = []
            def on_name_change(event):
                if event.source is not None and event.source.get_description() == READOUT_TOOLTIP:
                    announced.append(event.source.get_name())
            listener = Atspi.EventListener.new(on_name_change)
            listener.register("object:property-change:accessible-name")

            def pump_until(what, done):
                def probe():
                    while GLib.MainContext.default().iteration(False):
                        pass
                    return done()
                return wait_for(what, probe)

            five = buttons["5"].get_extents(Atspi.CoordType.SCREEN)
            table_five = keys["Number5"][1]
            if (five.x, five.y, five.width, five.height) != (x + BORDER + table_five[0],
                                                             y + BORDER + table_five[1],
                                                             *table_five[2:]):
                raise Failure(f"key 5 is at {five.x},{five.y} {five.width}x{five.height} on screen")

            expected = {"Number5": "5,", "Operator1": "5,", "Number3": "3,", "Operator4": "8"}
            for name, after in expected.items():
                _, (left, top, w, h) = keys[name]
                run("xdotool", "mousemove", str(x + BORDER + left + w // 2),
                    str(y + BORDER + top + h // 2), "sleep", "0.05", "click", "1", env=env)
                pump_until(f"{after!r} after {name}",
                           lambda: (Atspi.Accessible.clear_cache(readout) or True)
                           and readout.get_name() == after)
            pump_until("the announcement of '8'", lambda: announced and announced[-1] == "8")
            if announced != ["5,", "3,", "8"]:
                raise Failure(f"the readout announced {announced}, want ['5,', '3,', '8']")
            listener.deregister("object:property-change:accessible-name")

            subprocess.run(["import", "-window", windows[0], screenshot], env=env, check=False)

            _, (left, top, w, h) = keys["BeendenButn"]
            run("xdotool", "mousemove", str(x + BORDER + left + w // 2),
                str(y + BORDER + top + h // 2), "sleep", "0.05", "click", "1", env=env)
            try:
                status = calculator.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure("the program did not end after Beenden")
            if status != 0:
                raise Failure(f"the program ended with status {status}, want 0")
        finally:
            if calculator is not None and calculator.poll() is None:
                calculator.kill()
                calculator.wait()
            xvfb.terminate()
            xvfb.wait()


def main():
    program, keyplay, screenshot = sys.argv[1:4]
    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        print("Xvfb or xdotool is missing: skipped")
        return SKIPPED
    try:
        check(program, keyplay, screenshot)
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
