#!/usr/bin/python3
"""Builds the Debian package twice, from two copies of the source, and checks it as Debian
checks its own: the program hardened, both packages the same to the byte, lintian silent.

Each subcommand is one CTest case; `twice` is the fixture the others use. The copies are git
clones of the source's commit carrying the working tree's files, in folders of different
names and depths. The second build runs later, with another umask, time zone and locale, and
with the build's own list of hardening flags instead of dpkg-buildflags, so that both ways of
getting them must give the same program.
"""
import argparse
import collections
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

# Shared with the install checks; no compiled copy of them is left in the source tree.
sys.dont_write_bytecode = True
from check_install import BINARY, LINTIAN_LINE, Failure, run, the_deb

# Where each build's copy of the source goes, under the work folder, and how it differs.
BUILDS = {
    "first": {"copy": "a/quorvane-calculator", "umask": 0o022, "TZ": "UTC",
              "LC_ALL": "C.UTF-8", "configure": []},
    "second": {"copy": "second-build/elsewhere/src", "umask": 0o077, "TZ": "Pacific/Kiritimati",
               "LC_ALL": "de_DE.UTF-8", "configure": ["-DQUORVANE_DPKG_BUILDFLAGS=OFF"]},
}
PRESET = "program"
# Kept from the builds: what would give them flags, a compiler or times from outside.
NOT_INHERITED = re.compile(r"^(SOURCE_DATE_EPOCH|DEB_\w+|CPPFLAGS|CFLAGS|CXXFLAGS|LDFLAGS|CXX|CC|"
                        r"CMAKE_\w+)$")
ENDBR64 = "endbr64"


def git(source, *args):
    return run("git", "-C", source, *args).stdout


def copy_source(source, dest):
    """A clone of the source's commit, its working tree replaced by the source's files as they
    are now, tracked or new, so that what is tested is what is being changed."""
    if run("git", "-C", source, "rev-parse", "--is-inside-work-tree", check=False).returncode:
        raise Failure(f"{source} is not a git checkout: the package's times are its last commit's")
    run("git", "clone", "--quiet", "--shared", "--no-checkout", source, dest)
    names = git(source, "ls-files", "-z", "--cached", "--others", "--exclude-standard").split("\0")
    for name in filter(None, names):
        src, dst = Path(source) / name, Path(dest) / name
        if not src.exists() and not src.is_symlink():
            continue  # deleted in the working tree
        dst.parent.mkdir(parents=True, exist_ok=True)
        if src.is_symlink():
            dst.symlink_to(os.readlink(src))
        else:
            shutil.copy(src, dst)


def build(copy, outdir, jobs, how):
    env = {k: v for k, v in os.environ.items() if not NOT_INHERITED.match(k)}
    env.update(TZ=how["TZ"], LC_ALL=how["LC_ALL"])
    steps = (["cmake", "--preset", PRESET, *how["configure"]],
             ["cmake", "--build", "--preset", PRESET, "-j", str(jobs)],
             ["cpack", "-G", "DEB", "--config", f"build/{PRESET}/CPackConfig.cmake", "-B", outdir])
    for step in steps:
        done = subprocess.run(step, cwd=copy, env=env, umask=how["umask"],
                              capture_output=True, text=True)
        if done.returncode:
            raise Failure(f"in {copy}: {' '.join(step)} exited {done.returncode}\n"
                          f"{done.stdout[-4000:]}{done.stderr[-4000:]}")


def cmd_twice(args):
    work = Path(args.workdir).resolve()
    shutil.rmtree(work, ignore_errors=True)
    for name, how in BUILDS.items():
        copy = work / how["copy"]
        copy_source(args.source, copy)
        build(copy, work / name, args.jobs, how)


# What a package's archive says of each file in it, and the file's bytes.
Entry = collections.namedtuple("Entry", "name kind mode uid gid owner group mtime sha256 content")
FIELDS = Entry._fields[:-1]


def ar_members(deb):
    """(name, mtime, uid, gid, mode, data) of each member of the .deb's ar archive, in order."""
    data = Path(deb).read_bytes()
    if not data.startswith(b"!<arch>\n"):
        raise Failure(f"{deb} is not an ar archive")
    members, at = [], 8
    while at < len(data):
        head = data[at:at + 60].decode("ascii")
        size = int(head[48:58])
        members.append((head[:16].strip().rstrip("/"), int(head[16:28]), int(head[28:34]),
                        int(head[34:40]), head[40:48].strip(), data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return members


def tar_entries(member):
    with tarfile.open(fileobj=io.BytesIO(member), mode="r:*") as tar:
        entries = []
        for e in tar:
            content = tar.extractfile(e).read() if e.isfile() else b""
            entries.append(Entry(e.name, e.type.decode(), oct(e.mode), e.uid, e.gid, e.uname,
                                 e.gname, e.mtime, hashlib.sha256(content).hexdigest(), content))
        return entries


def package_tars(deb):
    """The entries of the control and the data archive, by member name."""
    return {name: tar_entries(data) for name, *_, data in ar_members(deb)
            if name.startswith(("control.tar", "data.tar"))}


def differences(first, second):
    """What tells the two packages apart, member by member and file by file."""
    found = []
    a, b = ar_members(first), ar_members(second)
    if [m[:5] for m in a] != [m[:5] for m in b]:
        found.append(f"ar members: {[m[:5] for m in a]} against {[m[:5] for m in b]}")
    ta, tb = package_tars(first), package_tars(second)
    for member in sorted(set(ta) | set(tb)):
        ea = {e.name: e for e in ta.get(member, [])}
        eb = {e.name: e for e in tb.get(member, [])}
        for name in sorted(set(ea) | set(eb)):
            if name not in ea or name not in eb:
                found.append(f"{member} {name}: only in the {'first' if name in ea else 'second'}")
                continue
            for field in FIELDS:
                if getattr(ea[name], field) != getattr(eb[name], field):
                    found.append(f"{member} {name}: {field} {getattr(ea[name], field)} against "
                                 f"{getattr(eb[name], field)}")
        if list(ea) != list(eb):
            found.append(f"{member}: the entries come in another order")
    return found or ["the archives differ in bytes outside the entries (compression?)"]


def cmd_same(args):
    work = Path(args.workdir)
    first, second = the_deb(work / "first"), the_deb(work / "second")
    problems = []
    if first.read_bytes() != second.read_bytes():
        problems += ["the two packages differ:"] + differences(first, second)
    # Identical packages can still both carry a build's clock, owner, umask or folder.
    commit_time = int(git(args.source, "log", "-1", "--format=%ct"))
    folders = [str(Path(args.source).resolve()).encode()]
    folders += [str((work / how["copy"]).resolve()).encode() for how in BUILDS.values()]
    for name, mtime, uid, gid, mode, _ in ar_members(first):
        if (mtime, uid, gid, mode) != (commit_time, 0, 0, "100644"):
            problems.append(f"ar member {name}: time {mtime}, owner {uid}:{gid}, mode {mode}")
    for member, entries in package_tars(first).items():
        names = [e.name for e in entries]
        # cpack writes the control files in an order of its own, the data as it finds them.
        if member.startswith("data.tar") and names != sorted(names):
            problems.append(f"{member}: entries not in sorted order, as the file system gave them")
        for e in entries:
            if (e.uid, e.gid, e.owner, e.group) != (0, 0, "root", "root"):
                problems.append(f"{member} {e.name}: owned by {e.owner}:{e.group} ({e.uid}:{e.gid})")
            if e.mtime != commit_time:
                problems.append(f"{member} {e.name}: time {e.mtime}, the last commit's is {commit_time}")
            executable = e.kind == tarfile.DIRTYPE.decode() or e.name.endswith(BINARY)
            if member.startswith("data.tar") and e.mode != ("0o755" if executable else "0o644"):
                problems.append(f"{member} {e.name}: mode {e.mode}")
            for folder in folders:
                if folder in e.content:
                    problems.append(f"{member} {e.name}: holds the build's folder {folder.decode()}")
    if problems:
        raise Failure("\n".join(problems))


def readelf(*args):
    return run("readelf", "-W", *args).stdout


def x86_cet_properties(path):
    return set(re.findall(r"\b(IBT|SHSTK)\b",
                          " ".join(re.findall(r"x86 feature: (.*)", readelf("-n", path)))))


def function_entries(binary):
    """Where each function of the program starts, from the unwind tables a stripped program
    keeps, and the ones there whose first instruction is an IBT landing pad."""
    starts = {int(a, 16) for a in re.findall(r"FDE cie=\S+ pc=([0-9a-f]+)\.\.",
                                              readelf("--debug-dump=frames", binary))}
    code = run("objdump", "-d", "--no-show-raw-insn", binary).stdout
    pads = {int(a, 16) for a in re.findall(rf"^\s*([0-9a-f]+):\s+{ENDBR64}\b", code, re.M)}
    return starts, starts & pads


def check_control_flow(binary):
    """-fcf-protection: landing pads at the functions' entries. The ELF note that marks a
    program IBT and SHSTK ready is made by the linker only if every object linked carries it,
    the C library's start files too; where they do, the program must."""
    starts, padded = function_entries(binary)
    problems = []
    # GCC leaves the pad out of functions it knows to be called directly only.
    if not starts or len(padded) < len(starts) / 2:
        problems.append(f"{len(padded)} of {len(starts)} functions start with {ENDBR64}: "
                        "not built with -fcf-protection")
    start_files = [run("c++", f"-print-file-name={f}").stdout.strip()
                   for f in ("Scrt1.o", "crti.o", "crtn.o")]
    if all(x86_cet_properties(f) == {"IBT", "SHSTK"} for f in start_files):
        if x86_cet_properties(binary) != {"IBT", "SHSTK"}:
            problems.append("no IBT and SHSTK note, though the C library's start files have it")
    return problems


def cmd_hardened(args):
    deb = the_deb(Path(args.workdir) / "first")
    with tempfile.TemporaryDirectory() as tmp:
        run("dpkg-deb", "-x", deb, tmp)
        binary = Path(tmp) / BINARY
        header, dynamic = readelf("-h", binary), readelf("-d", binary)
        segments, symbols = readelf("-l", binary), readelf("--dyn-syms", binary)
        imported = set(re.findall(r"\bUND (\w+)", symbols))
        flags = " ".join(re.findall(r"\((?:FLAGS|FLAGS_1)\)\s+(.*)", dynamic))
        problems = []
        if not re.search(r"Type:\s+DYN", header) or "PIE" not in flags:
            problems.append("not a position-independent executable")
        if "GNU_RELRO" not in segments:
            problems.append("no read-only relocations (-z relro)")
        if not {"BIND_NOW", "NOW"} & set(flags.split()):
            problems.append("symbols bound lazily (no -z now)")
        if "__stack_chk_fail" not in imported:
            problems.append("no stack protector (__stack_chk_fail)")
        if not any(re.fullmatch(r"__\w+_chk", s) and s != "__stack_chk_fail" for s in imported):
            problems.append("no checked C library functions (_FORTIFY_SOURCE)")
        if re.search(r"Machine:\s+Advanced Micro Devices X86-64", header):
            problems += check_control_flow(binary)
    if problems:
        raise Failure(f"{BINARY} in {deb.name}:\n" + "\n".join(problems))


def cmd_lintian(args):
    """Every tag lintian has, the pedantic ones and the information too; a tag the package
    cannot avoid is overridden in the package, with its reason, and then not shown."""
    deb = the_deb(Path(args.workdir) / "first")
    done = run("lintian", "--display-info", "--pedantic", "--fail-on", "none",
               "--tag-display-limit", "0", deb)
    tags = [line for line in done.stdout.splitlines() if LINTIAN_LINE.match(line)]
    if tags:
        raise Failure("lintian:\n" + "\n".join(tags))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    for name, needs in {"twice": ("source", "workdir", "jobs"), "same": ("source", "workdir"),
                        "hardened": ("workdir",), "lintian": ("workdir",)}.items():
        p = sub.add_parser(name)
        for arg in needs:
            p.add_argument(f"--{arg}", required=True, type=int if arg == "jobs" else str)
    args = parser.parse_args()
    try:
        globals()[f"cmd_{args.command}"](args)
    except Failure as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
