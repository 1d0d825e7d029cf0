#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Renders one long worst-case stream through the native library and, under
# Wine, through the DLL in 576-frame, 1-frame and random blocks, and with
# every callback called on a stack misaligned by 4, 8 and 12 bytes; every
# output must be the native one, byte for byte. With KERNEL given (run with
# LUMINAURAL_KERNEL set to it), the chain must also have chosen that kernel:
# the test host links the same chain as the DLL and reports its choice.
# Usage: compare_with_native.sh NATIVE_BIN WINE HOST_EXE DLL WORK_DIR [KERNEL]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
native_bin=$1 wine=$2 host=$3 dll=$4 work=$5 kernel=${6-}
native_host=$native_bin/dsp_host native_lib=$native_bin/riv_uvariruzed.so
for f in "$native_host" "$native_lib"; do
  [ -e "$f" ] || { echo "missing $f: build the default preset first" >&2; exit 1; }
done
mkdir -p "$work"
"$native_host" generate "$work/input.raw" --frames 1000000 --seed 3
"$native_host" render "$native_lib" "$work/input.raw" "$work/native.raw" --block-frames 576
cmp -s "$work/input.raw" "$work/native.raw" && { echo "the effect changed nothing" >&2; exit 1; }

for blocks in "--block-frames 576" "--block-frames 1" "--random-blocks 17" \
  "--block-frames 576 --misalign 4" "--block-frames 576 --misalign 8" "--random-blocks 18 --misalign 12"; do
  out="$work/dll-${blocks// /}.raw"
  # shellcheck disable=SC2086
  "$wine" "$host" render "$dll" "$work/input.raw" "$out" $blocks
  check "DLL, $blocks: identical to native" cmp "$work/native.raw" "$out"
done
if [ -n "$kernel" ]; then
  choice=$("$wine" "$host" time "$dll" --frames 2000 --rounds 1 | grep 'dispatches to')
  echo "$choice"
  check "the chain chose the $kernel kernel" grep -q "dispatches to: $kernel," <<<"$choice"
fi
checks_done compare
