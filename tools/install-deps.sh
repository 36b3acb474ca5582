#!/usr/bin/env bash
# Installs the Debian packages a build needs, when missing.
#   tools/install-deps.sh run    what aumi, aumi-init and AUMI.TXT need
#   tools/install-deps.sh install that, plus what aumi-eval needs (make install)
#   tools/install-deps.sh deb    that, plus what CPack needs for the Debian package (make deb)
#   tools/install-deps.sh test   what install needs, plus what the tests, tools and benchmarks need (default)
#   tools/install-deps.sh ci     that and deb's, plus clang and clang-format for CI's extra builds,
#                                and lintian and desktop-file-utils for the package's test
set -euo pipefail
profile=${1:-test}
run_pkgs=(build-essential cmake pkg-config libncurses-dev libsdl2-dev libcups2-dev libsqlite3-dev
  libssl-dev)
eval_pkgs=(libboost-math-dev nlohmann-json3-dev libcli11-dev libtomlplusplus-dev)
test_pkgs=(libvterm-dev libgtest-dev libbenchmark-dev man-db groff-base less nano whiptail strace python3 sqlite3)
deb_pkgs=(dpkg-dev file)
ci_pkgs=(clang libclang-rt-14-dev clang-format lintian desktop-file-utils)
case "$profile" in
  run) pkgs=("${run_pkgs[@]}") ;;
  install) pkgs=("${run_pkgs[@]}" "${eval_pkgs[@]}") ;;
  deb) pkgs=("${run_pkgs[@]}" "${eval_pkgs[@]}" "${deb_pkgs[@]}") ;;
  test) pkgs=("${run_pkgs[@]}" "${eval_pkgs[@]}" "${test_pkgs[@]}") ;;
  ci) pkgs=("${run_pkgs[@]}" "${eval_pkgs[@]}" "${test_pkgs[@]}" "${deb_pkgs[@]}" "${ci_pkgs[@]}") ;;
  *) echo "usage: $0 [run|install|deb|test|ci]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
