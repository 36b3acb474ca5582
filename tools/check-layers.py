#!/usr/bin/env python3
"""Checks that every include under src/ and tools/ follows the library graph.

Each library's include directory holds only its own folder, so the compiler
itself refuses most includes across the graph. What it cannot refuse is
checked here: a relative path ("../review/stats.h") that reaches another
folder, a header (compiled only where it is included) that includes what its
library may not, and a private header of a library included from outside its
folder.

The compiler says what each file includes: every source file is
preprocessed with the flags of its own compile command (compile_commands.json
of a configured build folder) and every header with the flags of a source
file of its folder, with -H, which lists the files each one opens. A file's
direct includes are the entries one level deep, whatever the form of the
#include line that named them.

    check-layers.py BUILD_DIR           the whole tree; exit 1 on any offence
    check-layers.py BUILD_DIR --probe AS FILE
                                        FILE's includes as if it stood at AS
                                        (a path under src/ or tools/)

The graph, lowest first (docs/architecture.md):
    core <- format <- platform <- store <- {run, review, info} <- shell <- main.cpp
with the backends (src/backends/*) on the platform interface beside the
program, and the evaluator's three libraries beside it on the core and the
shared formats:
    format <- eval/read <- eval/judge <- eval/write <- tools/aumi_eval.cpp
"""

import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))

BASE = {"core", "format", "platform"}
APP = BASE | {"store", "run", "review", "info", "shell"}
# What the files of each folder may include, their own folder with it.
MAY_INCLUDE = {
    "core": {"core"},
    "format": {"core", "format"},
    "platform": BASE,
    "store": BASE | {"store"},
    "run": BASE | {"store", "run"},
    "review": BASE | {"store", "review"},
    "info": BASE | {"store", "info"},
    "shell": APP,
    "main": APP | {"backends/terminal"},
    "backends/random": {"core", "backends/random"},
    "backends/files": BASE | {"backends/files"},
    "backends/record_read": {"core", "format", "backends/record_read"},
    "backends/record": BASE | {"backends/record", "backends/record_read"},
    "backends/sound": BASE | {"backends/sound"},
    "backends/printer": BASE | {"backends/printer"},
    "backends/terminal": BASE | {"backends/" + b for b in
                                 ("files", "record", "random", "sound", "printer", "terminal")},
    "backends/headless": BASE | {"backends/random", "backends/headless"},
    "eval/read": {"core", "format", "eval/read"},
    "eval/judge": {"core", "format", "eval/read", "eval/judge", "backends/record_read"},
    "eval/write": {"core", "format", "eval/read", "eval/judge", "eval/write"},
    # A declared study reads trial records and their seal through the
    # record's library.
    "eval/study": {"core", "format", "eval/read", "eval/judge", "eval/study", "backends/record",
                   "backends/record_read"},
    "tool:aumi_init.cpp": BASE | {"store", "backends/files", "backends/record"},
    "tool:aumi_eval.cpp": {"core", "format", "eval/read", "eval/judge", "eval/write",
                           "eval/study"},
    "tool:mkguide.cpp": set(),
}
# Headers that only the files of their own folder may include.
PRIVATE = {"src/backends/terminal/terminal_impl.h"}
# Single headers a unit may include beyond its table above.
EXTRA = {"tool:mkguide.cpp": {"src/info/guide_format.h", "src/core/exit_status.h"}}


def unit(rel):
    """The library folder a repository path belongs to, or None outside the tree."""
    parts = rel.split("/")
    if parts[0] == "tools":
        return "tool:" + parts[-1]
    if parts[0] != "src":
        return None
    if len(parts) == 2:
        return "main" if parts[1] == "main.cpp" else None
    if parts[1] in ("backends", "eval") and len(parts) > 3:
        return parts[1] + "/" + parts[2]
    return parts[1]


def allowed(src, dst):
    """None when src may include dst, else the reason it may not."""
    su, du = unit(src), unit(dst)
    if du is None or src == dst:
        return None
    if dst in PRIVATE and os.path.dirname(src) != os.path.dirname(dst):
        return f"{dst} is private to {os.path.dirname(dst)}"
    may = MAY_INCLUDE.get(su, set())
    if du in may or dst in EXTRA.get(su, ()):
        return None
    return f"the {su} library may not include {du} ({dst})"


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
    found, refused = [], []
    for line in res.stderr.splitlines():
        m = re.match(r"^(\.+) (.*)$", line)
        if m and len(m.group(1)) == 1:
            found.append(os.path.realpath(m.group(2)))
        # GCC and clang say a header was not found in words of their own.
        m = re.search(r"fatal error: (.*): No such file or directory", line) or re.search(
            r"fatal error: '(.*)' file not found", line
        )
        if m:
            refused.append(m.group(1))
    if res.returncode != 0 and not refused:
        errors = [ln for ln in res.stderr.splitlines() if "error" in ln]
        raise RuntimeError(f"{path}: the compiler failed: {' '.join(errors[:3])}")
    return found, refused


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
        args = by_file.get(as_rel) or by_folder.get(os.path.dirname(as_rel), any_args)
        quote = os.path.join(ROOT, os.path.dirname(as_rel))
        found, refused = direct_includes(args, path, ["-iquote", quote])
        bad = offences(as_rel, found) + [
            f"{as_rel}: includes {name}: not in the include path of its library"
            for name in refused
        ]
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
        found, refused = direct_includes(args, os.path.join(ROOT, r))
        return offences(r, found) + [
            f"{r}: includes {name}: not in the include path of its library" for name in refused
        ]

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
