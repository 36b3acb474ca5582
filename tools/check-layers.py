#!/usr/bin/env python3
"""Checks that every include under src/ and tools/ points down the layers.

The compiler itself says what each file includes: every source file is
preprocessed with the flags of its own compile command (compile_commands.json
of a configured build folder) and every header with the flags of a source
file of its folder, with -H, which lists the files each one opens. A file's
direct includes are the entries one level deep, whatever the form of the
#include line that named them (quotes or angle brackets, "../", blanks
around or after the #).

    check-layers.py BUILD_DIR           the whole tree; exit 1 on any offence
    check-layers.py BUILD_DIR --probe AS FILE
                                        FILE's includes as if it stood at AS
                                        (a path under src/ or tools/)

The layers, lowest first (docs/architecture.md):
    core <- platform <- store <- {run, review, info} <- shell <- main.cpp
run, review and info do not include one another. The platform's interface
(the headers in PLATFORM_INTERFACE) is all that the layers above it see; the
rest of src/platform is the two backends, chosen by main.cpp (the terminal)
or by the tests (headless). The evaluator in src/eval stands apart: it uses
the core, code page 437 and the review's pure layout and arithmetic headers.
"""

import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))

PLATFORM_INTERFACE = {
    "platform.h", "screen.h", "screen.cpp", "key.h", "glyphs.h",
    "palette.h", "clock.h", "cp437.h", "cp437.cpp", "record.h", "record_schema.h",
}
# What the evaluator takes from the program: code page 437, the review's
# headers that are layout and arithmetic only, and the trial record's names.
REVIEW_SHARED = {
    "src/review/coding.h",
    "src/review/chance.h",
    "src/review/layout.h",
    "src/platform/cp437.h",
    "src/platform/record_schema.h",
}

APP_LAYERS = {
    "core": {"core"},
    "platform": {"core", "platform"},
    "store": {"core", "platform", "store"},
    "run": {"core", "platform", "store", "run"},
    "review": {"core", "platform", "store", "review"},
    "info": {"core", "platform", "store", "info"},
    "shell": {"core", "platform", "store", "run", "review", "info", "shell"},
    "main": {"core", "platform", "store", "run", "review", "info", "shell"},
}


def unit(rel):
    """The layer a repository path belongs to, or None outside the tree."""
    parts = rel.split("/")
    if parts[0] == "tools":
        return "tool:" + parts[-1]
    if parts[0] != "src":
        return None
    if len(parts) == 2:
        return "main" if parts[1] == "main.cpp" else None
    if parts[1] == "platform" and parts[2] not in PLATFORM_INTERFACE:
        return "backend"
    return parts[1]


def allowed(src, dst):
    """None when src may include dst, else the reason it may not."""
    su, du = unit(src), unit(dst)
    base = os.path.basename(dst)
    sbase = os.path.basename(src)
    if du is None or src == dst:
        return None
    if du == "backend":
        if base == "terminal_impl.h":
            ok = su == "backend" and sbase.startswith("terminal")
        elif base == "terminal.h":
            ok = su == "main" or (su == "backend" and sbase.startswith("terminal"))
        elif base == "headless.h":
            ok = su == "backend" and sbase == "headless.cpp"
        elif base in ("posix_file.h", "sqlite_record.h"):
            ok = su == "backend" or su == "tool:aumi_init.cpp"
        else:
            ok = su == "backend"
        return None if ok else f"{dst} belongs to a backend that {src} may not use"
    if su == "backend":
        ok = du in ("core", "platform")
    elif su == "eval" or su == "tool:aumi_eval.cpp":
        ok = du in ("core", "eval") or dst in REVIEW_SHARED
    elif su == "tool:aumi_init.cpp":
        ok = du in ("core", "platform", "store")
    elif su == "tool:mkguide.cpp":
        ok = dst == "src/info/guide_format.h"
    elif su in APP_LAYERS:
        ok = du in APP_LAYERS[su]
    else:
        ok = False
    return None if ok else f"the {su} layer may not include {du} ({dst})"


def compile_args(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        # Warnings are beside the point here (a header preprocessed on its own
        # warns of its #pragma once).
        if a in ("-MD", "-MMD") or a.startswith("-W") or a == entry["file"]:
            continue
        out.append(a)
    return out


def direct_includes(args, path, extra=()):
    cmd = list(args) + list(extra) + ["-x", "c++", "-E", "-H", "-o", os.devnull, path]
    res = subprocess.run(cmd, capture_output=True, text=True)
    found = []
    for line in res.stderr.splitlines():
        m = re.match(r"^(\.+) (.*)$", line)
        if m and len(m.group(1)) == 1:
            found.append(os.path.realpath(m.group(2)))
    if res.returncode != 0:
        errors = [ln for ln in res.stderr.splitlines() if "error" in ln]
        raise RuntimeError(f"{path}: the compiler failed: {' '.join(errors[:3])}")
    return found


def rel(path):
    r = os.path.relpath(os.path.realpath(path), ROOT)
    return None if r.startswith("..") else r


def offences(src_rel, includes):
    out = []
    for inc in includes:
        dst = rel(inc)
        if dst is None:
            continue
        why = allowed(src_rel, dst)
        if why:
            out.append(f"{src_rel}: includes {dst}: {why}")
    return out


def load(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        return json.load(f)


def main(argv):
    if len(argv) not in (2, 5) or (len(argv) == 5 and argv[2] != "--probe"):
        print(__doc__.split("\n\n")[2], file=sys.stderr)
        return 2
    entries = load(argv[1])
    by_file, by_folder = {}, {}
    for e in entries:
        r = rel(os.path.join(e.get("directory", ""), e["file"]))
        if r and unit(r):
            by_file[r] = compile_args(e)
            by_folder.setdefault(os.path.dirname(r), compile_args(e))
    if not by_file:
        print("check-layers: no source of src/ or tools/ in compile_commands.json", file=sys.stderr)
        return 2
    any_args = next(iter(by_file.values()))

    if len(argv) == 5:
        as_rel, path = argv[3], argv[4]
        args = by_folder.get(os.path.dirname(as_rel), any_args)
        quote = os.path.join(ROOT, os.path.dirname(as_rel))
        bad = offences(as_rel, direct_includes(args, path, ["-iquote", quote]))
        for b in bad:
            print(b)
        return 1 if bad else 0

    jobs = []
    for r, args in by_file.items():
        jobs.append((r, args))
    for folder in ("src", "tools"):
        for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith(".h"):
                    r = rel(os.path.join(dirpath, name))
                    args = by_folder.get(os.path.dirname(r), any_args)
                    jobs.append((r, args))
    missing = [
        rel(os.path.join(d, n))
        for folder in ("src", "tools")
        for d, _, files in os.walk(os.path.join(ROOT, folder))
        for n in files
        if n.endswith(".cpp") and rel(os.path.join(d, n)) not in by_file
    ]

    def check(job):
        r, args = job
        return offences(r, direct_includes(args, os.path.join(ROOT, r)))

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        bad = [b for found in pool.map(check, jobs) for b in found]
    for m in missing:
        bad.append(f"{m}: not in the build's compile commands, so not checked")
    for b in sorted(bad):
        print(b)
    if bad:
        print("check-layers: the includes above point the wrong way (see docs/architecture.md)",
              file=sys.stderr)
        return 1
    print(f"check-layers: {len(jobs)} files, every include points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
