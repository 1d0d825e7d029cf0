#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Reads the DLL's PE headers and fails unless it is a 32-bit i386 DLL with one
# export, winampDSPGetHeader2 at ordinal 1, importing only system libraries,
# with ASLR (DYNAMIC_BASE) and DEP (NX_COMPAT) on, and whose about text ends
# in exactly one line feed before its terminator.
# Usage: check_pe.sh OBJDUMP DLL
set -euo pipefail
objdump=$1 dll=$2
headers=$("$objdump" -p "$dll")
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
has() { grep -Eq "$1" <<<"$headers"; }

check "PE32 for i386" has 'file format pei-i386'
check "DYNAMIC_BASE" has '^[[:space:]]+DYNAMIC_BASE'
check "NX_COMPAT" has '^[[:space:]]+NX_COMPAT'

# The export name table lists "[ordinal] name" rows after its heading.
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p')
ordinal_base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p' <<<"$headers")
echo "exports: $exports (ordinal base $ordinal_base)"
check "exactly one export, winampDSPGetHeader2" test "$(sed 's/^[0-9]* //' <<<"$exports")" = winampDSPGetHeader2
# objdump prints the index into the table; the ordinal is that plus the base.
check "at ordinal 1" test "$(( $(cut -d' ' -f1 <<<"$exports") + ordinal_base ))" = 1

imports=$(sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' <<<"$headers" | tr '[:lower:]' '[:upper:]' | sort -u | tr '\n' ' ')
echo "imports: $imports"
only_system() {
  local name
  for name in $imports; do
    case $name in KERNEL32.DLL | USER32.DLL | MSVCRT.DLL) ;; *) return 1 ;; esac
  done
}
check "imports only KERNEL32, USER32 and msvcrt" only_system

# Line feeds and the terminator made visible, so the text's end can be matched
# as it lies in the file: a feed too many or too few shows.
about_end() { LC_ALL=C tr '\n\0' 'NZ' <"$dll" | LC_ALL=C grep -aoE 'see README file!N*Z'; }
echo "about text ends: $(about_end)"
check "about text ends in one line feed" test "$(about_end)" = "see README file!NZ"

checks_done "pe facts"
