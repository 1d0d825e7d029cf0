#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Runs a harness once over its seeds, without fuzzing, and fails unless
# they reach what it fuzzes: each STEP=MIN asks that at least MIN inputs
# (MIN% of the seed files, with a %; MIN%of:OTHER, that share of the inputs
# that reached the step OTHER) completed STEP, as the harness counts it at
# exit ("reached: STEP INPUTS"). A harness that returns early, or
# seeds that no longer get past a refusal, then fail here.
# Usage: seed_reach.sh LOG SEEDS HARNESS STEP=MIN...
set -uo pipefail
log=$1 seeds=$2 harness=$3
shift 3
seedCount=$(find "$seeds" -maxdepth 1 -type f | wc -l)
[ "$seedCount" -gt 0 ] || { echo "no seeds in $seeds"; exit 1; }
# No -max_len: each seed runs whole. No second run of an input that may
# leak (the campaigns look for leaks): each seed counts once.
"$harness" -runs=0 -detect_leaks=0 "$seeds" >"$log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log"
  echo "$(basename "$harness") failed on its seeds with status $status; full log: $log"
  exit "$status"
fi
grep -E 'INITED|^reached:' "$log"
failed=0
for goal in "$@"; do
  step=${goal%%=*} min=${goal#*=}
  got=$(awk -v step="$step" '$1 == "reached:" && $2 == step { n = $3 } END { print n + 0 }' "$log")
  case $min in
    *%of:*)
      base=$(awk -v step="${min#*%of:}" '$1 == "reached:" && $2 == step { n = $3 } END { print n + 0 }' "$log")
      [ "$base" -gt 0 ] || { echo "$(basename "$harness"): no seed reached ${min#*%of:}"; failed=1; continue; }
      need=$(((base * ${min%%\%*} + 99) / 100)) ;;
    *%) need=$(((seedCount * ${min%\%} + 99) / 100)) ;;
    *) need=$min ;;
  esac
  if [ "$got" -lt "$need" ]; then
    echo "$(basename "$harness"): $got of $seedCount seeds reached $step, fewer than $need ($min)"
    failed=1
  else
    echo "$(basename "$harness"): $got of $seedCount seeds reached $step (at least $need)"
  fi
done
exit "$failed"
