#!/usr/bin/python3
"""Checks the installed tree and the Debian package of the calculator.

Each subcommand is one CTest case; `install` and `package` are the fixtures the others use.
Nothing here needs root or touches the system's package database.
"""
import argparse
import datetime
import gzip
import json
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
MANPAGE = f"usr/share/man/man1/{PACKAGE}.1.gz"
# A native package: built by its upstream, so the changelog has no ".Debian" in its name.
CHANGELOG = f"usr/share/doc/{PACKAGE}/changelog.gz"
REQUIRED = (BINARY, DESKTOP, METAINFO, MANPAGE, CHANGELOG) + ICONS
# Only the package's own documentation may come along besides the required files.
ALLOWED_EXTRA = re.compile(rf"usr/share/doc/{PACKAGE}/[^/]+$")
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
# Lintian tags of severity error or warning the package may carry, each with the reason it
# cannot avoid them. Information tags never fail the check.
LINTIAN_ALLOWED = {}
LINTIAN_LINE = re.compile(r"^([A-Z]): ([^\s:]+)(?: [^\s:]+)?: (\S+)(.*)$")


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


def check_gzip_reproducible(path):
    """gzip -9 -n: no file name, no time stamp, best compression, so the bytes depend on the
    text alone."""
    head = Path(path).read_bytes()[:10]
    problems = []
    if head[:2] != b"\x1f\x8b":
        problems.append("is not gzip data")
    else:
        if head[3] & 0x08:
            problems.append("keeps the file name")
        if head[4:8] != bytes(4):
            problems.append("keeps a time stamp")
        if head[8] != 2:
            problems.append("is not compressed with -9")
    return [f"{path}: {p}" for p in problems]


def keypad_captions(keyplay):
    """(caption, group) of every button in the keypad table the program is built from."""
    table = json.loads(run(keyplay, "--keypad").stdout)
    return [(key["caption"], key["group"]) for key in table["keys"]]


def rendered_manpage(path):
    env = {**os.environ, "LC_ALL": "C.UTF-8", "MANWIDTH": "80"}
    done = run("man", "--warnings", "-l", path, env=env)
    if done.stderr.strip():
        raise Failure(f"man --warnings on {path}:\n{done.stderr}")
    return done.stdout


def section(text, heading, next_heading):
    match = re.search(rf"^\s*{heading}\n(.*?)^\s*{next_heading}\n", text, re.S | re.M)
    if not match:
        raise Failure(f"the manual page has no {heading} followed by {next_heading}")
    return match.group(1)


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
    problems = check_gzip_reproducible(root / MANPAGE) + check_gzip_reproducible(root / CHANGELOG)
    if problems:
        raise Failure("\n".join(problems))


def cmd_manpage(args):
    text = rendered_manpage(Path(args.destdir) / MANPAGE)
    problems = []
    if not re.search(rf"^Quorvane-Calculator {re.escape(args.version)}\s", text, re.M):
        problems.append(f"the footer does not name version {args.version}")
    keys = section(text, "Keys", "Rules")
    # The digits are named as one range; every other key by its caption, as a word of its own.
    for caption, group in keypad_captions(args.keyplay):
        if group != "Number" and not re.search(rf"(?<!\S){re.escape(caption)}(?=[\s,]|$)", keys):
            problems.append(f"the Keys section does not name the key {caption!r}")
    if problems:
        raise Failure("manual page:\n" + "\n".join(problems))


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
    # Without Qt's Wayland plugin the program cannot start on a Wayland desktop without XWayland;
    # without Liberation Sans the windows fall back to the wider DejaVu Sans.
    recommends = [d.strip() for d in fields.get("Recommends", "").split(",") if d.strip()]
    for wanted in ("qt6-wayland", "fonts-liberation"):
        if wanted not in recommends:
            problems.append(f"Recommends lacks {wanted}: {recommends}")
    # The program uses Qt's private API, so it needs the very Qt it was built against; Debian's
    # symbols files make dpkg-shlibdeps name it by the virtual package that Qt provides.
    abi = run("dpkg-query", "-W", "-f=${Provides}", "libqt6core6").stdout.strip()
    if not re.fullmatch(r"qt6-base-abi \(= [^)]+\)", abi):
        problems.append(f"the installed libqt6core6 provides no Qt ABI: {abi!r}")
    elif abi not in depends:
        problems.append(f"Depends lacks {abi}, the Qt its private API was built against: {depends}")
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


def cmd_changelog(args):
    """The changelog's newest entry is this package: its name, version and maintainer, dated
    with the release in the metainfo."""
    deb = the_deb(args.outdir)
    fields = control_fields(deb)
    with tempfile.TemporaryDirectory() as tmp:
        run("dpkg-deb", "-x", deb, tmp)
        changelog = Path(tmp) / "changelog"
        changelog.write_bytes(gzip.decompress((Path(tmp) / CHANGELOG).read_bytes()))
        entry = {f: run("dpkg-parsechangelog", "-l", changelog, "-S", f).stdout.strip()
                 for f in ("Source", "Version", "Distribution", "Urgency", "Maintainer", "Timestamp")}
    version = fields.get("Version")
    release = ET.parse(args.metainfo).getroot().find(f"releases/release[@version='{version}']")
    expected = {"Source": fields.get("Package"), "Version": version,
                "Maintainer": fields.get("Maintainer"), "Urgency": "medium"}
    problems = [f"{k}: {entry[k]!r}, the package says {v!r}" for k, v in expected.items() if entry[k] != v]
    if entry["Distribution"] not in ("unstable", "bookworm"):
        problems.append(f"Distribution: {entry['Distribution']!r}")
    if release is None:
        problems.append(f"the metainfo has no release {version}")
    else:
        day = datetime.datetime.fromtimestamp(int(entry["Timestamp"] or 0), datetime.timezone.utc)
        day = day.date().isoformat()
        if day != release.get("date"):
            problems.append(f"dated {day}, the metainfo's release {release.get('date')}")
    if problems:
        raise Failure("changelog:\n" + "\n".join(problems))


def cmd_lintian(args):
    done = run("lintian", "--fail-on", "none", "--no-tag-display-limit", the_deb(args.outdir))
    tags = [m.groups() for m in map(LINTIAN_LINE.match, done.stdout.splitlines()) if m]
    bad = [f"{code}: {tag}{rest}" for code, _, tag, rest in tags
           if code in "EW" and tag not in LINTIAN_ALLOWED]
    if bad:
        raise Failure("lintian:\n" + "\n".join(bad))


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
        "metainfo": ("destdir", "version", "docs"), "manpage": ("destdir", "version", "keyplay"),
        "package": ("build", "outdir"), "deb": ("build", "outdir", "version"),
        "changelog": ("outdir", "metainfo"), "lintian": ("outdir",), "starts": ("outdir",),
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
