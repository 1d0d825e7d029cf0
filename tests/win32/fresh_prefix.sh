# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# A fresh Wine prefix for one test, and running Windows programs in it;
# source it with $wine (the wine program) and $work (the test's folder, which
# is emptied) set. `run` waits for every process the program started.
wineserver=$(dirname "$(command -v "$wine")")/wineserver
export WINEPREFIX=$work/prefix
rm -rf "$work"
mkdir -p "$work"
"$(dirname "$(command -v "$wine")")/wineboot" -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }

run() {  # a Windows program and its arguments; its output goes to wine.log
  "$wine" "$@" >>"$work/wine.log" 2>&1
  local status=$?
  "$wineserver" -w
  return $status
}
