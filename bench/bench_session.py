"""What bench/startup and bench/clicks share: a private X server and session bus to measure
in, a clean environment for the programs they start, and the machine the report names."""
import os
import platform
import shutil
import signal
import subprocess
import sys

INNER_FLAG = "--inside-session"


def stop(proc, grace=3.0):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def clean_env(home):
    """This process's environment without toolkit and desktop variables, with a home and a
    runtime folder of its own in `home`."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QT_", "GTK_", "GDK_", "WAYLAND_", "XDG_"))}
    env.pop("SESSION_MANAGER", None)
    env.update(HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_DATA_HOME=f"{home}/.local/share", XDG_RUNTIME_DIR=f"{home}/run")
    os.makedirs(f"{home}/run", mode=0o700, exist_ok=True)
    return env


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.partition(":")[2].strip()
    return platform.processor() or "unknown CPU"


def inside_session(argv):
    """Whether this run is the one inside the session, and its arguments without the flag
    that says so."""
    if INNER_FLAG not in argv:
        return False, argv
    return True, [a for a in argv if a != INNER_FLAG]


def run_inside_session(name, script, argv, tcp=False):
    """Starts the private X server and the session bus, then runs `script` again inside them
    with `argv`; its exit status. With `tcp` the server listens on TCP as well (port 6000 +
    its display number), where the X server's own host list lets only this machine in."""
    for tool, package in (("Xvfb", "xvfb"), ("dbus-run-session", "dbus")):
        if not shutil.which(tool):
            sys.exit(f"{name}: {tool} is missing (apt-get install {package})")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                             "-listen" if tcp else "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = f.readline().strip()
    if not display:
        sys.exit(f"{name}: Xvfb did not start")
    try:
        env = {**os.environ, "DISPLAY": f":{display}"}
        done = subprocess.run(["dbus-run-session", "--", sys.executable, script, INNER_FLAG]
                              + argv, env=env)
        return done.returncode
    finally:
        stop(xvfb)
