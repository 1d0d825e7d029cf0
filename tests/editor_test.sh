#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Runs an editor test host on a virtual X display of its own (software
# OpenGL) and keeps its screenshots as PNGs beside the PPMs it wrote.
# Usage: editor_test.sh OUTPUT_DIR HOST ARGS...
set -euo pipefail
out=$1
shift
mkdir -p "$out"
rm -f "$out"/*.ppm
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" "$@" "$out" || status=$?
for ppm in "$out"/*.ppm; do
  [ -e "$ppm" ] || continue
  pnmtopng "$ppm" >"${ppm%.ppm}.png.part"
  mv "${ppm%.ppm}.png.part" "${ppm%.ppm}.png"
done
exit $status
