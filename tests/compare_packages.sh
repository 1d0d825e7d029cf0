#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
#
# Compares two builds of one package, a Debian package (.deb), a ZIP or the
# Windows installer (.exe), and passes when they are the same bytes. When
# they are not, names the first member that differs: for a .deb its ar
# member and, inside a tar member, the first entry whose listing (name, mode,
# owner, size, time, order) or content differs; for a ZIP the entry; for the
# installer the PE header field or the section (or the appended installer
# data) holding the first differing byte.
#
#   compare_packages.sh FIRST SECOND
set -euo pipefail

first=$1 second=$2
name=$(basename -- "$first")
[ -f "$first" ] || { echo "compare_packages: no $first" >&2; exit 1; }
[ -f "$second" ] || { echo "compare_packages: no $second" >&2; exit 1; }
if cmp -s -- "$first" "$second"; then
  echo "compare_packages: $name: the two builds are the same bytes"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
differs() {
  echo "compare_packages: $name differs between the builds: $*" >&2
  exit 1
}

# The first lines where two listings differ, the first build's then the
# second's.
first_difference() {
  local lines
  lines=$(diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") || true)
  echo "$(grep -m 1 '^<' <<<"$lines" || true) $(grep -m 1 '^>' <<<"$lines" || true)"
}

# Lists archive ARCHIVE (name, mode, owner, size, time, in the stored order)
# with LIST, a command that takes the archive as its last argument.
compare_entries() {
  local label=$1 a=$2 b=$3
  shift 3
  local list_a list_b
  list_a=$("$@" "$a")
  list_b=$("$@" "$b")
  if [ "$list_a" != "$list_b" ]; then
    differs "$label: the entries differ in their listing (name, mode, owner, size, time or order), first at: $(first_difference "$list_a" "$list_b")"
  fi
}

# Unpacks both archives with UNPACK (given the archive and a folder) and
# names the first entry, in the stored order, whose content differs.
compare_contents() {
  local label=$1 a=$2 b=$3 names=$4
  shift 4
  rm -rf "$work/a" "$work/b"
  mkdir -p "$work/a" "$work/b"
  "$@" "$a" "$work/a"
  "$@" "$b" "$work/b"
  local entry
  while IFS= read -r entry; do
    [ -f "$work/a/$entry" ] || continue
    cmp -s -- "$work/a/$entry" "$work/b/$entry" || differs "$label: $entry: the content differs"
  done <<<"$names"
}

# The ZIP's entries with their times to the second, without the lines
# naming the archive and its totals.
zip_listing() { zipinfo -l -T "$1" | sed '1,2d;$d'; }
untar() { tar -xf "$1" -C "$2"; }
unarchive() { (cd "$2" && cmake -E tar xf "$1"); }

compare_tar() {
  local label=$1 a=$2 b=$3
  compare_entries "$label" "$a" "$b" tar --numeric-owner --full-time -tvf
  compare_contents "$label" "$a" "$b" "$(tar -tf "$a")" untar
  differs "$label: the same entries and contents, stored differently (compression or tar headers)"
}

case $name in
  *.deb)
    # The members first, so that a difference inside one is named rather
    # than the size it changes in the ar listing; the files (data.tar)
    # before the control files, whose checksums follow from them.
    compare_entries "ar archive" "$first" "$second" ar t
    for member in $(ar t "$first" | grep '^data\.tar') $(ar t "$first" | grep -v '^data\.tar'); do
      ar p "$first" "$member" >"$work/first.$member"
      ar p "$second" "$member" >"$work/second.$member"
      cmp -s "$work/first.$member" "$work/second.$member" && continue
      case $member in
        *.tar*) compare_tar "$member" "$(realpath "$work/first.$member")" "$(realpath "$work/second.$member")" ;;
        *) differs "$member" ;;
      esac
    done
    compare_entries "ar archive" "$first" "$second" ar tv
    differs "the ar members are the same: the ar headers differ"
    ;;
  *.zip)
    a=$(realpath -- "$first") b=$(realpath -- "$second")
    compare_entries "ZIP" "$a" "$b" zip_listing
    compare_contents "ZIP" "$a" "$b" "$(cmake -E tar tf "$a")" unarchive
    differs "ZIP: the same entries and contents, stored differently (compression or extra fields)"
    ;;
  *.exe)
    headers_a=$(objdump -p "$first") headers_b=$(objdump -p "$second")
    for field in 'Time/Date' 'CheckSum'; do
      a=$(grep -m1 "^$field" <<<"$headers_a" || true) b=$(grep -m1 "^$field" <<<"$headers_b" || true)
      [ "$a" = "$b" ] || differs "PE header: $a | $b"
    done
    # cmp counts bytes from 1; objdump gives each section's size and file
    # offset in hexadecimal.
    offset=$(($({ cmp -- "$first" "$second" || true; } | awk '{ print $5 }' | tr -d ,) - 1))
    where="data after the sections (the installer's archive)"
    lowest=
    while read -r index section size _ _ start _; do
      [[ $index =~ ^[0-9]+$ ]] || continue
      size=$((16#$size)) start=$((16#$start))
      [ "$start" -gt 0 ] || continue # no bytes in the file (.bss)
      [ -n "$lowest" ] && [ "$lowest" -le "$start" ] || lowest=$start
      if [ "$offset" -ge "$start" ] && [ "$offset" -lt $((start + size)) ]; then
        where="section $section"
        break
      fi
    done < <(objdump -h "$first")
    [ "$where" != "${where#data}" ] && [ -n "$lowest" ] && [ "$offset" -lt "$lowest" ] && where="PE headers"
    differs "$where, from byte $offset on"
    ;;
  *) differs "not a package this compares (.deb, .zip, .exe)" ;;
esac
