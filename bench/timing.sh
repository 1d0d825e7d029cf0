# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Sourced by the comparison scripts, which define run CASE.

seconds() {  # runs one case, prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  run "$1" 2>/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
