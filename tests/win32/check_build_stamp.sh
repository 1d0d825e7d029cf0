#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# The check the 32-bit packaging makes of the 64-bit tree whose DAW formats
# it carries (cmake/build_stamp.cmake): it accepts a stamp of these sources
# and this version, and refuses one of another version, another commit,
# other changes in the checkout, or none at all; a source folder outside git
# is compared by its version alone. Then the real 64-bit tree's stamp, which
# this build's ZIP and installer were checked against.
# Usage: check_build_stamp.sh CMAKE SCRIPT SOURCE_DIR VERSION GIT WIN64_STAMP WORK_DIR
set -euo pipefail
cmake=$1 script=$2 source=$3 version=$4 git=$5 win64_stamp=$6 work=$7
rm -rf "$work"
mkdir -p "$work"
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

stamp() {  # stamp SOURCE VERSION FILE: writes FILE as the 64-bit build does
  "$cmake" -DSOURCE="$1" -DVERSION="$2" -DGIT="$git" -DSTAMP="$3" -P "$script"
}
accepts() {  # accepts SOURCE VERSION FILE
  "$cmake" -DSOURCE="$1" -DVERSION="$2" -DGIT="$git" -DEXPECT="$3" -P "$script" >"$work/out.txt" 2>&1
}
refuses() {  # refuses SOURCE VERSION FILE [TEXT]: refused, and the message says TEXT
  ! accepts "$1" "$2" "$3" && grep -qF "${4-}" "$work/out.txt"
}

stamp "$source" "$version" "$work/here.txt"
check "the stamp names the version" grep -qx "version $version" "$work/here.txt"
if [ "$("$git" -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(realpath "$source")" ]; then
  check "the stamp names the checkout's commit" grep -qx "commit $("$git" -C "$source" rev-parse HEAD)" "$work/here.txt"
fi
check "a stamp of these sources and version is accepted" accepts "$source" "$version" "$work/here.txt"

sed "s/^version .*/version $version.1/" "$work/here.txt" >"$work/version.txt"
check "a stamp of another version is refused" refuses "$source" "$version" "$work/version.txt" "version $version.1;"
sed 's/^commit .*/commit 0123456789abcdef0123456789abcdef01234567/' "$work/here.txt" >"$work/commit.txt"
check "a stamp of another commit is refused" refuses "$source" "$version" "$work/commit.txt" "commit 0123456789abcdef"
sed 's/^changes .*/changes 5ee0f9a1/' "$work/here.txt" >"$work/changes.txt"
check "a stamp of other uncommitted changes is refused" refuses "$source" "$version" "$work/changes.txt" "changes 5ee0f9a1"
check "no stamp at all is refused" refuses "$source" "$version" "$work/missing.txt" "has no build stamp"

mkdir "$work/unpacked"
stamp "$work/unpacked" "$version" "$work/unpacked.txt"
check "sources outside git record no commit" grep -qx 'commit none' "$work/unpacked.txt"
check "sources outside git are accepted by their version" accepts "$work/unpacked" "$version" "$work/unpacked.txt"
check "sources outside git refuse another version" refuses "$work/unpacked" "$version.1" "$work/unpacked.txt" "version $version;"

check "the 64-bit tree this build packs is of these sources" accepts "$source" "$version" "$win64_stamp"
checks_done "build stamp"
