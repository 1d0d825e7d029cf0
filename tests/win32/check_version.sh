#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Reads the version resource back from each Windows binary and fails unless
# its numeric file and product versions and its strings give VERSION, the
# product is Luminaural and the description is the expected one.
# Usage: check_version.sh WRESTOOL VERSION BINARY=DESCRIPTION...
set -euo pipefail
wrestool=$1 version=$2; shift 2
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

# VS_VERSIONINFO is a tree of nodes: length in bytes, value length, type (1
# for text, counted in characters), a NUL-terminated UTF-16 key, the value and
# the children, each part 32-bit aligned. words holds it as 16-bit words.
declare -a words
declare -A strings
fixed=""
text() {  # words from $1 up to a NUL; sets text_value and text_end (after the NUL)
  local i=$1 s=""
  while [ "${words[i]:-0}" -ne 0 ]; do s+=$(printf "\\$(printf %03o "${words[i]}")"); i=$((i + 1)); done
  text_value=$s text_end=$((i + 1))
}
walk() {  # word offset of a node, depth
  local at=$1 depth=$2 length=${words[$1]} value_words=${words[$1 + 1]} key end value child
  [ "${words[at + 2]}" -eq 1 ] || value_words=$((value_words / 2))  # binary: counted in bytes
  end=$((at + length / 2))
  text $((at + 3)); key=$text_value
  value=$(((text_end + 1) / 2 * 2))
  if [ "$key" = VS_VERSION_INFO ]; then
    fixed="${words[*]:value:value_words}"
  elif [ "$depth" -eq 3 ]; then  # StringFileInfo > language > string
    text "$value"; strings[$key]=$text_value
    return
  fi
  child=$(((value + value_words + 1) / 2 * 2))
  while [ "$child" -lt "$end" ] && [ "${words[child]}" -gt 0 ]; do
    walk "$child" $((depth + 1))
    child=$(((child + words[child] / 2 + 1) / 2 * 2))
  done
}

# 0.92 as the four 16-bit parts of the numeric versions.
IFS=. read -r -a parts <<<"$version"
while [ ${#parts[@]} -lt 4 ]; do parts+=(0); done

for arg in "$@"; do
  binary=${arg%%=*} description=${arg#*=} name=$(basename "${arg%%=*}")
  mapfile -t words < <("$wrestool" -x --raw --type=16 "$binary" | od -An -tu2 -v -w2 | tr -d ' ')
  strings=() fixed=""
  check "$name: has a version resource" test ${#words[@]} -gt 0
  [ ${#words[@]} -gt 0 ] || continue
  walk 0 0
  read -r -a f <<<"$fixed"
  # After the signature and structure version: file version MS, LS; product version MS, LS.
  check "$name: fixed-info signature" test "${f[1]:-} ${f[0]:-}" = "65263 1213"
  check "$name: file version ${parts[*]}" test "${f[5]:-} ${f[4]:-} ${f[7]:-} ${f[6]:-}" = "${parts[*]}"
  check "$name: product version ${parts[*]}" test "${f[9]:-} ${f[8]:-} ${f[11]:-} ${f[10]:-}" = "${parts[*]}"
  check "$name: FileVersion $version" test "${strings[FileVersion]:-}" = "$version"
  check "$name: ProductVersion $version" test "${strings[ProductVersion]:-}" = "$version"
  check "$name: ProductName Luminaural" test "${strings[ProductName]:-}" = Luminaural
  check "$name: FileDescription $description" test "${strings[FileDescription]:-}" = "$description"
  check "$name: a LegalCopyright line" test -n "${strings[LegalCopyright]:-}"
  for key in "${!strings[@]}"; do echo "     $key: ${strings[$key]}"; done
done
checks_done "version resources"
