#!/usr/bin/python3
"""Runs tools/run-tests.sh on broken copies of the project and checks that it counts the
failure: a non-zero exit status, the failed stages named, and the closing line last.

usage: check_run_tests.py SOURCE_DIR

Each case copies the files git lists into a temporary folder (which is no git checkout),
breaks one thing and runs the copy's own script with the other stages left out. Nothing
here runs the real suite: every case fails before ctest would start.
"""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile

# Set for the script under test: if a copy ever reached its own ctest, this test must not
# run the copy again inside it.
NESTED = "QUORVANE_CHECKING_RUN_TESTS"


def break_engine_source(copy):
    source = sorted((copy / "engine" / "src").glob("*.cpp"))[0]
    source.write_text("#error deliberately broken\n" + source.read_text(encoding="utf-8"),
                      encoding="utf-8")


def break_configuring(copy):
    lists = copy / "CMakeLists.txt"
    lists.write_text(lists.read_text(encoding="utf-8") + 'message(FATAL_ERROR "broken")\n',
                     encoding="utf-8")


def no_change(copy):
    pass


# name, what to break, stages left out, closing line, lines the summary must show
CASES = [
    ("an engine source that does not compile", break_engine_source,
     "setup asan tsan format tidy fuzz", "tests: 1 passed, 2 failed",
     ["passed    ci configure", "failed    ci build: exit status 1",
      "failed    ci tests: not run: the build failed"]),
    ("the sanitizer builds each count their own build and tests", break_engine_source,
     "setup ci format tidy fuzz", "tests: 2 passed, 4 failed",
     ["passed    asan configure", "failed    asan build: exit status 1",
      "failed    asan tests: not run: the build failed",
      "passed    tsan configure", "failed    tsan build: exit status 1",
      "failed    tsan tests: not run: the build failed"]),
    ("configuring fails: no build, no tests, no clang-tidy", break_configuring,
     "setup asan tsan format fuzz", "tests: 0 passed, 4 failed",
     ["failed    ci configure: exit status 1", "failed    ci build: not run: configuring failed",
      "failed    ci tests: not run: configuring failed",
      "failed    tidy: not run: needs the ci preset configured"]),
    ("outside a git checkout the formatting has no files to check", no_change,
     "setup ci asan tsan tidy fuzz", "tests: 0 passed, 1 failed",
     ["failed    format: no C++ files listed by git"]),
]


def copy_tracked_files(source, copy):
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    for name in listed.decode("utf-8", "surrogateescape").split("\0"):
        path = source / name
        if name and path.is_file():
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(path, copy / name)


def run_script(copy, skip):
    env = dict(os.environ, QUORVANE_SKIP=skip, QUORVANE_JOBS="2", **{NESTED: "1"})
    process = subprocess.Popen([copy / "tools" / "run-tests.sh"], cwd=copy, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    try:
        output, _ = process.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        return None, output.decode(errors="replace").splitlines()
    return process.returncode, output.decode(errors="replace").splitlines()


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if os.environ.get(NESTED):
        print("FAIL the test command reached its own tests in a copy that should not build")
        return 1
    source = pathlib.Path(argv[1]).resolve()
    failures = []
    for name, breakage, skip, closing, shown in CASES:
        with tempfile.TemporaryDirectory(prefix="quorvane-run-tests-") as workdir:
            copy = pathlib.Path(workdir)
            copy_tracked_files(source, copy)
            breakage(copy)
            status, lines = run_script(copy, skip)
        problems = []
        if status is None:
            problems.append("did not finish within 90 s")
        elif status == 0:
            problems.append("exit status 0")
        if not lines or not re.fullmatch(r"tests: \d+ passed, [1-9]\d* failed", lines[-1]):
            problems.append(f"last line {lines[-1] if lines else None!r} counts no failure")
        elif lines[-1] != closing:
            problems.append(f"last line {lines[-1]!r}, expected {closing!r}")
        problems += [f"no line {line!r}" for line in shown if line not in lines]
        if problems:
            tail = "\n    ".join(lines[-25:])
            failures.append(f"{name}: " + "; ".join(problems) + f"\n  output ends:\n    {tail}")
    for failure in failures:
        print(f"FAIL {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
