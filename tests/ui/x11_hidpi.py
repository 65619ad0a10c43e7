#!/usr/bin/python3
"""The real program on an X server whose desktop asks for a larger scale (Xft.dpi 144 and
192: scale 1.5 and 2), pictured as the X server shows it: the window has the scaled size, its
border is solid with no light seam between it and the picture, and the key "0", which has
the focus, has the focus frame of the layout table.

Usage: x11_hidpi.py PROGRAM KEYPLAY WINDOW_TABLES SCREENSHOT_DIR, where `KEYPLAY --keypad` prints
the keypad table and WINDOW_TABLES the focus frame and the border width. Exits 77 (skipped)
without Xvfb, xprop or ImageMagick's import.
"""
import subprocess
import sys
import tempfile
from pathlib import Path

from desktop_session import Failure, Processes, Screen, Tables, environment, run_test

WINDOW_COLOUR = (239, 239, 239)  # Fusion's window background: what a seam shows
BORDER_COLOUR = (118, 118, 118)  # Fusion's shadow colour, which the border is drawn in


def check_scale(program, tables, dpi, shots, env):
    from PIL import Image

    border, client = tables.border, tables.client
    zero = tables.in_window("Number0")
    frame = (tuple(tables.focus_frame["outer"]), tables.focus_frame["outerPixels"])
    scale = dpi / 96
    with Processes() as processes:
        # -noreset: the resources xprop sets stay when it disconnects as the only client.
        processes.start_xvfb(env, (1600, 1200), ["-noreset"])
        subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                        "RESOURCE_MANAGER", f"Xft.dpi:\t{dpi}\n"], env=env, check=True)
        calculator = processes.start(program, env=env)
        screen = Screen(env["DISPLAY"])
        window = screen.program_window(calculator)
        # Right behind its first frame the window takes the keyboard, where no window manager
        # gives it; then "0" has the focus, as at every start, and is drawn with it.
        screen.wait_on_program(calculator, "the first frame", lambda: screen.focus_in(window))
        shot = Path(shots, f"screenshot-main-x11-dpi{dpi}.png")
        colour, pixels = frame
        left, top, w, h = zero
        middle_y = round((top + h / 2) * scale)
        edge_x = round(left * scale)

        def with_focus_frame():
            subprocess.run(["import", "-window", str(window.id), str(shot)], env=env, check=True)
            image = Image.open(shot).convert("RGB")
            inside = edge_x < image.width and middle_y < image.height
            return inside and image.getpixel((edge_x, middle_y)) == colour and image
        try:
            image = screen.wait("the focus frame on '0'", with_focus_frame, 5)
        except Failure:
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

        frame_width = max(1, round(pixels * scale))
        found = [image.getpixel((edge_x + d, middle_y)) for d in range(frame_width)]
        if any(p != colour for p in found):
            raise Failure(f"Xft.dpi {dpi}: the focus frame on '0' is {found}, want {colour}")

        calculator.terminate()
        calculator.wait(timeout=10)


def check(program, keyplay, window_tables, shots):
    tables = Tables(keyplay, window_tables)
    with tempfile.TemporaryDirectory() as runtime:
        env = environment(without=("WAYLAND_DISPLAY",), XDG_RUNTIME_DIR=runtime,
                          XDG_CONFIG_HOME=runtime)
        for dpi in (144, 192):
            check_scale(program, tables, dpi, shots, env)


def main():
    program, keyplay, window_tables, shots = sys.argv[1:5]
    return run_test(lambda: check(program, keyplay, window_tables, shots),
                    ["Xvfb", "xprop", "import"])


if __name__ == "__main__":
    sys.exit(main())
