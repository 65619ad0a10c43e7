#!/usr/bin/python3
"""Checks how tools/test-summary.py counts the stages of the test command.

usage: check_summary.py fixtures   the JUnit files in junit/ and stage records, as a table
       check_summary.py ctest      what this machine's ctest writes for passing, failing,
                                   skipped and unrunnable tests, counted as ctest counts them
"""
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
SUMMARY = HERE.parents[1] / "tools" / "test-summary.py"
JUNIT = HERE / "junit"


def summarise(record_lines, workdir):
    record = pathlib.Path(workdir) / "stages"
    record.write_text("".join("\t".join(fields) + "\n" for fields in record_lines),
                      encoding="utf-8")
    result = subprocess.run(["/usr/bin/python3", SUMMARY, record], capture_output=True,
                            text=True, check=False)
    return result.returncode, result.stdout.splitlines()


def ctest(exit_status, fixture):
    return ("ctest", "ci tests", str(exit_status), str(JUNIT / fixture))


# name, stage record, closing line, the line before it, lines the summary must also show
CASES = [
    ("all pass", [("passed", "ci configure"), ("passed", "ci build"), ctest(0, "all_pass.xml")],
     "tests: 5 passed, 0 failed", "skipped: 0 tests", ["passed    ci tests: 3 passed, 0 failed"]),
    ("one test fails", [ctest(8, "one_fail.xml")],
     "tests: 2 passed, 1 failed", "skipped: 0 tests",
     ["failed    ci tests: 2 passed, 1 failed (ui.calculations)"]),
    ("skipped and disabled tests count as neither", [ctest(0, "skipped.xml")],
     "tests: 1 passed, 0 failed",
     "skipped: 3 tests (ui.x11_end_to_end: SKIP_RETURN_CODE=77; engine.LocaleTest.Switch: "
     "SKIP_REGULAR_EXPRESSION_MATCHED; ui.screenshots_scale2: disabled)", []),
    ("a test that could not start is a failure", [ctest(8, "not_run.xml")],
     "tests: 1 passed, 2 failed", "skipped: 0 tests",
     ["failed    ci tests: 1 passed, 2 failed (ui.main_window: Unable to find executable, "
      "package.lintian: Fixture dependency failed)"]),
    ("missing JUnit file: the run failed", [ctest(0, "no_such_file.xml")],
     "tests: 0 passed, 1 failed", "skipped: 0 tests",
     ["failed    ci tests: 0 passed, 1 failed (no JUnit file)"]),
    ("empty JUnit file", [ctest(0, "empty.xml")], "tests: 0 passed, 1 failed",
     "skipped: 0 tests", []),
    ("JUnit file cut off", [ctest(8, "truncated.xml")], "tests: 0 passed, 1 failed",
     "skipped: 0 tests", []),
    ("no test cases", [ctest(8, "no_cases.xml")], "tests: 0 passed, 1 failed",
     "skipped: 0 tests",
     ["failed    ci tests: 0 passed, 1 failed (no test cases in the JUnit file)"]),
    ("ctest failed although every case passed", [ctest(8, "all_pass.xml")],
     "tests: 3 passed, 1 failed", "skipped: 0 tests",
     ["failed    ci tests: 3 passed, 1 failed (ctest exited with status 8)"]),
    ("a failed build and the tests it kept from running",
     [("passed", "ci configure"), ("failed", "ci build", "exit status 1"),
      ("failed", "ci tests", "not run: the build failed")],
     "tests: 1 passed, 2 failed", "skipped: 0 tests",
     ["failed    ci build: exit status 1", "failed    ci tests: not run: the build failed"]),
    ("two ctest runs and the other stages add up",
     [("passed", "setup"), ctest(0, "all_pass.xml"), ctest(8, "one_fail.xml"),
      ("failed", "format", "no C++ files listed by git"), ("passed", "tidy"),
      ("left-out", "fuzz", "QUORVANE_SKIP")],
     "tests: 7 passed, 2 failed", "skipped: 0 tests; stages left out: fuzz",
     ["failed    format: no C++ files listed by git", "left out  fuzz: QUORVANE_SKIP"]),
    ("nothing run is no pass", [("left-out", "ci", "QUORVANE_SKIP")],
     "tests: 0 passed, 1 failed", "skipped: 0 tests; stages left out: ci",
     ["failed    nothing was run"]),
    ("a record line not understood", [("passed", "setup"), ("ctest", "ci tests")],
     "tests: 1 passed, 1 failed", "skipped: 0 tests", []),
]


def fixtures():
    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        for name, record, closing, before, shown in CASES:
            status, lines = summarise(record, workdir)
            problems = []
            if lines[-2:] != [before, closing]:
                problems.append(f"ends with {lines[-2:]}, expected {[before, closing]}")
            if status != (0 if closing.endswith(" 0 failed") else 1):
                problems.append(f"exit status {status}")
            problems += [f"no line {line!r}" for line in shown if line not in lines]
            if problems:
                failures.append(f"{name}: " + "; ".join(problems) + "\n    " + "\n    ".join(lines))
    return failures


# A project whose tests cover the statuses ctest knows, and how each must be counted.
CTEST_PROJECT = """\
cmake_minimum_required(VERSION 3.25)
project(statuses NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME fails COMMAND false)
add_test(NAME fails_as_expected COMMAND false)
set_tests_properties(fails_as_expected PROPERTIES WILL_FAIL TRUE)
add_test(NAME skips COMMAND sh -c "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME disabled COMMAND true)
set_tests_properties(disabled PROPERTIES DISABLED TRUE)
add_test(NAME missing_executable COMMAND ${CMAKE_CURRENT_BINARY_DIR}/no-such-program)
add_test(NAME times_out COMMAND sleep 30)
set_tests_properties(times_out PROPERTIES TIMEOUT 1)
"""


def real_ctest():
    with tempfile.TemporaryDirectory() as workdir:
        work = pathlib.Path(workdir)
        (work / "CMakeLists.txt").write_text(CTEST_PROJECT, encoding="utf-8")
        subprocess.run(["cmake", "-S", work, "-B", work / "build"], check=True,
                       stdout=subprocess.DEVNULL)
        junit = work / "junit.xml"
        run = subprocess.run(["ctest", "--test-dir", work / "build", "--output-junit", junit],
                             capture_output=True, check=False)
        status, lines = summarise([("ctest", "statuses", str(run.returncode), str(junit))], work)
    expected = ["failed    statuses: 2 passed, 3 failed, 2 skipped "
                "(fails, missing_executable: Unable to find executable, times_out)",
                "skipped: 2 tests (skips: SKIP_RETURN_CODE=77; disabled: disabled)",
                "tests: 2 passed, 3 failed"]
    if lines != expected or status != 1:
        return [f"exit status {status}, summary:\n    " + "\n    ".join(lines)
                + "\n  expected:\n    " + "\n    ".join(expected)]
    return []


def main(argv):
    modes = {"fixtures": fixtures, "ctest": real_ctest}
    if len(argv) != 2 or argv[1] not in modes:
        print(__doc__, file=sys.stderr)
        return 2
    failures = modes[argv[1]]()
    for failure in failures:
        print(f"FAIL {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
