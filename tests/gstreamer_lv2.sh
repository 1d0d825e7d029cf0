#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# GStreamer's lv2 element as a host of the LV2 plug-in: it must list it as
# one stereo effect (one sink and one source pad, interleaved F32 stereo,
# the input and output port groups), with `enabled` on unless it is given,
# and a pipeline from a 16-bit WAV through it to a 16-bit WAV must give the
# renderer's output exactly, with the defaults, Harmonics 73, Listen, and
# enabled=0 (the input unchanged).
#
#   gstreamer_lv2.sh LUMINAURAL LV2_BUNDLES_FOLDER
#
# audioconvert's dithering is off on the way back to 16 bits: the effect's
# float output is a 16-bit value over 32768, which converts exactly without
# it.
set -euo pipefail

luminaural=$(realpath -- "$1")
export LV2_PATH=$(realpath -- "$2") # lilv wants absolute folders
element=urn-luminaural-enhancer
rate=44100

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A registry of its own: the user's cache neither helps nor hides a change.
export GST_REGISTRY=$work/registry.bin
unset GST_PLUGIN_PATH

fail() {
  echo "gstreamer_lv2: $*" >&2
  exit 1
}

inspect=$(gst-inspect-1.0 "$element" 2>&1) || fail "GStreamer lists no element $element: $inspect"
grep -q "SINK template: 'sink'" <<<"$inspect" && grep -q "SRC template: 'src'" <<<"$inspect" ||
  fail "the element has not one sink and one source pad"
[ "$(grep -c 'channels: 2' <<<"$inspect")" -eq 2 ] || fail "the element's pads are not stereo"
grep -A2 '^  enabled ' <<<"$inspect" | grep -q 'Default: 1' || fail "enabled does not start on: $(grep -A2 '^  enabled ' <<<"$inspect")"

sox -q -D -r $rate -n -b 16 -c 2 "$work/input.wav" synth 3 sine 220 sine 330 pluck 2000 \
  remix 1v0.5,3v0.3 2v0.5,3v0.3 \
  tremolo 6 40 gain -3
sox -q "$work/input.wav" -t raw "$work/input.raw"

check() {
  local name=$1 properties=$2
  shift 2
  gst-launch-1.0 -q filesrc location="$work/input.wav" ! wavparse ! audioconvert ! "$element" $properties ! \
    audioconvert dithering=none ! audio/x-raw,format=S16LE ! wavenc ! filesink location="$work/output.wav" \
    >"$work/gst.log" 2>&1 || fail "$name: the pipeline failed: $(tail -n 5 "$work/gst.log")"
  sox -q "$work/output.wav" -t raw "$work/output.raw"
  "$luminaural" -q -y --raw "$@" "$work/input.raw" "$work/expected.raw"
  if ! cmp -s "$work/expected.raw" "$work/output.raw"; then
    fail "$name: the output differs from the renderer's: $(cmp "$work/expected.raw" "$work/output.raw" 2>&1 | head -n 1)"
  fi
  echo "gstreamer_lv2: $name: the renderer's output exactly ($(($(stat -c %s "$work/output.raw") / 4)) frames)"
}

check "the defaults" ""
check "harmonics 73" "harmonics=73" --harmonics 73
check "listen" "listen=true" --listen
check "enabled=0" "enabled=0" --bypass
