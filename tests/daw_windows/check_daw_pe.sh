#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Reads a DAW-format binary's PE headers and fails unless it is a DLL for the
# given machine, exporting exactly the given names (DPF's formats also
# DllMain, to learn their module handle; on i386 as DllMain@12), importing only system
# libraries (the C runtime's, and the editor's windows, GDI and OpenGL), with ASLR
# (DYNAMIC_BASE) and DEP (NX_COMPAT) on.
# Usage: check_daw_pe.sh OBJDUMP pei-x86-64|pei-i386 FILE EXPORT...
set -euo pipefail
objdump=$1 machine=$2 file=$3
shift 3
headers=$("$objdump" -p "$file")
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
has() { grep -Eq "$1" <<<"$headers"; }

check "$machine" has "file format $machine\$"
check "a DLL" has '^[[:space:]]+DLL$'
check "DYNAMIC_BASE" has '^[[:space:]]+DYNAMIC_BASE'
check "NX_COMPAT" has '^[[:space:]]+NX_COMPAT'

exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | sed 's/@[0-9]*$//' | sort | tr '\n' ' ')
echo "exports: $exports"
check "exports exactly $*" test "$exports" = "$(printf '%s\n' "$@" | sort | tr '\n' ' ')"

imports=$(sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' <<<"$headers" | tr '[:lower:]' '[:upper:]' | sort -u | tr '\n' ' ')
echo "imports: $imports"
only_system() {
  local name
  for name in $imports; do
    case $name in KERNEL32.DLL | MSVCRT.DLL | USER32.DLL | GDI32.DLL | OPENGL32.DLL) ;; *) return 1 ;; esac
  done
}
check "imports only KERNEL32, msvcrt, USER32, GDI32 and OPENGL32" only_system

checks_done "pe facts"
