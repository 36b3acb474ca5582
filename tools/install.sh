#!/usr/bin/env bash
# Installs and uninstalls AUMI from a build folder, honouring PREFIX and
# DESTDIR (the staging folder packagers use) in every case.
#
#   tools/install.sh install BUILD PREFIX   install what BUILD built under
#                                           $DESTDIR$PREFIX
#   tools/install.sh uninstall PREFIX       remove what the last installs under
#                                           $DESTDIR$PREFIX put there
#
# The install keeps its list of what it put in place, and of the folders it
# had to make, in the installed tree itself
# ($DESTDIR$PREFIX/share/games/aumi/install-manifest), so uninstalling needs
# neither the build folder nor anything `make clean` removes. Uninstalling
# removes the listed files and then the listed folders that are empty.
#
# Root is asked for (through sudo) only when the current user cannot write
# where the files go; the whole step then runs again under sudo with DESTDIR
# passed on the command line, which sudo's reset environment would drop.
set -euo pipefail

usage() {
  echo "usage: $0 install BUILD PREFIX | $0 uninstall PREFIX  (DESTDIR from the environment)" >&2
  exit 2
}

action=${1:-}
case "$action" in
  install) [ $# -eq 3 ] || usage; build=$2; prefix=$3 ;;
  uninstall) [ $# -eq 2 ] || usage; prefix=$2 ;;
  *) usage ;;
esac
destdir=${DESTDIR:-}

# An absolute prefix without . or .. parts: every path in the manifest is
# checked against it, so it must name one folder in one way.
clean_path() {
  case "$1/" in
    */./* | */../* | *//*) return 1 ;;
  esac
  case "$1" in
    /*) return 0 ;;
    *) return 1 ;;
  esac
}
prefix=${prefix%/}
[ -n "$prefix" ] || prefix=/
clean_path "$prefix" || { echo "$0: PREFIX must be an absolute path without . or .. parts: $prefix" >&2; exit 2; }
if [ -n "$destdir" ]; then
  destdir=${destdir%/}
  clean_path "$destdir" || destdir=$(realpath -m -- "$destdir")
fi
root=$destdir$prefix
# The manifest's own path as installed, and where it is now.
manifest_path=${prefix%/}/share/games/aumi/install-manifest
manifest=$destdir$manifest_path

# True when the current user can make or replace the path: the path itself
# when it exists, else the nearest folder above it that exists.
can_write() {
  local p=$1
  if [ -e "$p" ] || [ -L "$p" ]; then
    [ -w "$p" ] && { [ ! -d "$p" ] || [ -x "$p" ]; }
    return
  fi
  while [ ! -e "$p" ]; do p=$(dirname -- "$p"); done
  [ -w "$p" ] && [ -x "$p" ]
}

# Runs this script again as root, when the current user is not root.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "$0: cannot write $1" >&2
    exit 1
  fi
  command -v sudo >/dev/null || { echo "$0: $1 is not writable and sudo is not installed" >&2; exit 1; }
  echo "$0: $1 is not writable by $(id -un): running as root through sudo"
  if [ -n "${stage:-}" ]; then rm -rf -- "$stage"; fi
  exec sudo -- env DESTDIR="$destdir" bash "$0" "${args[@]}"
}
args=("$@")

# The folders above a path, nearest first, up to but not including /.
parents() {
  local d
  d=$(dirname -- "$1")
  while [ "$d" != / ] && [ "$d" != . ]; do
    echo "$d"
    d=$(dirname -- "$d")
  done
}

if [ "$action" = install ]; then
  [ -f "$build/cmake_install.cmake" ] || { echo "$0: $build is not a configured build folder" >&2; exit 2; }
  # The programs know their data folder from the prefix they were built for.
  built_for=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [ "${built_for%/}" != "${prefix%/}" ]; then
    echo "$0: $build was configured for the prefix $built_for, not $prefix:" \
      "configure it with -DCMAKE_INSTALL_PREFIX=$prefix first" >&2
    exit 2
  fi
  stage=$(mktemp -d)
  trap 'rm -rf -- "$stage"' EXIT
  # A staged install first: it names every file the real one will write.
  rm -f -- "$build/install_manifest.txt"
  DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
  files=()
  while IFS= read -r -d '' f; do files+=("${f#"$stage"}"); done \
    < <(find "$stage" \( -type f -o -type l \) -print0 | sort -z)
  [ ${#files[@]} -gt 0 ] || { echo "$0: nothing to install from $build" >&2; exit 1; }
  for f in "${files[@]}" "$manifest_path"; do
    can_write "$destdir$f" || as_root "$destdir$f"
  done

  # The folders this install makes, with those earlier installs made that
  # still stand, so that uninstalling removes them all once they are empty.
  declare -A made=()
  if [ -f "$manifest" ]; then
    while read -r kind path; do
      if [ "$kind" = d ] && [ -d "$destdir$path" ]; then made[$path]=1; fi
    done <"$manifest"
  fi
  for f in "${files[@]}" "$manifest_path"; do
    while IFS= read -r d; do
      [ -e "$destdir$d" ] || made[$d]=1
    done < <(parents "$f")
  done

  DESTDIR=$destdir cmake --install "$build" --prefix "$prefix"
  # cmake's own list in the build folder is not the one uninstalling reads;
  # one left there by root would stop the user's next install.
  rm -f -- "$build/install_manifest.txt"
  {
    for f in "${files[@]}"; do echo "f $f"; done
    if [ -f "$manifest" ]; then
      # Files of an earlier install that this one no longer has.
      declare -A current=()
      for f in "${files[@]}"; do current[$f]=1; done
      while read -r kind path; do
        if [ "$kind" = f ] && [ -z "${current[$path]+set}" ]; then echo "f $path"; fi
      done <"$manifest"
    fi
    for d in "${!made[@]}"; do echo "d $d"; done | sort -r
  } >"$stage/manifest"
  mkdir -p -- "$(dirname -- "$manifest")"
  install -m 644 "$stage/manifest" "$manifest"
  echo "-- Installed under $root; list of what was installed: $manifest"
  exit 0
fi

# Uninstall.
if [ ! -f "$manifest" ]; then
  echo "$0: nothing to uninstall: $manifest does not exist" >&2
  exit 1
fi
files=()
dirs=()
while read -r kind path; do
  # Only what an install can have written: files below the prefix, folders
  # on the way to them.
  clean_path "$path" || { echo "$0: $manifest: skipping '$path'" >&2; continue; }
  case "$kind" in
    f)
      case "$path" in
        "$prefix"/*) files+=("$path") ;;
        *) echo "$0: $manifest: skipping '$path' outside $prefix" >&2 ;;
      esac
      ;;
    d) dirs+=("$path") ;;
  esac
done <"$manifest"
for f in "${files[@]}" "$manifest_path"; do
  d=$(dirname -- "$destdir$f")
  if [ -e "$destdir$f" ] || [ -L "$destdir$f" ]; then can_write "$d" || as_root "$d"; fi
done
for f in "${files[@]}"; do
  if [ -e "$destdir$f" ] || [ -L "$destdir$f" ]; then
    echo "-- Removing $destdir$f"
    rm -f -- "$destdir$f"
  fi
done
rm -f -- "$manifest"
# Deepest first; a folder that holds anything else stays.
while IFS= read -r d; do
  [ -n "$d" ] || continue
  if [ -d "$destdir$d" ] && rmdir -- "$destdir$d" 2>/dev/null; then echo "-- Removing $destdir$d/"; fi
done < <(printf '%s\n' "${dirs[@]}" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)
echo "-- Uninstalled from $root"
