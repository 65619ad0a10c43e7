#!/usr/bin/python3
"""Counts what tools/run-tests.sh did and prints its summary, ending with the closing line.

usage: test-summary.py RECORD

RECORD has one line per stage, fields separated by tabs:
  passed   NAME
  failed   NAME  WHY
  ctest    NAME  EXIT_STATUS  JUNIT_FILE
  left-out NAME  WHY

A ctest run counts its test cases, read from the JUnit file that `ctest --output-junit`
wrote. Skipped and disabled tests count as neither passed nor failed and are named on the
line before the closing one. A run that failed without a failing test case to show for it
(no JUnit file, an unreadable one, no test cases, or a non-zero exit status) counts as one
failure of its own. Exit status 0 when nothing failed and something passed, 1 otherwise.
"""
import sys
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field

# Statuses of ctest's JUnit test cases. A "notrun" case is a skip only when its <skipped>
# message is one of ctest's skip reasons; otherwise the test could not start (a missing
# executable, a failed fixture), which ctest itself counts as a failure.
SKIP_REASONS = ("SKIP_RETURN_CODE=", "SKIP_REGULAR_EXPRESSION_MATCHED")


@dataclass
class Count:
    passed: int = 0
    failed: int = 0
    skipped: list = field(default_factory=list)
    failed_names: list = field(default_factory=list)


def read_junit(path):
    """The test cases of one ctest run as a Count, or the reason the file cannot be read."""
    try:
        root = ET.parse(path).getroot()
    except FileNotFoundError:
        return None, "no JUnit file"
    except (ET.ParseError, OSError) as error:
        return None, f"unreadable JUnit file ({error})"
    cases = root.iter("testcase")
    count = Count()
    seen = 0
    for case in cases:
        seen += 1
        name = case.get("name", "?")
        status = case.get("status")
        skipped = case.find("skipped")
        reason = skipped.get("message", "") if skipped is not None else ""
        if status == "run":
            count.passed += 1
        elif status == "disabled":
            count.skipped.append(f"{name}: disabled")
        elif status == "notrun" and reason.startswith(SKIP_REASONS):
            count.skipped.append(f"{name}: {reason}")
        else:
            count.failed += 1
            detail = reason or status or "no status"
            count.failed_names.append(name if status == "fail" else f"{name}: {detail}")
    if seen == 0:
        return None, "no test cases in the JUnit file"
    return count, None


def summarise(lines):
    """The summary's lines (the closing one last) and whether the whole run passed."""
    out = []
    total = Count()
    left_out = []
    for line in lines:
        fields = line.rstrip("\n").split("\t")
        kind, name, rest = fields[0], fields[1] if len(fields) > 1 else "?", fields[2:]
        if kind == "passed":
            total.passed += 1
            out.append(f"passed    {name}")
        elif kind == "failed":
            total.failed += 1
            out.append(f"failed    {name}" + (f": {rest[0]}" if rest and rest[0] else ""))
        elif kind == "left-out":
            left_out.append(name)
            out.append(f"left out  {name}" + (f": {rest[0]}" if rest and rest[0] else ""))
        elif kind == "ctest" and len(rest) == 2:
            exit_status, junit = rest
            count, problem = read_junit(junit)
            if count is None:
                count = Count(failed=1)
            elif exit_status != "0" and count.failed == 0:
                count.failed = 1
                problem = f"ctest exited with status {exit_status}"
            total.passed += count.passed
            total.failed += count.failed
            total.skipped += count.skipped
            text = f"{count.passed} passed, {count.failed} failed"
            if count.skipped:
                text += f", {len(count.skipped)} skipped"
            if count.failed_names:
                text += f" ({', '.join(count.failed_names)})"
            if problem:
                text += f" ({problem})"
            out.append(f"{'failed' if count.failed else 'passed':<9} {name}: {text}")
        elif kind:
            total.failed += 1
            out.append(f"failed    record line not understood: {line.strip()}")
    if total.passed + total.failed == 0:
        total.failed = 1
        out.append("failed    nothing was run")
    skipped = f"skipped: {len(total.skipped)} tests"
    if total.skipped:
        skipped += f" ({'; '.join(total.skipped)})"
    if left_out:
        skipped += f"; stages left out: {', '.join(left_out)}"
    out.append(skipped)
    out.append(f"tests: {total.passed} passed, {total.failed} failed")
    return out, total.failed == 0


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        print("tests: 0 passed, 1 failed")
        return 1
    try:
        with open(argv[1], encoding="utf-8") as record:
            lines = record.readlines()
    except OSError as error:
        lines = [f"failed\tthe stage record\t{error}\n"]
    out, ok = summarise(lines)
    print("\n".join(out))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
