# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# What the shell tests share; source it. `check` runs one named check and
# counts it; `checks_done NAME` prints the tally and fails if any check did.
# Set check_label before a check to put it in front of every line.
failed=0 passed=0
check_label=
check() {  # description, then a command that must succeed
  local what=$check_label$1
  shift
  if "$@"; then echo "ok   $what"; passed=$((passed + 1)); else echo "FAIL $what"; failed=$((failed + 1)); fi
}
checks_done() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
