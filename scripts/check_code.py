#!/usr/bin/env python3
"""The code checks of scripts/check-code.sh (see there); one check per run:

  check_code.py layers          every include follows the layer order of README.md
  check_code.py format          every C++ file of the tree is laid out as .clang-format says
  check_code.py tidy BUILD JOBS clang-tidy (.clang-tidy's checks) over the program's own sources

Files let off a check are listed in scripts/check-code-exemptions.txt; an entry that no longer
matches anything is a fault too, so that the list only shrinks. Faults are printed as
"path:line: ..."; the exit status is 1 when there is one.
"""
import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import resource
import shlex
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
CXX_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
# Folders outside the layers that may use every layer: nothing of the program includes them.
FREE = ("tests/", "bench/", "fuzz/")


def tree_files():
    """The files of the checkout (tracked, and new ones not ignored), relative to the top."""
    out = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                         check=True, capture_output=True, text=True).stdout
    return sorted({p for p in out.split("\0") if p and (ROOT / p).is_file()})


def cxx_files():
    return [p for p in tree_files() if pathlib.PurePosixPath(p).suffix in CXX_SUFFIXES]


def exemptions(check):
    """The entries of the exemption list for one check, each as the words after the check's name."""
    found = []
    for line in (ROOT / "scripts/check-code-exemptions.txt").read_text(encoding="utf-8").splitlines():
        words = line.split("#", 1)[0].split()
        if words and words[0] == check:
            found.append(tuple(words[1:]))
    return found


def read_layers():
    """The folders of README.md's layer list, top down: the first indented block under "## Layout",
    one layer per line that starts with a folder ("    ui/toolkit/      the widget layer ...")."""
    lines = (ROOT / "README.md").read_text(encoding="utf-8").splitlines()
    if "## Layout" not in lines:
        sys.exit("check-code: README.md has no \"## Layout\" section")
    layers, in_block = [], False
    for line in lines[lines.index("## Layout") + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("    "):
            in_block = True
            m = re.match(r"^    ([a-z0-9_]+(?:/[a-z0-9_]+)*/)(?:\s|$)", line)
            if m:
                layers.append(m.group(1))
        elif in_block and not line.strip():
            break
    if not layers:
        sys.exit("check-code: no layer list under README.md's \"## Layout\"")
    return layers


def layer_of(path, layers):
    """The layer that holds path: the longest listed folder it is in (sync/logic/ inside sync/)."""
    holding = [layer for layer in layers if path.startswith(layer)]
    return max(holding, key=len) if holding else None


def check_layers():
    """A file of a layer includes headers of its own layer and of the layers below it only, never
    one above it nor anything of the tests, benchmarks or fuzz targets. Every file of the program's
    folders is in a listed layer."""
    layers = read_layers()
    rank = {layer: i for i, layer in enumerate(layers)}  # 0: the top
    files = tree_files()
    present = set(files)
    program_tops = {layer.split("/")[0] + "/" for layer in layers}
    include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
    faults = [f"README.md: the layer {layer} holds no file" for layer in layers
              if not any(p.startswith(layer) for p in files)]
    for path in files:
        if pathlib.PurePosixPath(path).suffix not in CXX_SUFFIXES or path.startswith(FREE):
            continue
        own = layer_of(path, layers)
        if own is None:
            if path.startswith(tuple(program_tops)):
                faults.append(f"{path}: in no layer of README.md's list (add its folder there)")
            continue
        folder = pathlib.PurePosixPath(path).parent
        text = (ROOT / path).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = include.match(line)
            if not m:
                continue
            name = m.group(2)
            candidates = ([str(folder / name)] if m.group(1) == '"' else []) + [name]
            target = next((c for c in candidates if c in present), None)
            if target is None:
                continue  # a header of the system or of a library
            if target.startswith(FREE):
                faults.append(f"{path}:{number}: includes {target}: the program does not use {target.split('/')[0]}/")
                continue
            theirs = layer_of(target, layers)
            if theirs is None:
                faults.append(f"{path}:{number}: includes {target}, which is in no layer of README.md's list")
            elif rank[theirs] < rank[own]:
                faults.append(f"{path}:{number}: includes {target}: {own} may not use {theirs}, "
                              f"a layer above it in README.md's list")
    return report("layers", faults, f"the includes of {len(layers)} layers follow README.md's order")


def check_format():
    """clang-format --dry-run --Werror over every C++ file of the tree."""
    exempt = {e[0] for e in exemptions("format")}
    files = cxx_files()
    faults = [f"scripts/check-code-exemptions.txt: \"format {p}\" names no C++ file of the tree"
              for p in sorted(exempt - set(files))]
    checked = [p for p in files if p not in exempt]
    for p in sorted(exempt & set(files)):
        if subprocess.run(["clang-format", "--dry-run", "--Werror", p], cwd=ROOT, capture_output=True).returncode == 0:
            faults.append(f"scripts/check-code-exemptions.txt: {p} is formatted now: remove its \"format\" line")
    result = subprocess.run(["xargs", "-0", "-n", "50", "-P", str(os.cpu_count() or 1),
                             "clang-format", "--dry-run", "--Werror"],
                            cwd=ROOT, input="\0".join(checked), capture_output=True, text=True)
    faults += sorted({line.split(": error:")[0] + ": not formatted as .clang-format says (clang-format -i " +
                      line.split(":")[0] + ")" for line in result.stderr.splitlines() if ": error:" in line})
    if result.returncode != 0 and not faults:
        faults.append(f"clang-format failed: {result.stderr.strip()}")
    return report("format", faults, f"{len(checked)} C++ files formatted as .clang-format says")


def tidy_cache_dir():
    """Where clang-tidy's reports are kept between runs, outside the checkout."""
    if os.environ.get("BRISVANE_TIDY_CACHE"):
        return pathlib.Path(os.environ["BRISVANE_TIDY_CACHE"])
    return pathlib.Path(os.environ.get("XDG_CACHE_HOME") or pathlib.Path.home() / ".cache") / "brisvane-clang-tidy"


def tidy_key(entry, salt):
    """The cache key of one source's report: clang-tidy's version and configuration, the compile
    command and the source as the preprocessor gives it (every header it reads included). None
    when the source does not preprocess (clang-tidy then reports why)."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    if "-o" in words:
        i = words.index("-o")
        del words[i:i + 2]
    words = [w for w in words if w not in ("-c", "-MD") and not w.startswith(("-MF", "-MT"))]
    result = subprocess.run(words + ["-E"], cwd=entry["directory"], capture_output=True)
    if result.returncode != 0:
        return None
    digest = hashlib.sha256(salt)
    digest.update("\0".join(words).encode())
    digest.update(result.stdout)
    return digest.hexdigest()


UNITY_SOURCE = re.compile(r"/Unity/unity_\d+_cxx\.cxx$")
UNITY_MEMBER = re.compile(r'^#include "([^"]+)"$', re.M)


def tidy_units(build, layers):
    """The compile units of the program's sources in BUILD's compile_commands.json: {file: (entry,
    [sources])}, the sources relative to the top. In a build with BRISVANE_UNITY_LIBRARIES a unit
    is one of CMake's unity sources, which includes the sources of a library that compile together
    (the build has compiled them so): clang-tidy then parses the headers they share (the standard
    library, Tk, the JSON libraries; the most of its time) once per unit instead of once per source.
    What it finds in a source is the same either way: every finding is reported at the source's own
    path and lines (the header filter of .clang-tidy takes the sources a unit includes)."""
    database = pathlib.Path(build) / "compile_commands.json"
    if not database.is_file():
        sys.exit(f"check-code: no {database}: build first (scripts/build.sh)")
    units = {}
    for entry in json.loads(database.read_text(encoding="utf-8")):
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if UNITY_SOURCE.search(path):
            members = UNITY_MEMBER.findall(pathlib.Path(path).read_text(encoding="utf-8"))
        else:
            members = [path]
        members = [os.path.relpath(os.path.realpath(m), ROOT) for m in members]
        if members and all(layer_of(m, layers) and not m.startswith("..") for m in members):
            units.setdefault(path, (entry, members))
    return units


def check_tidy(build, jobs):
    """clang-tidy over the program's sources compiled in BUILD (its compile_commands.json), JOBS
    units at a time (see tidy_units). The tests, benchmarks and fuzz targets are left out; the
    headers of the program come in through the sources that include them. A unit whose preprocessed
    text, compile command and clang-tidy configuration are those of an earlier run takes that run's
    report from the cache (BRISVANE_TIDY_CACHE, default ~/.cache/brisvane-clang-tidy)."""
    layers = read_layers()
    units = tidy_units(build, layers)
    entries = {unit: entry for unit, (entry, _) in units.items()}
    sources = sorted({m for _, members in units.values() for m in members})
    exempt = {(e[0], e[1]) for e in exemptions("tidy") if len(e) == 2}
    diagnostic = re.compile(r"^(.+?):(\d+):(\d+): (warning|error): (.*?)(?: \[([\w.,-]+)\])?$")
    note = re.compile(r"^(.+?):(\d+):(\d+): note: (.*)$")
    cache = tidy_cache_dir()
    cache.mkdir(parents=True, exist_ok=True)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    salt = version + (ROOT / ".clang-tidy").read_bytes()

    def run(unit):
        """clang-tidy's report on the unit, and whether it came from the cache."""
        key = tidy_key(entries[unit], salt)
        kept = cache / f"{key}.txt" if key else None
        if kept and kept.is_file():
            return kept.read_text(encoding="utf-8"), True
        result = subprocess.run(["clang-tidy", "-p", str(build), "--quiet", unit], cwd=ROOT,
                                capture_output=True, text=True)
        if kept and result.returncode >= 0:  # not ended by a signal
            temporary = kept.with_suffix(f".{os.getpid()}.tmp")
            temporary.write_text(result.stdout, encoding="utf-8")
            temporary.replace(kept)
        return result.stdout, False

    before, start = resource.getrusage(resource.RUSAGE_CHILDREN), time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        reports = list(pool.map(run, sorted(entries)))
    outputs, hits = [r[0] for r in reports], sum(r[1] for r in reports)
    after, wall = resource.getrusage(resource.RUSAGE_CHILDREN), time.monotonic() - start
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

    findings, used = {}, set()
    for output in outputs:
        current = None
        for line in output.splitlines():
            m = diagnostic.match(line)
            if m:
                path = os.path.relpath(os.path.realpath(m.group(1)), ROOT)
                checks = (m.group(6) or "clang-diagnostic-error").split(",")
                key = (path, int(m.group(2)), int(m.group(3)), m.group(5))
                current = None
                if path.startswith("..") or not layer_of(path, layers):
                    continue  # a header of the system or of the tests
                hit = [(path, c) for c in checks if (path, c) in exempt]
                if hit:
                    used.update(hit)
                    continue
                current = findings.setdefault(key, (",".join(checks), []))
                continue
            n = note.match(line)
            # The size of a function too long ("91 lines including ... (threshold 80)").
            if n and current is not None and "threshold" in n.group(4) and n.group(4) not in current[1]:
                current[1].append(n.group(4))
    faults = [f"{p}:{line}:{col}: {message} [{checks}]" + ("".join(f"\n    {x}" for x in notes) if notes else "")
              for (p, line, col, message), (checks, notes) in sorted(findings.items())]
    faults += [f"scripts/check-code-exemptions.txt: \"tidy {p} {c}\" matches no finding: remove it"
               for p, c in sorted(exempt - used)]
    print(f"check-code tidy: {len(sources)} sources in {len(entries)} units ({hits} reports from the cache), "
          f"{jobs} at a time: "
          f"{wall:.0f} s, processor time {cpu:.0f} s", file=sys.stderr)
    return report("tidy", faults, f"no clang-tidy finding in {len(sources)} sources of the program")


def report(check, faults, good):
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-code {check}: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"check-code {check}: {good}", file=sys.stderr)
    return 0


def main(argv):
    if argv[:1] == ["layers"]:
        return check_layers()
    if argv[:1] == ["format"]:
        return check_format()
    if argv[:1] == ["tidy"] and len(argv) == 3:
        return check_tidy(argv[1], int(argv[2]))
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
