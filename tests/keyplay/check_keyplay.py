#!/usr/bin/python3
"""Runs the key player the way a bug report or a script would, and checks what it prints.

golden KEYPLAY CASE.keys   plays the arguments in CASE.keys (one per line, exactly as passed)
                           and compares the output with CASE.jsonl byte for byte
errors KEYPLAY             the command-line mistakes: exit status, stderr, nothing on stdout
keypad KEYPLAY             the keypad table that --keypad prints: whole, consistent, and the
                           same keys that the player plays
regenerate KEYPLAY [CASE.keys...]
                           writes CASE.jsonl anew from what the key player prints now, under
                           the locale its folder is named after (every case without CASE)
"""
import json
import os
import pathlib
import subprocess
import sys


def run(keyplay, args):
    return subprocess.run([keyplay, *args], capture_output=True, check=False)


def parse_lines(stdout):
    """Every line must be one JSON object, with no member given twice."""
    def no_duplicates(pairs):
        names = [name for name, _ in pairs]
        if len(names) != len(set(names)):
            raise ValueError(f"duplicate members in {names}")
        return dict(pairs)

    lines = stdout.decode("utf-8").split("\n")
    if lines[-1] != "":
        raise ValueError("the output does not end with a newline")
    return [json.loads(line, object_pairs_hook=no_duplicates) for line in lines[:-1]]


def golden(keyplay, keys_file):
    keys_file = pathlib.Path(keys_file)
    args = keys_file.read_text(encoding="utf-8").split("\n")
    if args[-1] == "":
        args.pop()
    expected = keys_file.with_suffix(".jsonl").read_bytes()
    result = run(keyplay, args)
    failures = []
    if result.returncode != 0:
        failures.append(f"exit status {result.returncode}, expected 0")
    if result.stderr:
        failures.append(f"stderr: {result.stderr.decode(errors='replace')}")
    try:
        objects = parse_lines(result.stdout)
        played = args[2:] if args[:1] == ["--separator"] else args
        if [o["key"] for o in objects] != ["start", *played]:
            failures.append(f"the lines are for {[o['key'] for o in objects]}, not {played}")
    except (ValueError, UnicodeDecodeError) as error:
        failures.append(f"not JSON lines: {error}")
    if result.stdout != expected:
        got = result.stdout.decode(errors="replace").split("\n")
        want = expected.decode(errors="replace").split("\n")
        for number, (g, w) in enumerate(zip(got, want), start=1):
            if g != w:
                failures.append(f"line {number} differs:\n  got:      {g}\n  expected: {w}")
                break
        if len(got) != len(want):
            failures.append(f"{len(got) - 1} lines, expected {len(want) - 1}")
    return failures


# args, exit status, what stderr must contain (one line); stdout must stay empty unless given.
ERROR_CASES = [
    ("unknown key in the middle plays nothing", ["5", "+", "x", "3"], 2, ['"x"', "key 3"]),
    ("unknown key first", ["7", "8", "ZZ"], 2, ['"ZZ"', "key 3"]),
    ("the About button is no key", ["Über"], 2, ['"Über"']),
    ("a newline in a key stays on one line", ["1\n2"], 2, ['"1\\u000a2"']),
    ("--separator without a value", ["--separator"], 2, ["--separator"]),
    ("an empty separator", ["--separator", "", "5"], 2, ["separator"]),
    ("a separator that is not UTF-8", ["--separator", "\udcff", "5"], 2, ["UTF-8"]),
    ("--separator with no keys", ["--separator", ","], 2, ["usage: keyplay"]),
    ("no keys at all", [], 2, ["usage: keyplay"]),
    ("--keypad with keys", ["--keypad", "5"], 2, ["--keypad"]),
]


def errors(keyplay):
    failures = []
    for name, args, status, needles in ERROR_CASES:
        result = run(keyplay, [a.encode("utf-8", "surrogateescape") for a in args])
        stderr = result.stderr.decode("utf-8", errors="replace")
        problems = []
        if result.returncode != status:
            problems.append(f"exit status {result.returncode}, expected {status}")
        if result.stdout:
            problems.append(f"printed {result.stdout[:200]!r}")
        if needles[0] != "usage: keyplay" and stderr.count("\n") != 1:
            problems.append(f"stderr is not one line: {stderr!r}")
        problems += [f"stderr lacks {n!r}: {stderr!r}" for n in needles if n not in stderr]
        failures += [f"{name}: {p}" for p in problems]

    result = run(keyplay, ["--help"])
    stdout = result.stdout.decode("utf-8", errors="replace")
    if result.returncode != 0 or "usage: keyplay" not in stdout or result.stderr:
        failures.append(f"--help: exit {result.returncode}, stdout {stdout!r}, stderr {result.stderr!r}")
    # The usage names every key the player accepts, and each one it names is accepted.
    named = stdout.split("KEY: ", 1)[-1].split("\n", 1)[0].split(" ")
    result = run(keyplay, named)
    if result.returncode != 0 or len(parse_lines(result.stdout)) != len(named) + 1:
        failures.append(f"the keys that --help names {named} do not all play: {result.stderr!r}")
    return failures


def overlap(a, b):
    return (a["left"] < b["left"] + b["width"] and b["left"] < a["left"] + a["width"]
            and a["top"] < b["top"] + b["height"] and b["top"] < a["top"] + a["height"])


def keypad(keyplay):
    result = run(keyplay, ["--keypad"])
    if result.returncode != 0 or result.stderr:
        return [f"--keypad: exit {result.returncode}, stderr {result.stderr!r}"]
    try:
        table = json.loads(result.stdout.decode("utf-8"))
    except (ValueError, UnicodeDecodeError) as error:
        return [f"--keypad does not print one JSON object: {error}"]
    failures = []
    scale = table["twipsPerPixel"]
    client = table["client"]
    keys = table["keys"]

    def check_pixels(what, place):
        twips, pixels = place["twips"], place["pixels"]
        for side in ("left", "top", "width", "height"):
            if twips[side] % scale or pixels[side] != twips[side] // scale:
                failures.append(f"{what}: {side} is {twips[side]} twips but {pixels[side]} pixels")

    check_pixels("the client area", client)
    area = client["pixels"]
    if (area["left"], area["top"]) != (0, 0) or area["width"] <= 0 or area["height"] <= 0:
        failures.append(f"the client area {area} does not start at 0,0 with a size")
    names = [key["controlName"] for key in keys]
    if len(keys) != 21 or len(set(names)) != len(names):
        failures.append(f"the keypad has {len(keys)} keys, {len(set(names))} names: {names}")
    if sorted(key["focus"] for key in keys) != list(range(len(keys))):
        failures.append(f"the focus places are not 0 to {len(keys) - 1} once each")
    for key in keys:
        check_pixels(key["controlName"], key)
        place = key["pixels"]
        if (place["left"] < 0 or place["top"] < 0
                or place["left"] + place["width"] > area["width"]
                or place["top"] + place["height"] > area["height"]):
            failures.append(f"{key['controlName']} at {place} reaches out of the client area")
    for i, a in enumerate(keys):
        for b in keys[i + 1:]:
            if overlap(a["pixels"], b["pixels"]):
                failures.append(f"{a['controlName']} and {b['controlName']} overlap")
    groups = {}
    for key in keys:
        groups.setdefault(key["group"], []).append(key)
    for group in ("Number", "Operator"):
        indexes = sorted(key["index"] for key in groups.get(group, []))
        if indexes != list(range(len(indexes))) or not indexes:
            failures.append(f"the {group} group's indexes are {indexes}")
    for key in groups.get("Number", []):
        if key["caption"] != str(key["index"]) or key["controlName"] != f"Number{key['index']}":
            failures.append(f"{key['controlName']} shows {key['caption']!r} at index {key['index']}")

    # The table and the player agree: every caption outside Info and Quit plays as that key.
    for key in keys:
        played = run(keyplay, [key["caption"]])
        window_only = key["group"] in ("Info", "Quit")
        if (played.returncode == 0) == window_only:
            failures.append(f"{key['controlName']} ({key['caption']!r}, {key['group']}): "
                            f"the player exits {played.returncode}")
    return failures


def regenerate(keyplay, *keys_files):
    """Writes only what the key player printed without complaint: exit 0, no stderr, JSON lines."""
    golden_dir = pathlib.Path(__file__).resolve().parent / "golden"
    cases = [pathlib.Path(f).resolve() for f in keys_files] or sorted(golden_dir.glob("*/*.keys"))
    failures = []
    for keys_file in cases:
        args = keys_file.read_text(encoding="utf-8").split("\n")
        if args[-1] == "":
            args.pop()
        env = dict(os.environ, LC_ALL=keys_file.parent.name)
        result = subprocess.run([keyplay, *args], capture_output=True, check=False, env=env)
        try:
            parse_lines(result.stdout)
        except (ValueError, UnicodeDecodeError) as error:
            failures.append(f"{keys_file}: not JSON lines: {error}")
            continue
        if result.returncode != 0 or result.stderr:
            failures.append(f"{keys_file}: exit status {result.returncode}, "
                            f"stderr {result.stderr.decode(errors='replace')!r}")
            continue
        expected = keys_file.with_suffix(".jsonl")
        if not expected.exists() or expected.read_bytes() != result.stdout:
            expected.write_bytes(result.stdout)
            print(f"wrote {expected}")
    return failures


def main():
    mode, keyplay, *rest = sys.argv[1:]
    checks = {"golden": golden, "errors": errors, "keypad": keypad,
              "regenerate": regenerate}
    failures = checks[mode](keyplay, *rest)
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
