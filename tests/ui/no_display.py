#!/usr/bin/python3
"""The real program where it can reach no display, only an X server that Qt cannot draw on, or
only one that refuses it for want of the right cookie: it ends with status 1 and one line on
stderr that names what is missing or what is wrong and what to do, instead of Qt's abort, core
dump and lines of its own (or libxcb's and Xlib's), or a black window and a flood of Qt's
warnings. On the X servers it can draw on, 15 to 30 bits, it shows its window as on 24 bits.

Usage: no_display.py PROGRAM
"""
import subprocess
import sys
import tempfile
from io import BytesIO
from pathlib import Path

from desktop_session import (Failure, Processes, Screen, environment, run_test,
                             unused_display)

def cases(runtime):
    nowhere = unused_display()
    # name, environment, what the line must name: the variables or the places it looked at
    return [
        ("no display variables at all", {}, ["DISPLAY", "WAYLAND_DISPLAY"]),
        ("DISPLAY names no server", {"DISPLAY": nowhere}, [f"DISPLAY={nowhere}", "WAYLAND_DISPLAY"]),
        ("DISPLAY with a line break stays one line", {"DISPLAY": nowhere + "\nx"}, [nowhere]),
        ("WAYLAND_DISPLAY names no compositor", {"WAYLAND_DISPLAY": "wayland-nowhere"},
         ["DISPLAY", f"{runtime}/wayland-nowhere"]),
        ("neither reachable", {"DISPLAY": nowhere, "WAYLAND_DISPLAY": "wayland-nowhere"},
         [f"DISPLAY={nowhere}", f"{runtime}/wayland-nowhere"]),
        ("an explicit xcb without a server", {"QT_QPA_PLATFORM": "xcb", "DISPLAY": nowhere},
         [f"DISPLAY={nowhere}"]),
    ]


# X servers Qt cannot draw on, as Xvfb makes them: the depth, the class of the default visual
# (Xvfb's -cc; None: its own choice), and what the line must name besides the display.
UNDRAWABLE = [
    ("8 bits, PseudoColor, as old VNC servers give", 8, None, ["8 Bit", "PseudoColor", "-depth 24"]),
    ("8 bits, TrueColor", 8, 4, ["8 Bit", "TrueColor"]),
    ("24 bits, DirectColor", 24, 5, ["24 Bit", "DirectColor"]),
]
# An X server that wants a cookie (Xvfb's -auth) and a user who lacks it, by how the user's
# XAUTHORITY stands (None: unset, with no ~/.Xauthority): what the line must name besides the
# display. What libxcb and Xlib would print of the server's English reason stays out.
REFUSED = [
    ("XAUTHORITY unset", None, ["nicht gesetzt"]),
    ("XAUTHORITY empty", "", ["leer"]),
    ("XAUTHORITY names no file", "missing", ["fehlt"]),
    ("XAUTHORITY holds another cookie", "wrong", []),
]
REFUSAL = ["abgelehnt", "XAUTHORITY", "xhost", "Benutzer der Sitzung"]
COOKIE, OTHER_COOKIE = "0123456789abcdef" * 2, "fedcba9876543210" * 2

# The depths Qt draws on beside 24 bits, each compared with the window on 24 bits: how far a
# pixel's colour may be from it on average, what the fewer bits of a colour leave.
DRAWABLE = [(15, 5), (16, 5), (30, 1)]


def one_line_problems(done, wanted):
    problems = []
    lines = done.stderr.splitlines()
    if done.returncode != 1:
        problems.append(f"status {done.returncode}, want 1")
    if len(lines) != 1 or not done.stderr.endswith("\n"):
        problems.append(f"stderr is {done.stderr!r}, want one line")
    elif not lines[0].startswith("quorvane-calculator: ") or any(w not in lines[0] for w in wanted):
        problems.append(f"the line {lines[0]!r} does not name all of {wanted}")
    if done.stdout:
        problems.append(f"stdout is {done.stdout!r}")
    return problems


def run_xauth(cookie_file, display, cookie):
    subprocess.run(["xauth", "-f", str(cookie_file), "add", display, ".", cookie],
                   capture_output=True, check=True)


def run_program(program, env):
    try:
        return subprocess.run([program], env=env, capture_output=True, text=True, timeout=10)
    except subprocess.TimeoutExpired as e:
        stderr = (e.stderr or b"").decode(errors="replace").splitlines()
        return subprocess.CompletedProcess(program, "still running after 10 s", "",
                                           f"{len(stderr)} lines, the first {stderr[:1]}")


def window_pixels(program, env, processes):
    """The program's window as it shows it, its stderr meanwhile, the program ended."""
    from PIL import Image

    with tempfile.TemporaryFile() as stderr:
        calculator = processes.start(program, env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        screen = Screen(env["DISPLAY"])
        try:
            window = screen.program_window(calculator)
            # Right behind its first frame the window takes the keyboard, where no window
            # manager gives it.
            screen.wait_on_program(calculator, "the first frame",
                                   lambda: screen.focus_in(window))
        except Failure as e:
            stderr.seek(0)
            raise Failure(f"{e}: {stderr.read().decode(errors='replace')!r}")
        shot = subprocess.run(["import", "-window", str(window.id), "ppm:-"], env=env,
                              capture_output=True, check=True).stdout
        processes.end(calculator)
        stderr.seek(0)
        said = stderr.read().decode(errors="replace")
    return Image.open(BytesIO(shot)).convert("RGB"), said


def mean_distance(image, reference):
    pairs = zip(image.getdata(), reference.getdata())
    return sum(abs(a - b) for p, q in pairs for a, b in zip(p, q)) / (3 * image.width * image.height)


def check(program):
    failures = []
    with tempfile.TemporaryDirectory() as runtime:
        base = environment(without=("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"),
                           XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=runtime)
        for name, extra, wanted in cases(runtime):
            problems = one_line_problems(run_program(program, {**base, **extra}), wanted)
            if problems:
                failures.append(f"{name}: " + "; ".join(problems))

        for name, depth, visual_class, wanted in UNDRAWABLE:
            with Processes() as processes:
                env = dict(base)
                processes.start_xvfb(env, depth=depth,
                                     extra=("-cc", str(visual_class)) if visual_class else ())
                problems = one_line_problems(run_program(program, env),
                                             [f"DISPLAY={env['DISPLAY']}", *wanted])
            if problems:
                failures.append(f"{name}: " + "; ".join(problems))

        for name, cookie_file, wanted in REFUSED:
            with Processes() as processes:
                env = dict(base, HOME=runtime)
                server_cookies = Path(runtime, "server-cookies")
                run_xauth(server_cookies, ":0", COOKIE)
                processes.start_xvfb(env, extra=("-auth", str(server_cookies)))
                env.pop("XAUTHORITY", None)
                if cookie_file == "wrong":
                    env["XAUTHORITY"] = str(Path(runtime, "other-cookies"))
                    run_xauth(env["XAUTHORITY"], env["DISPLAY"], OTHER_COOKIE)
                elif cookie_file == "missing":
                    env["XAUTHORITY"] = str(Path(runtime, "no-such-file"))
                elif cookie_file is not None:
                    env["XAUTHORITY"] = cookie_file
                problems = one_line_problems(run_program(program, env),
                                             [f"DISPLAY={env['DISPLAY']}", *REFUSAL, *wanted])
            if problems:
                failures.append(f"refused, {name}: " + "; ".join(problems))

        shown = {}
        for depth in [24] + [depth for depth, _ in DRAWABLE]:
            with Processes() as processes:
                env = dict(base)
                processes.start_xvfb(env, depth=depth)
                try:
                    shown[depth] = window_pixels(program, env, processes)
                except Failure as e:
                    raise Failure(f"{depth} bits: {e}")
        reference = shown[24][0]
        if len(reference.getcolors(maxcolors=1 << 24)) < 100:
            failures.append("24 bits: the window shows no picture")
        for depth, allowed in [(24, None)] + DRAWABLE:
            image, said = shown[depth]
            if said:
                failures.append(f"{depth} bits: stderr is {said[:200]!r}")
            if image.size != reference.size:
                failures.append(f"{depth} bits: the window is {image.size}, on 24 bits "
                                f"{reference.size}")
                continue
            if allowed is None:
                continue
            distance = mean_distance(image, reference)
            print(f"{depth} bits: a pixel is {distance:.2f} from the window on 24 bits on average")
            if distance > allowed:
                failures.append(f"{depth} bits: the window's pixels are {distance:.1f} from those "
                                f"on 24 bits on average, want at most {allowed}")
    if failures:
        raise Failure("\n".join(failures))


def main():
    return run_test(lambda: check(sys.argv[1]), ["Xvfb", "import", "xauth"])


if __name__ == "__main__":
    sys.exit(main())
