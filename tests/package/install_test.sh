#!/usr/bin/env bash
# make install and make uninstall (tools/install.sh) with DESTDIR: every file
# lands under DESTDIR and nowhere else, sudo is asked for only where DESTDIR
# cannot be written and then gets DESTDIR on its command line, uninstalling
# needs no build folder and removes exactly what the install put there and
# the folders it made.
#
#   tests/package/install_test.sh SOURCE BUILD
set -euo pipefail
src=$1
build=$2
script=$src/tools/install.sh
work=$(mktemp -d)
# cmake --install writes its list into the build folder: the ordinary user
# of the cases below may write there for the test's time.
build_mode=$(stat -c %a "$build")
trap 'rm -rf -- "$work"; chmod "$build_mode" "$build"' EXIT
chmod o+w "$build"
chmod 755 "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A sudo that only notes what it was asked to run, and refuses.
mkdir "$work/bin"
cat >"$work/bin/sudo" <<'EOF'
#!/bin/sh
echo "$*" >>"$SUDO_LOG"
exit 1
EOF
chmod 755 "$work/bin/sudo"
export SUDO_LOG=$work/sudo.log
: >"$SUDO_LOG"
chmod 666 "$SUDO_LOG"
export PATH=$work/bin:$PATH
as_user() {
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    env PATH="$PATH" SUDO_LOG="$SUDO_LOG" HOME="$work" "$@"
}

# The prefix the build was configured for, which the programs know.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
expected=(
  "$prefix/games/aumi" "$prefix/games/aumi-init" "$prefix/games/aumi-play"
  "$prefix/share/games/aumi/AUMI.TXT" "$prefix/share/games/aumi/install-manifest"
  "$prefix/share/man/man6/aumi.6.gz" "$prefix/share/man/man6/aumi-init.6.gz"
  "$prefix/share/man/man6/aumi-play.6.gz" "$prefix/share/applications/aumi.desktop"
  "$prefix/share/doc/aumi/copyright" "$prefix/share/doc/aumi/changelog.gz"
)
if [ -e "$build/aumi-eval" ]; then
  expected+=("$prefix/bin/aumi-eval" "$prefix/share/man/man1/aumi-eval.1.gz")
fi

# What a staging folder holds, files and folders, one a line, sorted.
tree() { (cd "$1" && find . -mindepth 1 | sort); }

check_installed() {
  local stage=$1 f
  for f in "${expected[@]}"; do
    [ -f "$stage$f" ] || fail "$stage$f was not installed"
  done
  # The installed launcher runs the installed programs, not the built ones.
  grep -q "'$prefix/games/aumi'" "$stage$prefix/games/aumi-play" ||
    fail "the installed aumi-play does not run $prefix/games/aumi"
  grep -q "^Exec=$prefix/games/aumi-play$" "$stage$prefix/share/applications/aumi.desktop" ||
    fail "the desktop entry does not run $prefix/games/aumi-play"
}

# As root, into a DESTDIR that does not exist yet; uninstalled with the build
# folder out of reach (as after make clean): nothing is left, not even the
# folders the install made.
stage=$work/root-stage
DESTDIR=$stage bash "$script" install "$build" "$prefix" >/dev/null
check_installed "$stage"
[ ! -s "$SUDO_LOG" ] || fail "root was sent through sudo: $(cat "$SUDO_LOG")"
(cd / && DESTDIR=$stage bash "$script" uninstall "$prefix" >/dev/null)
[ -z "$(tree "$stage")" ] || fail "left after uninstall: $(tree "$stage")"

# Into a tree that holds folders and a file of its own: those stay, and so do
# the install's folders that hold them; an install over an install (an
# upgrade) is uninstalled whole in one go.
stage=$work/shared-stage
mkdir -p "$stage$prefix/share/man/man6" "$stage$prefix/bin"
echo other >"$stage$prefix/share/man/man6/other.6"
before=$(tree "$stage")
DESTDIR=$stage bash "$script" install "$build" "$prefix" >/dev/null
DESTDIR=$stage/ bash "$script" install "$build" "$prefix/" >/dev/null
check_installed "$stage"
DESTDIR=$stage bash "$script" uninstall "$prefix" >/dev/null
[ "$(tree "$stage")" = "$before" ] || fail "uninstall left $(tree "$stage"), not $before"

# As an ordinary user, into a DESTDIR of that user's: no sudo, files of that
# user.
stage=$work/user-stage
mkdir "$stage"
chown 65534:65534 "$stage"
as_user env DESTDIR="$stage" bash "$script" install "$build" "$prefix" >/dev/null
check_installed "$stage"
[ ! -s "$SUDO_LOG" ] || fail "sudo was asked for a writable DESTDIR: $(cat "$SUDO_LOG")"
[ "$(stat -c %u "$stage$prefix/games/aumi")" = 65534 ] || fail "files not of the user"
as_user env DESTDIR="$stage" bash "$script" uninstall "$prefix" >/dev/null
[ -z "$(tree "$stage")" ] || fail "left after uninstall: $(tree "$stage")"

# As an ordinary user, into a DESTDIR only root may write: sudo is asked,
# with DESTDIR on its command line (its reset environment would drop it), and
# the user writes nothing.
stage=$work/root-only
mkdir "$stage"
if as_user env DESTDIR="$stage" bash "$script" install "$build" "$prefix" >/dev/null 2>&1; then
  fail "install went on when sudo refused"
fi
grep -q -- "env DESTDIR=$stage bash $script install $build $prefix" "$SUDO_LOG" ||
  fail "sudo was not asked with DESTDIR: '$(cat "$SUDO_LOG")'"
[ -z "$(tree "$stage")" ] || fail "written without root: $(tree "$stage")"
: >"$SUDO_LOG"
DESTDIR=$stage bash "$script" install "$build" "$prefix" >/dev/null
if as_user env DESTDIR="$stage" bash "$script" uninstall "$prefix" >/dev/null 2>&1; then
  fail "uninstall went on when sudo refused"
fi
grep -q -- "env DESTDIR=$stage bash $script uninstall $prefix" "$SUDO_LOG" ||
  fail "sudo was not asked with DESTDIR to uninstall: '$(cat "$SUDO_LOG")'"
check_installed "$stage"

# A prefix the build was not configured for is refused.
if DESTDIR=$work/other bash "$script" install "$build" /opt/elsewhere 2>"$work/err"; then
  fail "install for another prefix succeeded"
fi
grep -q "configured for the prefix" "$work/err" || fail "no reason given: $(cat "$work/err")"

# No manifest, nothing to do: said so, and a failure.
if DESTDIR=$work/none bash "$script" uninstall "$prefix" 2>"$work/err"; then
  fail "uninstall without an install succeeded"
fi
grep -q "nothing to uninstall" "$work/err" || fail "no reason given: $(cat "$work/err")"
echo "install and uninstall: all cases passed"
