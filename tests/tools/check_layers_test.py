#!/usr/bin/env python3
"""The layer check passes on the tree and fails on each wrong include.

Each probe is one include line checked as if it stood in a file of the tree,
through tools/check-layers.py --probe, so every form of #include and every
direction goes through the compiler as the real files do.

    check_layers_test.py SOURCE_DIR BUILD_DIR
"""

import os
import subprocess
import sys
import tempfile

# (where the probe stands, its include line, what the check must name, or
# None where the include is allowed). Most wrong includes do not even compile
# (each library sees only its own folder and the folders it links); the
# check names the file either way.
PROBES = [
    ("src/store/probe.cpp", '#include "review/stats.h"', "review/stats.h"),
    ("src/store/probe.cpp", "#include <review/stats.h>", "review/stats.h"),
    ("src/store/probe.cpp", '#include "../review/stats.h"', "src/review/stats.h"),
    ("src/store/probe.cpp", '# include "shell/menu.h"', "shell/menu.h"),
    ("src/store/probe.cpp", '   #include "run/run.h"', "run/run.h"),
    ("src/store/probe.cpp", '#include "backends/files/posix_file.h"', "backends/files/posix_file.h"),
    ("src/store/probe.cpp", '#include "../backends/files/posix_file.h"',
     "src/backends/files/posix_file.h"),
    ("src/core/probe.cpp", '#include "platform/screen.h"', "platform/screen.h"),
    ("src/format/cp437.cpp", '#include "platform/screen.h"', "platform/screen.h"),
    ("src/platform/screen.cpp", '#include "store/app.h"', "store/app.h"),
    ("src/backends/files/posix_file.cpp", '#include "shell/startup.h"', "shell/startup.h"),
    ("src/backends/files/posix_file.cpp", '#include "../../shell/startup.h"',
     "src/shell/startup.h"),
    ("src/backends/headless/headless.cpp", '#include "backends/terminal/terminal.h"',
     "backends/terminal/terminal.h"),
    ("src/review/probe.cpp", '#include "run/field.h"', "run/field.h"),
    ("src/review/probe.cpp", '#include "backends/headless/headless.h"',
     "backends/headless/headless.h"),
    ("src/shell/probe.cpp", '#include "../backends/terminal/terminal_impl.h"',
     "src/backends/terminal/terminal_impl.h"),
    ("src/shell/probe.cpp", '#include "backends/terminal/terminal.h"',
     "backends/terminal/terminal.h"),
    ("src/main.cpp", '#include "backends/terminal/terminal_impl.h"',
     "src/backends/terminal/terminal_impl.h"),
    ("src/eval/judge/probe.cpp", '#include "run/run.h"', "run/run.h"),
    ("src/eval/read/probe.cpp", '#include "store/datafile.h"', "store/datafile.h"),
    ("src/eval/write/probe.cpp", '#include "../../store/datafile.h"', "src/store/datafile.h"),
    ("src/eval/judge/probe.cpp", '#include "eval/write/report.h"', "eval/write/report.h"),
    ("src/run/probe.cpp", '#include "eval/read/printout.h"', "eval/read/printout.h"),
    ("src/shell/probe.cpp", '#include "../eval/read/printout.h"', "src/eval/read/printout.h"),
    ("tools/mkguide.cpp", '#include "store/datafile.h"', "store/datafile.h"),
    ("tools/aumi_eval.cpp", '#include "shell/startup.h"', "shell/startup.h"),
    ("src/shell/probe.cpp", '#include "run/run.h"', None),
    ("src/eval/read/probe.cpp", '#include "format/coding.h"', None),
    ("src/eval/write/probe.cpp", '#include "eval/judge/verdict.h"', None),
    ("src/main.cpp", '#include "backends/terminal/terminal.h"', None),
    ("src/backends/terminal/terminal.cpp", '#include "backends/terminal/terminal_impl.h"', None),
    ("tools/aumi_init.cpp", '#include "backends/files/posix_file.h"', None),
]


def main():
    source, build = sys.argv[1], sys.argv[2]
    check = [sys.executable, os.path.join(source, "tools", "check-layers.py"), build]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, (where, line, expected) in enumerate(PROBES):
            path = os.path.join(tmp, f"probe{i}.cpp")
            with open(path, "w") as f:
                f.write(line + "\n")
            res = subprocess.run(check + ["--probe", where, path], capture_output=True, text=True)
            if expected is None:
                if res.returncode != 0:
                    failures.append(f"{where}: {line}: refused: {res.stdout}{res.stderr}")
            elif res.returncode != 1 or expected not in res.stdout:
                failures.append(f"{where}: {line}: not caught (exit {res.returncode}): "
                                f"{res.stdout}{res.stderr}")
    tree = subprocess.run(check, capture_output=True, text=True)
    if tree.returncode != 0:
        failures.append(f"the tree: {tree.stdout}{tree.stderr}")
    for f in failures:
        print(f)
    print(f"{len(PROBES) + 1 - len(failures)} of {len(PROBES) + 1} checks as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
