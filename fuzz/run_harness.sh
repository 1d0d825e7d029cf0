#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Runs one libFuzzer harness for a bounded time and keeps the log short:
# the final statistics and the executions on success; on a fault, the end
# of the report with the path of the input that reproduces it.
# Usage: run_harness.sh LOG HARNESS [libFuzzer arguments...]
set -uo pipefail
log=$1
shift
"$@" >"$log" 2>&1
status=$?
if [ "$status" -eq 0 ]; then
  grep -E '^(stat::|Done [0-9]+ runs)' "$log"
  echo "$(basename "$log" .log): $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions"
else
  tail -n 80 "$log"
  echo "fuzzer failed with status $status; full log: $log"
fi
exit "$status"
