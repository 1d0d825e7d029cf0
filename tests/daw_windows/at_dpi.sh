#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Runs a Windows program under Wine with the display's DPI set in the
# current prefix (Wine's LogPixels, which DPI-aware programs see as their
# monitor's DPI).
# Usage: at_dpi.sh DPI WINE PROGRAM [ARGS...]
set -euo pipefail
dpi=$1 wine=$2
shift 2
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
exec "$wine" "$@"
