#!/usr/bin/python3
"""The real program's threads at its start, as the system it runs on limits them.

Held to some of the machine's CPUs (taskset), every thread of the running program, Qt's own
among them, may run on every one of those CPUs: none keeps the narrower mask of the thread it
was made from. Where no thread at all can be made (a limit of one task for its user), the
program starts all the same and waits in its event loop, with no word on stderr; it does not
end in std::terminate. Qt's X11 platform cannot run without its event thread, so that start is
on Qt's offscreen platform.

Usage: threads_at_start.py PROGRAM, inside a session bus of its own (dbus-run-session), so
that Qt's D-Bus thread is made. Exits 77 (skipped) without Xvfb, taskset, prlimit
or, run as root, setpriv.
"""
import os
import random
import subprocess
import sys
import tempfile

from desktop_session import Failure, Processes, Screen, environment, run_test, wait_for

# Generous: only lets the start settle.
TIMEOUT = 30
# The thread Qt's D-Bus module runs the session bus connection on.
DBUS_THREAD = "QDBusConnection"


def cpu_list(text):
    """The CPUs of a list as the kernel writes it: "0-3,8"."""
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def threads(pid):
    """Each thread's name and the CPUs it may run on."""
    found = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{task}/status") as f:
                allowed = next(line.split(":", 1)[1].strip() for line in f
                               if line.startswith("Cpus_allowed_list:"))
        except FileNotFoundError:
            continue  # a thread that has just ended
        found[f"{name} ({task})"] = cpu_list(allowed)
    return found


def every_thread_may_use_every_cpu_given(processes, program, env):
    given = sorted(os.sched_getaffinity(0))
    if len(given) < 2:
        print("one CPU here: no narrower mask to be left behind; the mask check is skipped")
        return
    listed = ",".join(map(str, given))
    # Connected before the program: a client that came and went alone (a poll through a
    # program of its own) would reset the X server and close the program's connection as
    # it is being made.
    screen = Screen(env["DISPLAY"])
    # A file, not a pipe: nobody reads it while the program runs.
    with tempfile.TemporaryFile("w+") as errors:
        calculator = processes.start("taskset", "-c", listed, program, env=env, stderr=errors)

        def started():
            if calculator.poll() is not None:
                errors.seek(0)
                raise Failure(f"the program ended with status {calculator.returncode}; "
                              f"its stderr: {errors.read()!r}")
            return screen.mapped_windows(calculator.pid) and any(
                n.startswith(DBUS_THREAD) for n in threads(calculator.pid))

        screen.wait_on_program(calculator, "the window and Qt's D-Bus thread", started, TIMEOUT)
        narrowed = {name: sorted(cpus) for name, cpus in threads(calculator.pid).items()
                    if cpus != set(given)}
        processes.end(calculator)
    if narrowed:
        raise Failure(f"held to CPUs {listed}, threads kept to fewer: {narrowed}")


def unused_uid():
    """A user id that no process here runs as, so that its count of tasks starts at none."""
    used = set()
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/status") as f:
                used.update(int(line.split()[1]) for line in f if line.startswith("Uid:"))
        except (FileNotFoundError, NotADirectoryError, PermissionError, ProcessLookupError):
            continue
    # From a random start: two runs of the test side by side would otherwise take the same one
    # and count each other's tasks.
    start = random.randrange(2_000_000_000, 2_100_000_000)
    return next(uid for uid in range(start, start + 100_000) if uid not in used)


def starts_where_no_thread_can_be_made(processes, program):
    with tempfile.TemporaryDirectory() as home:
        limit = ["prlimit", "--nproc=1"]
        if os.geteuid() == 0:
            # The limit binds every user but root, counted over all of the user's tasks.
            uid = unused_uid()
            os.chown(home, uid, uid)
            limit += ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]
        os.chmod(home, 0o700)
        env = environment(without=("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"),
                          QT_QPA_PLATFORM="offscreen", HOME=home, XDG_RUNTIME_DIR=home,
                          XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home)
        calculator = processes.start(*limit, program, env=env, stderr=subprocess.PIPE,
                                     text=True)

        def waiting():
            if calculator.poll() is not None:
                return "ended"
            with open(f"/proc/{calculator.pid}/wchan") as f:
                return f.read() == "do_sys_poll" and "in its event loop"

        state = wait_for("the program's event loop", waiting, TIMEOUT)
        running = [] if state == "ended" else list(threads(calculator.pid))
        processes.end(calculator)
        errors = calculator.stderr.read()
        if state == "ended":
            raise Failure(f"with no thread to be had the program ended with status "
                          f"{calculator.returncode}; its stderr: {errors!r}")
        if len(running) != 1 or errors:
            raise Failure(f"with no thread to be had: threads {running}, want the main one "
                          f"alone; stderr {errors!r}, want none")


def check(program):
    with tempfile.TemporaryDirectory() as runtime, Processes() as processes:
        env = environment(without=("WAYLAND_DISPLAY", "WAYLAND_SOCKET"),
                          XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=runtime)
        processes.start_xvfb(env)
        every_thread_may_use_every_cpu_given(processes, program, env)
        starts_where_no_thread_can_be_made(processes, program)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    needs = ["Xvfb", "taskset", "prlimit"] + (["setpriv"] if os.geteuid() == 0 else [])
    return run_test(lambda: check(sys.argv[1]), needs=needs)


if __name__ == "__main__":
    sys.exit(main())
