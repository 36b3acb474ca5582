#!/usr/bin/env bash
# The package as the user of a Debian machine meets it: lintian finds no
# error in it; installed with dpkg -i, every tool runs from an empty folder
# as an ordinary user; the installed aumi, started in a pseudo-terminal in a
# folder without AUMI.TXT, shows the installed User Guide; the launcher makes
# and then reuses the player's folder; and removing the package leaves none
# of its files, while the player's files stay.
#
#   tests/package/deb_test.sh BUILD
#
# BUILD is the build folder `make deb` made the package in, with its tests
# built (its e2e_tests drive the installed programs). Needs root: it installs
# the package on this machine and removes it again (CI runs it).
set -euo pipefail
build=${1:?usage: $0 BUILD}
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (it installs the package)" >&2; exit 2; }
shopt -s nullglob
debs=("$build"/aumi_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "$0: expected one aumi_*.deb in $build, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
e2e=$build/tests/e2e_tests
[ -x "$e2e" ] || { echo "$0: $e2e is not built" >&2; exit 1; }
if dpkg-query -W -f='${Status}' aumi 2>/dev/null | grep -q "installed"; then
  echo "$0: aumi is installed already; this test installs and removes it" >&2
  exit 1
fi

step() { printf '\n== %s\n' "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  dpkg --purge aumi >/dev/null 2>&1 || true
  rm -rf -- "$work"
}
trap cleanup EXIT

step "lintian $(basename "$deb")"
lintian --fail-on error --display-info "$deb" || fail "lintian found errors"

step "contents"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb" | awk '{ print $1, $6 }'

step "dpkg -i"
dpkg -i "$deb"
# What the package put in place, and which of its folders no other package
# shares: after removal none of these may remain.
mapfile -t owned < <(dpkg -L aumi | grep -v '^/\.$')
mine=()
for p in "${owned[@]}"; do
  if [ -d "$p" ] && [ ! -L "$p" ]; then
    [ "$(dpkg-query -S "$p" | tr ',' '\n' | wc -l)" -eq 1 ] && mine+=("$p")
  else
    mine+=("$p")
  fi
done

step "the tools from an empty folder, as an ordinary user"
home=$work/home
play=$work/empty
mkdir -p "$home" "$play"
chown 65534:65534 "$home" "$play"
# Debian's PATH for users, with /usr/games.
as_user() {
  (cd "$play" && setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games \
    TERM=dumb LC_ALL=C.UTF-8 "$@")
}
as_user aumi --version | grep -qx "aumi [0-9.]*" || fail "aumi --version"
as_user aumi-eval --help >/dev/null || fail "aumi-eval --help"
as_user aumi-init
[ -f "$play/AUMI.DAT" ] || fail "aumi-init made no AUMI.DAT in $play"
[ ! -e "$play/AUMI.TXT" ] || fail "aumi-init copied the guide without being asked"
as_user aumi-init --check
as_user aumi-play --version | grep -qx "aumi [0-9.]*" || fail "aumi-play --version"
# Without a data file aumi says so on standard error, with a hint and no
# colour on a terminal that has none.
rm "$play/AUMI.DAT"
if as_user aumi >"$work/out" 2>"$work/err"; then fail "aumi started without AUMI.DAT"; fi
[ ! -s "$work/out" ] || fail "aumi wrote to standard output: $(cat "$work/out")"
grep -qx "aumi: File AUMI.DAT not found" "$work/err" || fail "no not-found message: $(cat "$work/err")"
grep -q "aumi-init" "$work/err" || fail "no hint: $(cat "$work/err")"
! grep -q $'\x1b' "$work/err" || fail "escape sequences on a plain standard error"
for page in aumi aumi-init aumi-play aumi-eval; do
  man -w "$page" >/dev/null || fail "no manual page for $page"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/aumi.desktop
fi

step "the installed aumi in a pseudo-terminal, and the launcher"
AUMI_E2E_INSTALLED=/usr/games "$e2e" --gtest_filter='Installed.*' --gtest_brief=1

step "dpkg --purge"
# A player's files are the player's: put some beside the ones made above.
as_user aumi-init
touch "$play/AUMI.PRN"
dpkg --purge aumi
left=()
for p in "${mine[@]}"; do
  if [ -e "$p" ] || [ -L "$p" ]; then left+=("$p"); fi
done
[ ${#left[@]} -eq 0 ] || fail "left behind by the package: ${left[*]}"
[ -f "$play/AUMI.DAT" ] && [ -f "$play/AUMI.PRN" ] || fail "the player's files went with the package"
echo "package test passed: ${#mine[@]} paths installed and removed"
