#!/usr/bin/env bash
# Checks that includes under src/ point down the layers only:
#   core <- platform <- store <- {run, review, info} <- shell <- main.cpp
# run, review and info do not include each other. Only main.cpp includes the
# terminal backend's header, and nothing in src/ but the headless backend
# itself includes the headless one. Prints every offending line; exits 1 if
# there is any.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
# forbid FOLDER LAYER...: no file under src/FOLDER includes "LAYER/...".
forbid() {
    local folder=$1
    shift
    local layer
    for layer in "$@"; do
        if grep -rnE "^#include \"$layer/" "src/$folder"; then status=1; fi
    done
}

forbid core platform store run review info shell
forbid platform store run review info shell
forbid store run review info shell
forbid run review info shell
forbid review run info shell
forbid info run review shell

# The backends: the terminal one is chosen by main.cpp alone, the headless
# one by the tests alone, and the terminal's private header stays inside it.
if grep -rnE '^#include "platform/terminal\.h"' src --include='*.cpp' --include='*.h' |
    grep -vE '^src/(main\.cpp|platform/terminal[a-z_]*\.cpp):'; then
    status=1
fi
if grep -rnE '^#include "platform/headless\.h"' src | grep -vE '^src/platform/headless\.cpp:'; then
    status=1
fi
if grep -rnE '^#include "platform/terminal_impl\.h"' src tools tests bench |
    grep -vE '^src/platform/terminal[a-z_]*\.cpp:'; then
    status=1
fi

if [ "$status" -ne 0 ]; then
    echo "check-layers: the includes above point the wrong way (see docs/architecture.md)" >&2
fi
exit "$status"
