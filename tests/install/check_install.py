#!/usr/bin/python3
"""Checks the installed tree and the Debian package of the calculator.

Each subcommand is one CTest case; `install` and `package` are the fixtures the others use.
Nothing here needs root or touches the system's package database.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

APP_ID = "example.quorvane.Calculator"
PACKAGE = "quorvane-calculator"
BINARY = "usr/bin/quorvane-calculator"
DESKTOP = f"usr/share/applications/{APP_ID}.desktop"
METAINFO = f"usr/share/metainfo/{APP_ID}.metainfo.xml"
ICON_SIZES = (32, 48, 64, 128, 256)
ICONS = tuple(f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES)
REQUIRED = (BINARY, DESKTOP, METAINFO) + ICONS
# Only the package's own documentation may come along besides the required files.
ALLOWED_EXTRA = re.compile(rf"usr/share/doc/{PACKAGE}/[^/]+$")
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


class Failure(Exception):
    pass


def run(*cmd, env=None, check=True):
    done = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if check and done.returncode != 0:
        raise Failure(f"{' '.join(map(str, cmd))} exited {done.returncode}\n{done.stdout}{done.stderr}")
    return done


def check_file_set(files, where):
    files = set(files)
    missing = [f for f in REQUIRED if f not in files]
    extra = sorted(f for f in files if f not in REQUIRED and not ALLOWED_EXTRA.match(f))
    problems = [f"missing from {where}: {f}" for f in missing]
    problems += [f"unexpected in {where}: {f}" for f in extra]
    if problems:
        raise Failure("\n".join(problems))


def files_under(root):
    return [p.relative_to(root).as_posix() for p in root.rglob("*") if p.is_file() or p.is_symlink()]


def desktop_entry(path):
    entry, group = {}, None
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            group = line.strip("[]")
        elif "=" in line and group == "Desktop Entry":
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
    return entry


def cmd_install(args):
    root = Path(args.destdir)
    shutil.rmtree(root, ignore_errors=True)
    run("cmake", "--install", args.build, "--prefix", "/usr", env={**os.environ, "DESTDIR": str(root)})


def cmd_tree(args):
    root = Path(args.destdir)
    check_file_set(files_under(root), "install tree")
    if not os.access(root / BINARY, os.X_OK):
        raise Failure(f"{BINARY} is not executable")
    for size, icon in zip(ICON_SIZES, ICONS):
        kind = run("file", "-b", root / icon).stdout
        if not kind.startswith(f"PNG image data, {size} x {size},"):
            raise Failure(f"{icon} is not a {size}x{size} PNG: {kind.strip()}")


def cmd_desktop(args):
    root = Path(args.destdir)
    run("desktop-file-validate", root / DESKTOP)
    entry = desktop_entry(root / DESKTOP)
    expected = {
        "Type": "Application",
        "Name": "Quorvane-Calculator",
        "GenericName": "Calculator",
        "GenericName[de]": "Taschenrechner",
        "Icon": APP_ID,
        "Categories": "Utility;Calculator;",
    }
    wrong = [f"{k}={entry.get(k)!r}, want {v!r}" for k, v in expected.items() if entry.get(k) != v]
    # The program reads no command line, so the launcher passes it nothing.
    if entry.get("Exec") != Path(BINARY).name:
        wrong.append(f"Exec={entry.get('Exec')!r}, want the bare program name found in bin/")
    for key in ("Comment", "Comment[de]", "Keywords", "Keywords[de]"):
        if not entry.get(key):
            wrong.append(f"{key} is missing")
    if wrong:
        raise Failure("desktop entry:\n" + "\n".join(wrong))


def cmd_metainfo(args):
    root = Path(args.destdir)
    # Without --no-net the validator would try to fetch the screenshot and the homepage.
    run("appstreamcli", "validate", "--no-net", root / METAINFO)
    component = ET.parse(root / METAINFO).getroot()
    problems = []
    if component.findtext("id") != APP_ID:
        problems.append(f"id is {component.findtext('id')!r}")
    launchable = component.find("launchable[@type='desktop-id']")
    if launchable is None or f"usr/share/applications/{launchable.text}" != DESKTOP:
        problems.append("launchable does not name the installed desktop entry")
    binary = component.findtext("provides/binary")
    if binary is None or f"usr/bin/{binary}" != BINARY:
        problems.append(f"provides/binary is {binary!r}")
    for tag in ("summary", "description"):
        langs = {e.get(XML_LANG) for e in component.findall(tag)} | {
            p.get(XML_LANG) for p in component.findall(f"{tag}/p")}
        if not {None, "de"} <= langs:
            problems.append(f"{tag} lacks an English or a German text")
    releases = component.findall("releases/release")
    if not releases or releases[0].get("version") != args.version:
        newest = releases[0].get("version") if releases else None
        problems.append(f"newest release is {newest!r}, the project is at {args.version}")
    images = [e.text for e in component.findall("screenshots/screenshot/image")]
    if not images:
        problems.append("no screenshot")
    # The web site publishes the pictures kept in docs/; a name must match one of them.
    for url in images:
        if not (Path(args.docs) / Path(url).name).is_file():
            problems.append(f"screenshot {url} is not among the pictures in {args.docs}")
    if problems:
        raise Failure("metainfo:\n" + "\n".join(problems))


def cmd_package(args):
    out = Path(args.outdir)
    shutil.rmtree(out, ignore_errors=True)
    run("cpack", "-G", "DEB", "--config", Path(args.build) / "CPackConfig.cmake", "-B", out)


def the_deb(outdir):
    debs = list(Path(outdir).glob(f"{PACKAGE}_*.deb"))
    if len(debs) != 1:
        raise Failure(f"expected one {PACKAGE} package in {outdir}, found {debs}")
    return debs[0]


def control_fields(deb):
    fields, key = {}, None
    for line in run("dpkg-deb", "--field", deb).stdout.splitlines():
        if line[:1] in (" ", "\t") and key:
            fields[key] += "\n" + line
        elif ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


def cmd_deb(args):
    deb = the_deb(args.outdir)
    run("dpkg-deb", "--info", deb)
    fields = control_fields(deb)
    arch = run("dpkg", "--print-architecture").stdout.strip()
    expected = {"Package": PACKAGE, "Version": args.version, "Section": "utils", "Architecture": arch}
    problems = [f"{k}: {fields.get(k)!r}, want {v!r}" for k, v in expected.items() if fields.get(k) != v]
    if not fields.get("Maintainer", "").endswith(">"):
        problems.append(f"Maintainer {fields.get('Maintainer')!r} has no address")
    if "\n" not in fields.get("Description", ""):
        problems.append("Description has no long text")
    depends = [d.strip() for d in fields.get("Depends", "").split(",") if d.strip()]
    # dpkg-shlibdeps writes versioned library packages; a hand-written list would rarely have them.
    for lib in ("libqt6widgets6", "libqt6core6", "libc6"):
        if not any(re.fullmatch(rf"{re.escape(lib)} \(>= [^)]+\)", d.split("|")[0].strip()) for d in depends):
            problems.append(f"Depends lacks a versioned {lib}: {depends}")
    config = (Path(args.build) / "CPackConfig.cmake").read_text()
    if "CPACK_DEBIAN_PACKAGE_DEPENDS" in config:
        problems.append("CPACK_DEBIAN_PACKAGE_DEPENDS is set: dependencies written by hand")
    listing = run("dpkg-deb", "--contents", deb).stdout.splitlines()
    files = [line.split(None, 5)[5].removeprefix("./") for line in listing if not line.startswith("d")]
    try:
        check_file_set([f.split(" -> ")[0] for f in files], "package")
    except Failure as e:
        problems.append(str(e))
    if problems:
        raise Failure("package:\n" + "\n".join(problems))


def cmd_starts(args):
    """The packaged binary, unpacked, opens its window on a real X server with the class its
    desktop entry promises, so docks can tie the window to the entry."""
    deb = the_deb(args.outdir)
    with tempfile.TemporaryDirectory() as tmp:
        run("dpkg-deb", "-x", deb, tmp)
        entry = desktop_entry(Path(tmp) / DESKTOP)
        # A server of its own on a free display: tests running in parallel cannot collide.
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        env["DISPLAY"] = f":{display}"
        program = subprocess.Popen([Path(tmp) / BINARY], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            found = run("timeout", "20", "xdotool", "search", "--sync", "--onlyvisible",
                        "--pid", str(program.pid), env=env, check=False)
            windows = found.stdout.split()
            if not windows:
                program.kill()
                raise Failure(f"no window appeared\n{program.communicate()[1]}")
            wm_class = run("xprop", "-id", windows[0], "WM_CLASS", env=env).stdout
        finally:
            program.kill()
            program.wait()
            xvfb.terminate()
            xvfb.wait()
        instance = re.search(r'WM_CLASS\(STRING\) = "([^"]*)"', wm_class)
        want = entry.get("StartupWMClass")
        if not instance or instance.group(1) != want:
            raise Failure(f"window class {wm_class.strip()!r}, desktop entry says StartupWMClass={want}")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    for name, needs in {
        "install": ("build", "destdir"), "tree": ("destdir",), "desktop": ("destdir",),
        "metainfo": ("destdir", "version", "docs"), "package": ("build", "outdir"),
        "deb": ("build", "outdir", "version"), "starts": ("outdir",),
    }.items():
        p = sub.add_parser(name)
        for arg in needs:
            p.add_argument(f"--{arg}", required=True)
    args = parser.parse_args()
    try:
        globals()[f"cmd_{args.command}"](args)
    except Failure as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
