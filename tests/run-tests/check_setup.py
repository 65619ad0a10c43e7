#!/usr/bin/python3
"""Checks tools/setup.sh's two groups of packages and what its run and test modes install.

usage: check_setup.py lists SOURCE_DIR     each package once; none of the test tools below in
                                           the run group
       check_setup.py modes SOURCE_DIR     each mode asks apt for its packages and no others,
                                           through stand-ins for apt, dpkg and the locale tools
       check_setup.py run_build SOURCE_DIR the preset the run command builds configures with
                                           the test and benchmark libraries hidden
"""
import json
import os
import pathlib
import re
import stat
import subprocess
import sys
import tempfile

# Packages that serve only tests, benchmarks or checks, each with what needs it; the run
# command must install none of them.
TEST_ONLY = {
    "googletest": "engine tests",
    "libgtest-dev": "engine tests",
    "libbenchmark-dev": "benchmarks",
    "libxtst-dev": "the benchmarks' X probe",
    "xvfb": "window tests",
    "xdotool": "window tests",
    "imagemagick": "window tests",
    "weston": "the Wayland test",
    "openbox": "window manager tests",
    "mutter": "window manager tests",
    "i3-wm": "window manager tests",
    "sway": "window manager tests",
    "orca": "the screen reader test",
    "espeak-ng": "the screen reader test",
    "python3-pil": "the asset redraw test",
    "clang-tidy": "the test command's checks",
    "clang-format": "the test command's checks",
    "libclang-rt-dev": "the sanitizer and fuzzing builds",
    "lintian": "the package check",
    "appstream": "the package check",
}


def printed(setup, mode):
    result = subprocess.run([setup, "--print", mode], capture_output=True, text=True,
                            check=True)
    return result.stdout.split()


def check_lists(source):
    setup = source / "tools" / "setup.sh"
    run, everything = printed(setup, "run"), printed(setup, "test")
    failures = []
    twice = sorted({p for p in everything if everything.count(p) > 1})
    if twice:
        failures.append(f"listed more than once: {' '.join(twice)}")
    if not set(run) <= set(everything):
        failures.append(f"run packages the test mode leaves out: {set(run) - set(everything)}")
    for package, need in TEST_ONLY.items():
        if package in run:
            failures.append(f"{package} is in the run group, but only {need} need it")
        elif package not in everything:
            failures.append(f"{package} ({need}) is in neither group")
    return failures


FAKES = {
    # Records every call, one JSON list of arguments a line.
    "apt-get": '#!/bin/sh\n/usr/bin/python3 -c \'import json,sys; print(json.dumps(sys.argv[1:]))\' "$@" >>"$FAKE_LOG/apt"\n',
    # Reports as installed the packages named in $FAKE_INSTALLED, one a line.
    "dpkg-query": '#!/bin/sh\nfor p; do :; done\ngrep -qx "$p" "$FAKE_INSTALLED" && echo "install ok installed"\n',
    # Every locale the tests need is there, so nothing is generated on this machine.
    "locale": '#!/bin/sh\necho locale >>"$FAKE_LOG/locale"\nprintf "de_DE.utf8\\nen_US.utf8\\nps_AF.utf8\\n"\n',
    "locale-gen": '#!/bin/sh\necho locale-gen >>"$FAKE_LOG/locale"\n',
    "sudo": '#!/bin/sh\nexec "$@"\n',
}


def run_with_fakes(setup, args, installed, work):
    bin_dir, log = work / "bin", work / "log"
    bin_dir.mkdir()
    log.mkdir()
    for name, text in FAKES.items():
        (bin_dir / name).write_text(text, encoding="utf-8")
        (bin_dir / name).chmod(stat.S_IRWXU)
    (work / "installed").write_text("".join(p + "\n" for p in installed), encoding="utf-8")
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", FAKE_LOG=str(log),
               FAKE_INSTALLED=str(work / "installed"))
    result = subprocess.run([setup, *args], env=env, capture_output=True, text=True,
                            check=False)
    calls = []
    if (log / "apt").exists():
        calls = [json.loads(line) for line in (log / "apt").read_text().splitlines()]
    return result, calls, (log / "locale").exists()


def asked_to_install(calls):
    """The packages of apt-get's install calls, or None when apt was not asked to install."""
    installs = [call[call.index("install") + 1:] for call in calls if "install" in call]
    if not installs:
        return None
    return [word for call in installs for word in call if not word.startswith("-")]


def check_modes(source):
    setup = source / "tools" / "setup.sh"
    run, everything = printed(setup, "run"), printed(setup, "test")
    # name, arguments, packages already installed, exit status, packages asked for (None:
    # apt not asked to install), whether the locales are looked at
    cases = [
        ("run installs the run group alone", ["run"], [], 0, run, False),
        ("test installs both groups", ["test"], [], 0, everything, True),
        ("no mode is the test mode", [], [], 0, everything, True),
        ("only what is missing is asked for", ["run"], run[1:], 0, run[:1], False),
        ("nothing missing: apt is left alone", ["test"], everything, 0, None, True),
        ("an unknown mode installs nothing", ["tests"], [], 2, None, False),
        ("printing installs nothing", ["--print", "run"], [], 0, None, False),
    ]
    failures = []
    for name, args, installed, status, asked, locales in cases:
        with tempfile.TemporaryDirectory(prefix="check-setup-") as work:
            result, calls, looked = run_with_fakes(setup, args, installed, pathlib.Path(work))
        got = asked_to_install(calls)
        if result.returncode != status:
            failures.append(f"{name}: exit status {result.returncode}, not {status}\n"
                            f"{result.stderr}")
        if got != asked:
            failures.append(f"{name}: apt asked for {got}, not {asked}")
        if looked != locales:
            failures.append(f"{name}: locales {'' if looked else 'not '}looked at")
    return failures


def check_run_build(source):
    command = (source / "tools" / "run-calculator.sh").read_text(encoding="utf-8")
    presets = set(re.findall(r"--preset\s+(\S+)", command))
    if len(presets) != 1:
        return [f"the run command should build one preset, not {sorted(presets)}"]
    preset = presets.pop()
    hidden = ["GTest", "benchmark", "X11"]
    with tempfile.TemporaryDirectory(prefix="check-setup-build-") as build:
        result = subprocess.run(
            ["cmake", "--preset", preset, "-B", build,
             *[f"-DCMAKE_DISABLE_FIND_PACKAGE_{p}=ON" for p in hidden]],
            cwd=source, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        errors = [line for line in result.stderr.splitlines() if line.strip()][:12]
        return [f"preset {preset} does not configure without {', '.join(hidden)}:",
                *errors]
    return []


CHECKS = {"lists": check_lists, "modes": check_modes, "run_build": check_run_build}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in CHECKS:
        sys.exit(__doc__)
    problems = CHECKS[sys.argv[1]](pathlib.Path(sys.argv[2]).resolve())
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)
