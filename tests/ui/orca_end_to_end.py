#!/usr/bin/python3
"""A blind user's run of the real program with Debian's screen reader: Orca in German, its
speech going through speech-dispatcher and espeak-ng to a null sound device, under openbox,
on a private Xvfb and D-Bus processes, with Orca's settings in a private home. Only the keyboard
is used (Tab, Shift+Tab and Space, through xdotool), and Orca's debug log, written line by
line, tells what was spoken:

- at start, the window's accessible name and then the focused key "0";
- every key the focus reaches is spoken with its accessible name, before and after a
  calculation alike;
- "5" "+" "3" "=" speaks the new readout texts "5,", "3," and "8", each once and as an
  utterance of its own, and "+" (which leaves the readout alone) speaks nothing more;
- "/" "0" "=" then reads the warning box as an alert with its text, then "OK";
- "Über" speaks the About window's name, its four texts in their order, then "OK";
- closing either box brings the focus back to the key that opened it, spoken again (the
  window asks the window manager for it; the test gives it no help);
- "Beenden" ends the program with status 0.

Usage: orca_end_to_end.py PROGRAM KEYPLAY WINDOW_TABLES, where `KEYPLAY --keypad` prints the
keypad table and WINDOW_TABLES the accessible names and the About texts. Exits 77
(skipped) when a tool is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from desktop_session import (BUS_ENVIRONMENT, SETTLE, Failure, Processes, Screen, Tables,
                             enable_accessibility, environment, run_test, share_with_the_bus,
                             wait_for)

TIMEOUT = 10.0
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'\s*(\{.*\})?$")
HANDED_ON = re.compile(r"SPEECH DISPATCHER: Speaking '(.*)'")
# Orca's German words: its role name for a push button, its echo of the keys pressed and
# its greeting once speech works.
BUTTON = "Druckknopf"
KEY_ECHOES = {"Tab", "Leerzeichen", "Umschalt links"}
GREETING = "Bildschirmleser an."
WARNING = ["Alarm Rechner.", "Division durch Null ist nicht möglich."]

ORCA_CUSTOMIZATIONS = """\
# Orca writes its debug log through a buffer; the test reads it while Orca runs.
from orca import debug
if debug.debugFile:
    debug.debugFile.reconfigure(line_buffering=True)
"""

# Debian's Orca through its own main(), but without its one-Orca-per-user rule: it refuses to
# start while any other Orca of the user runs, on any display, which would tie this test to
# every other run on the machine.
ORCA_LAUNCHER = """\
import runpy, sys
launcher = runpy.run_path(sys.argv[1], run_name="orca_launcher")["main"].__globals__
del sys.argv[1]
launcher["otherOrcas"] = lambda: []
launcher["setProcessName"] = lambda name: None
sys.argv[0] = "orca"
sys.exit(launcher["main"]())
"""

SPEECHD_CONF = """\
AudioOutputMethod "alsa"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "de"
"""

# No sound card: the speech goes to ALSA's null device.
ASOUNDRC = "pcm.!default { type null }\nctl.!default { type hw card 0 }\n"


def read_tables(keyplay, window_tables):
    """Focus place -> control name, and control name -> accessible name (the two windows'
    too), and the About texts: from the tables the program is built from."""
    tables = Tables(keyplay, window_tables)
    keypad = dict(enumerate(tables.focus_order))
    names = tables.names
    texts = tables.about_texts
    if len(texts) != 4:
        raise Failure(f"read {len(texts)} About texts from {window_tables}, want 4")
    for control in [*keypad.values(), "Calculator", "frmInfo"]:
        if control not in names:
            raise Failure(f"no accessible name for {control} from {window_tables}")
    return keypad, names, texts


class SpeechLog:
    """What Orca has spoken so far, read from its debug log as it grows."""

    def __init__(self, path):
        self.path = path
        self.file = None
        self.partial = ""
        self.spoken = []
        self.handed_on = []  # what Orca gave speech-dispatcher, in SSML

    def _read(self):
        if self.file is None:
            if not self.path.exists():
                return
            self.file = open(self.path, encoding="utf-8", errors="replace")
        chunk = self.file.read()
        if not chunk:
            return
        lines = (self.partial + chunk).split("\n")
        self.partial = lines.pop()
        for line in lines:
            found = SPOKEN.search(line)
            if found:
                self.spoken.append(found.group(1).strip())
            found = HANDED_ON.search(line)
            if found:
                self.handed_on.append(re.sub(r"<[^>]*>", "", found.group(1)))

    def wait_for(self, what, matches, start, timeout=TIMEOUT):
        """The index of the first utterance from `start` on that `matches`."""
        def found():
            self._read()
            # One past the index, so that the first utterance is a true value too.
            return next((i + 1 for i in range(start, len(self.spoken))
                         if matches(self.spoken[i])), None)
        try:
            return wait_for(f"Orca to speak {what}", found, timeout) - 1
        except Failure:
            raise Failure(f"Orca did not speak {what}; it spoke {self.spoken[start:]}")


def as_uttered(spoken):
    """The text Orca was given: it ends an utterance with a full stop where the text has no
    punctuation of its own ("8" is spoken as "8.", "5," as it is)."""
    return spoken[:-1] if spoken.endswith(".") and not spoken.endswith("..") else spoken


def private_home(root, env):
    home = root / "home"
    dirs = {"HOME": home, "XDG_CONFIG_HOME": home / ".config", "XDG_DATA_HOME": home / ".local/share",
            "XDG_CACHE_HOME": home / ".cache", "XDG_RUNTIME_DIR": root / "run"}
    for variable, path in dirs.items():
        path.mkdir(parents=True, exist_ok=True)
        env[variable] = str(path)
    os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
    (home / ".asoundrc").write_text(ASOUNDRC)
    speechd = dirs["XDG_CONFIG_HOME"] / "speech-dispatcher"
    speechd.mkdir()
    (speechd / "speechd.conf").write_text(SPEECHD_CONF)
    prefs = dirs["XDG_DATA_HOME"] / "orca"
    prefs.mkdir()
    (prefs / "orca-customizations.py").write_text(ORCA_CUSTOMIZATIONS)
    return prefs


def check(program, keyplay, window_tables):
    keypad, names, about_texts = read_tables(keyplay, window_tables)
    place_of = {control: place for place, control in keypad.items()}
    with tempfile.TemporaryDirectory() as tmp, Processes() as processes:
        root = Path(tmp)
        env = environment(without=("XDG_", "SPEECHD_"), LANG="de_DE.UTF-8", LANGUAGE="de")
        prefs = private_home(root, env)
        log = SpeechLog(root / "orca.log")
        processes.start_xvfb(env)
        try:
            run_session(processes, env, prefs, log, program, keypad, names, about_texts, place_of)
        except Failure:
            output = log.path.with_suffix(".out")
            if output.exists():
                print("Orca's own output ends:", *output.read_text(errors="replace")
                      .splitlines()[-15:], sep="\n", file=sys.stderr)
            raise


def run_session(processes, env, prefs, log, program, keypad, names, about_texts, place_of):
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    # The accessibility bus, and speech-dispatcher if Orca started one, speak German too.
    share_with_the_bus(env, names=(*BUS_ENVIRONMENT, "LANG", "LC_ALL", "LANGUAGE"))
    enable_accessibility(env)
    processes.start("openbox", "--sm-disable", env=env, **quiet)
    screen = Screen(env["DISPLAY"])
    screen.wait("the window manager", screen.window_manager_runs, SETTLE)
    screen.wait_window_manager_maps("openbox", lambda: True)
    processes.start("speech-dispatcher", "--run-single", "--timeout", "0", env=env, **quiet)
    # Orca would start a second one of its own, outside this processes, if it came too early.
    socket = Path(env["XDG_RUNTIME_DIR"]) / "speech-dispatcher" / "speechd.sock"
    wait_for("speech-dispatcher", socket.exists, SETTLE)
    orca = shutil.which("orca")
    with open(orca, encoding="utf-8") as script:
        interpreter = script.readline().removeprefix("#!").split()
    orca_output = open(log.path.with_suffix(".out"), "w")
    processes.start(*interpreter, "-c", ORCA_LAUNCHER, orca, "--debug-file", str(log.path),
                  "--user-prefs", str(prefs), env=env, stdout=orca_output, stderr=orca_output)
    orca_output.close()
    heard = log.wait_for("its greeting", lambda s: s == GREETING, 0, timeout=SETTLE)

    calculator = processes.start(program, env=env, **quiet)

    window_name = names["Calculator"]
    heard = log.wait_for(f"the window's name {window_name!r}",
                         lambda s: as_uttered(s) == window_name, heard + 1)
    start = heard
    heard = log.wait_for("the focused key 0", lambda s: s == f"{names[keypad[0]]} {BUTTON}.",
                         heard + 1)

    place = 0

    def move_to(control):
        """Tabs (or Shift+Tabs, whichever is shorter) to `control`; every key the focus
        passes must be spoken with its accessible name."""
        nonlocal heard, place
        target = place_of[control]
        count = len(keypad)
        forward = (target - place) % count
        step, key = (1, "Tab") if forward <= count - forward else (-1, "shift+Tab")
        while place != target:
            subprocess.run(["xdotool", "key", key], env=env, check=True)
            place = (place + step) % count
            name = names[keypad[place]]
            heard = log.wait_for(f"the key {name!r}", lambda s, n=name: s == f"{n} {BUTTON}.",
                                 heard + 1)

    def space():
        nonlocal heard
        subprocess.run(["xdotool", "key", "space"], env=env, check=True)
        heard = log.wait_for("the echo of Space", lambda s: s == "Leerzeichen", heard + 1)

    for control, readout in [("Number5", "5,"), ("Operator1", None), ("Number3", "3,"),
                             ("Operator4", "8"), ("Operator0", None), ("Number0", "0,")]:
        move_to(control)
        space()
        if readout is not None:
            heard = log.wait_for(f"the readout {readout!r}",
                                 lambda s, r=readout: as_uttered(s) == r, heard + 1)

    # "=" now divides by zero: the warning box is read as an alert, and OK goes back.
    move_to("Operator4")
    space()
    for utterance in [*WARNING, f"OK {BUTTON}."]:
        heard = log.wait_for(f"the warning box's {utterance!r}", lambda s, u=utterance: s == u,
                             heard + 1)
    subprocess.run(["xdotool", "key", "space"], env=env, check=True)
    heard = log.wait_for("the key Gleich again",
                         lambda s: s == f"{names['Operator4']} {BUTTON}.", heard + 1)

    move_to("Info")
    space()
    about_name = names["frmInfo"]
    about_start = log.wait_for(f"the About window {about_name!r}",
                               lambda s: about_name in s, heard + 1)
    heard = log.wait_for("OK in the About window", lambda s: s == f"OK {BUTTON}.", about_start)
    about_speech = " ".join(log.spoken[about_start:heard + 1])
    position = about_speech.find(about_name) + len(about_name)
    for text in about_texts:
        position = about_speech.find(text, position)
        if position < 0:
            raise Failure(f"the About window spoke {about_speech!r}, want {about_texts} in order")
        position += len(text)
    subprocess.run(["xdotool", "key", "space"], env=env, check=True)
    heard = log.wait_for("the key Über again", lambda s: s == f"{names['Info']} {BUTTON}.",
                         heard + 1)

    move_to("BeendenButn")
    subprocess.run(["xdotool", "key", "space"], env=env, check=True)
    try:
        status = calculator.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after Beenden")
    if status != 0:
        raise Failure(f"the program ended with status {status}, want 0")

    # Everything spoken in the main window that is neither a key's name, a key's echo nor
    # the warning box is a readout text: exactly the new ones, each once ("=" after the
    # warning shows "8" again).
    key_names = {f"{n} {BUTTON}." for n in names.values()}
    window = {f"{window_name}.", *WARNING, f"OK {BUTTON}."}
    others = [as_uttered(s) for s in log.spoken[start + 1:about_start]
              if s not in key_names and s not in KEY_ECHOES and s not in window]
    readouts = ["5,", "3,", "8", "0,", "8"]
    if others != readouts:
        raise Failure(f"besides the keys, Orca spoke {others}, want {readouts}")
    # ... and went on to speech-dispatcher, not only into the log.
    handed_on = [as_uttered(text.strip()) for text in log.handed_on]
    if any(text not in handed_on for text in others):
        raise Failure(f"Orca handed speech-dispatcher {handed_on}, not all of {others}")
    print("Orca spoke:", log.spoken[start:])


def main():
    program, keyplay, window_tables = sys.argv[1:4]
    return run_test(lambda: check(program, keyplay, window_tables),
                    ["Xvfb", "xdotool", "openbox", "orca", "speech-dispatcher"])


if __name__ == "__main__":
    sys.exit(main())
