#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Disassembles the DLL and fails unless it runs on a plain i686 (a Pentium
# Pro, or a Pentium III or Athlon XP, which have SSE but no SSE2) wherever
# the kernel table does not choose otherwise: no MMX, SSE or AVX instruction
# (an xmm, ymm, zmm or mm register, or one of the SSE instructions that
# name none) outside the functions of the SSE2 and AVX2 kernels, no AVX in
# the SSE2 kernel, and no x87 floating point in any of our own functions
# (the chain is integer only). Emulators run SSE2 code on any processor
# model they are told to be, so the disassembly is the proof.
# Usage: check_instruction_sets.sh OBJDUMP DLL
set -euo pipefail
objdump=$1 dll=$2
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

listing=$("$objdump" -d -C --no-show-raw-insn "$dll")

# One line per instruction: its class (sse2 or avx2 kernel, ours, runtime),
# what it uses (vector: any vector register or SSE-only instruction, avx: a
# ymm or zmm register or a VEX mnemonic, x87), and the function it lies in.
classified=$(awk '
  /^[0-9a-f]+ <.*>:$/ {
    fn = substr($0, index($0, "<") + 1); sub(/>:$/, "", fn)
    if (fn ~ /^luminaural::kernels::sse2::/) kind = "sse2"
    else if (fn ~ /^luminaural::kernels::avx2::/) kind = "avx2"
    else if (fn ~ /^luminaural::/ || fn ~ /^_GLOBAL__sub_I_.*luminaural/) kind = "ours"  # with our static set-up
    else kind = "runtime"
    next
  }
  /^ *[0-9a-f]+:\t/ {
    split($0, part, "\t"); insn = part[2]
    mnemonic = insn; sub(/[ \t].*/, "", mnemonic)
    uses = ""
    if (insn ~ /%(x|y|z)?mm[0-9]/ || mnemonic ~ /^(ldmxcsr|stmxcsr|prefetch(nta|t0|t1|t2)|sfence|lfence|mfence|clflush|movnti|maskmovq|emms|femms)$/) uses = uses " vector"
    if (insn ~ /%(y|z)mm[0-9]/ || (mnemonic ~ /^v/ && mnemonic !~ /^ver[rw]$/)) uses = uses " vector avx"
    if (mnemonic ~ /^f/ && mnemonic !~ /^femms$/) uses = uses " x87"
    if (uses != "") print kind "\t" uses "\t" fn
  }' <<<"$listing")

count() { grep -c -- "$1" <<<"$classified" || true; }
echo "vector instructions: sse2 kernel $(count '^sse2'), avx2 kernel $(count '^avx2'), our plain code $(count '^ours.*vector'), runtime $(count '^runtime.*vector')"

# The names must be there to be told apart: a DLL without them, or kernels
# renamed away from these patterns, fails instead of passing unseen.
check "the symbol table names the per-frame reference" grep -q '<luminaural::enhanceFramesReference(' <<<"$listing"
check "the SSE2 kernel uses xmm registers" grep -qP '^sse2\t vector' <<<"$classified"
check "the AVX2 kernel uses ymm registers" grep -qP '^avx2\t.*avx' <<<"$classified"

offenders() { grep -P "$1" <<<"$classified" | cut -f 3 | sort | uniq -c | head -n 10; }
none() {
  local found
  found=$(offenders "$1")
  [ -z "$found" ] || { echo "$found"; return 1; }
}
check "no MMX, SSE or AVX outside the kernels" none '^(ours|runtime)\t.*vector'
check "no AVX in the SSE2 kernel" none '^sse2\t.*avx'
check "no x87 floating point in our code" none '^(ours|sse2|avx2)\t.*x87'

checks_done "instruction sets"
