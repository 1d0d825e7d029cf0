#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Runs a Windows program under Wine on a virtual X display, in a Wine prefix
# of its own. Wine's desktop process binds to the display of the first
# program of a prefix's session, so programs that open windows must not share
# a session with ones started without a display.
# Usage: with_display.sh PREFIX WINE PROGRAM [ARGS...]
set -uo pipefail
export WINEPREFIX=$1
shift
exec xvfb-run -a bash -c '
  wineboot -i >/dev/null 2>&1
  "$@"
  status=$?
  wineserver -k 2>/dev/null
  exit $status' run-with-display "$@"
