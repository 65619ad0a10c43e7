#!/usr/bin/python3
"""The real program on an X server whose desktop asks for a larger scale (Xft.dpi 144 and
192: scale 1.5 and 2), pictured as the X server shows it: the window has the scaled size, its
border is solid with no light seam between it and the picture, and the key "0", which has
the focus, has the focus frame of the layout table.

Usage: x11_hidpi.py PROGRAM KEYPLAY WINDOW_TABLES SCREENSHOT_DIR, where `KEYPLAY --keypad` prints
the keypad table and WINDOW_TABLES the focus frame and the border width. Exits 77 (skipped)
without Xvfb.
"""
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from desktop_session import Failure, Processes, environment, program_json, run_test, wait_for

WINDOW_COLOUR = (239, 239, 239)  # Fusion's window background: what a seam shows
BORDER_COLOUR = (118, 118, 118)  # Fusion's shadow colour, which the border is drawn in


def focus_frame_and_border(window_tables):
    """The outer colour and width of the focus frame, and the windows' border width, from the
    layout table."""
    tables = program_json(window_tables)
    frame = tables.get("focusFrame")
    if not frame:
        raise Failure(f"no focus frame from {window_tables}")
    return (tuple(frame["outer"]), frame["outerPixels"]), tables["borderPixels"]


def keypad_places(keyplay):
    """The client area's size and the key "0"'s place in pixels, from the keypad table."""
    table = program_json(keyplay, "--keypad")
    keys = [key for key in table["keys"] if key["controlName"] == "Number0"]
    if len(keys) != 1:
        raise Failure(f"{len(keys)} keys Number0 from {keyplay} --keypad, want one")
    client = table["client"]["pixels"]
    place = keys[0]["pixels"]
    return (client["width"], client["height"]), (
        place["left"], place["top"], place["width"], place["height"])


def check_scale(program, frame, border, client, zero, dpi, shots, env):
    from PIL import Image

    scale = dpi / 96
    with Processes() as processes:
        # -noreset: the resources xprop sets stay when it disconnects as the only client.
        processes.start_xvfb(env, (1600, 1200), ["-noreset"])
        subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                        "RESOURCE_MANAGER", f"Xft.dpi:\t{dpi}\n"], env=env, check=True)
        calculator = processes.start(program, env=env)
        window = wait_for("the window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(calculator.pid)],
            env=env, capture_output=True, text=True).stdout.split())[0]
        time.sleep(0.5)  # the first frame is drawn and flushed
        # Without a window manager nothing gives the window the keyboard; then "0" has the
        # focus, as at every start.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True)
        time.sleep(0.3)
        shot = Path(shots, f"screenshot-main-x11-dpi{dpi}.png")
        subprocess.run(["import", "-window", window, str(shot)], env=env, check=True)
        image = Image.open(shot).convert("RGB")
        width, height = image.size
        want = (round((client[0] + 2 * border) * scale), round((client[1] + 2 * border) * scale))
        if abs(width - want[0]) > 1 or abs(height - want[1]) > 1:
            raise Failure(f"Xft.dpi {dpi}: window {width}x{height}, want about {want[0]}x{want[1]}")

        band = -(-border * dpi // 96)  # the border's width in device pixels, rounded up
        for x in range(width):
            for y in range(height):
                depth = min(x, y, width - 1 - x, height - 1 - y)
                if depth >= band:
                    continue
                pixel = image.getpixel((x, y))
                if depth == 0 and pixel != BORDER_COLOUR:
                    raise Failure(f"Xft.dpi {dpi}: border pixel {x},{y} is {pixel}")
                if pixel == WINDOW_COLOUR:
                    raise Failure(f"Xft.dpi {dpi}: a light seam at {x},{y} inside the border")

        colour, pixels = frame
        left, top, w, h = zero
        frame_width = max(1, round(pixels * scale))
        middle_y = round((border + top + h / 2) * scale)
        edge_x = round((border + left) * scale)
        found = [image.getpixel((edge_x + d, middle_y)) for d in range(frame_width)]
        if any(p != colour for p in found):
            raise Failure(f"Xft.dpi {dpi}: the focus frame on '0' is {found}, want {colour}")

        calculator.terminate()
        calculator.wait(timeout=10)


def check(program, keyplay, window_tables, shots):
    frame, border = focus_frame_and_border(window_tables)
    client, zero = keypad_places(keyplay)
    with tempfile.TemporaryDirectory() as runtime:
        env = environment(without=("WAYLAND_DISPLAY",), XDG_RUNTIME_DIR=runtime,
                          XDG_CONFIG_HOME=runtime)
        for dpi in (144, 192):
            check_scale(program, frame, border, client, zero, dpi, shots, env)


def main():
    program, keyplay, window_tables, shots = sys.argv[1:5]
    return run_test(lambda: check(program, keyplay, window_tables, shots), ["Xvfb", "xdotool"])


if __name__ == "__main__":
    sys.exit(main())
