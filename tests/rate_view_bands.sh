#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# The effect at 96 and 192 kHz against the same audio at 48 kHz (made with
# SoX): what it adds must be within 1 dB of what it adds at 48 kHz in each
# third of an octave from 1 to 16 kHz, for music and for steady tones.
# Above 28 kHz the output may differ from the source only by the 16-bit
# output's rounding and what the filters' rejection lets through; Bypass
# and --native-rate are exact.
# Usage: rate_view_bands.sh LUMINAURAL WORKDIR
set -euo pipefail
luminaural=$1 work=$2
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
rm -rf "$work" && mkdir -p "$work"
cd "$work"

# Music-like: drum hits, cymbal noise, a chord, at the highest rate; the
# other rates from it with SoX's best resampler and no dither (-D).
rate=192000
synth() { sox -q -R -n -r $rate -b 16 -c 1 "$1" synth "${@:2}"; }
synth kick.wav 0.5 sine 150-40 fade q 0.002 0.5 0.45 repeat 7
synth hat.wav 0.25 whitenoise gain -8 sinc 6000-19000 fade q 0.001 0.25 0.22
sox -q -R -n -r $rate -b 16 -c 1 rest.wav trim 0 0.25
sox -q -R rest.wav hat.wav hats.wav repeat 7
synth a.wav 4 sine 220 gain -14
synth e.wav 4 sine 329.63 gain -16
sox -q -R -m a.wav e.wav chord.wav fade t 1 4 1
sox -q -R -M kick.wav hats.wav chord.wav music192.wav remix 1v0.7,2v0.8,3v0.3 1v0.7,2v0.3,3v0.8 trim 0 4 norm -6

# Steady tones: pairs across the band the effect works in, each at 192 kHz
# and resampled.
sox -q -R -n -r $rate -b 16 -c 2 tones192.wav synth 4 sine 3000 sine 4100 synth 4 sine mix 7500 synth 4 sine mix 11000 \
  synth 4 sine mix 14000 gain -14
sox -q -R -D music192.wav -b 16 music96.wav rate -v 96000
sox -q -R -D tones192.wav -b 16 tones96.wav rate -v 96000

# View frame n is source frame n * 2^k less the decimators' delay d (half
# the latency: 61 frames at 96 kHz, 135 at 192): the view takes the source
# frames one past a multiple of 2^k, not those a resampler starting at frame
# 0 takes, and the source's first frame reaches the chain as view frame
# ceil(d / 2^k) (31, 34). The 48 kHz references take the same frames and
# start as late, so the chain meets the audio at the same instants and its
# ring buffer's splices fall at the same places (where they fall moves what
# the effect adds in the quieter thirds by several dB, as a shift of the
# input by half a sample shows at 48 kHz alone).
declare -A phase=([96]=1 [192]=1) lead=([96]=31 [192]=34)
for r in 192 96; do
  for what in music tones; do
    sox -q -R -D "$what$r.wav" -b 16 "$what-ref$r.wav" trim "${phase[$r]}s" rate -v 48000 pad "${lead[$r]}s@0"
    "$luminaural" -q -y --listen "$what$r.wav" "$what-added$r.wav"
    # Measured at 48 kHz like the reference: SoX's band filters are as wide
    # in their transitions as the rate is high, so the same third-octave
    # filter at 192 kHz would take an added tone near a band edge lower.
    sox -q -R -D "$what-added$r.wav" -b 16 "$what-added$r-at48.wav" rate -v 48000
    "$luminaural" -q -y --listen "$what-ref$r.wav" "$what-ref-added$r.wav"
  done
  "$luminaural" -q -y "music$r.wav" "out$r.wav"
done

rms() {  # file, then SoX effects: the RMS amplitude after them
  sox "$1" -n "${@:2}" stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'
}
db() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", 20 * log(a / b) / log(10) }'; }
within() { awk -v d="$1" -v w="$2" 'BEGIN { exit !(d <= w && d >= -w) }'; }

for r in 192 96; do
  for what in tones music; do
    worst=0
    for centre in 1000 1250 1600 2000 2500 3150 4000 5000 6300 8000 10000 12500 16000; do
      lo=$(awk -v c=$centre 'BEGIN { printf "%d", c / 2^(1/6) }')
      hi=$(awk -v c=$centre 'BEGIN { printf "%d", c * 2^(1/6) }')
      here=$(rms "$what-added$r-at48.wav" sinc "$lo-$hi")
      there=$(rms "$what-ref-added$r.wav" sinc "$lo-$hi")
      d=$(db "$here" "$there")
      echo "$what at $r kHz, $centre Hz third: $d dB against 48 kHz"
      worst=$(awk -v w="$worst" -v d="$d" 'BEGIN { d = d < 0 ? -d : d; print (d > w ? d : w) }')
    done
    check "$r kHz, $what: the added part within 1 dB of 48 kHz in every third from 1 to 16 kHz (worst $worst dB)" \
      within "$worst" 1
  done

  # Above 28 kHz the output is the source plus the 16-bit rounding's share
  # of white noise (one step / sqrt 12 over the whole band) and what the
  # interpolating filters let through of their images, at least 90 dB
  # below the added part; 1 dB of margin for the measurement.
  sox -q -m -v 1 "out$r.wav" -v -1 "music$r.wav" "diff$r.wav"
  above=$(rms "diff$r.wav" sinc 28000)
  allowed=$(awk -v r=$r -v a="$(rms "music-added$r.wav")" 'BEGIN {
    n = (1 / 32768) / sqrt(12) * sqrt((r * 500 - 28000) / (r * 500)); i = a * 10 ^ (-90 / 20)
    print sqrt(n * n + i * i) * 10 ^ (1 / 20) }')
  check "$r kHz: above 28 kHz the output differs from the source by $above, no more than rounding and rejection allow ($allowed)" \
    awk -v a="$above" -v b="$allowed" 'BEGIN { exit !(a <= b) }'

  "$luminaural" -q -y --bypass "music$r.wav" "bypass$r.wav"
  check "$r kHz: Bypass gives the source bit for bit" cmp -s <(sox "music$r.wav" -t s16 -) <(sox "bypass$r.wav" -t s16 -)
  check "$r kHz: the output has the input's length" [ "$(soxi -s "out$r.wav")" = "$(soxi -s "music$r.wav")" ]
  for how in "--block-frames 1" "--block-frames 4096 --threads 4" "--block-frames 7 --threads 2"; do
    # shellcheck disable=SC2086
    "$luminaural" -q -y $how "music$r.wav" "again$r.wav"
    check "$r kHz: the same bytes with $how" cmp -s <(sox "out$r.wav" -t s16 -) <(sox "again$r.wav" -t s16 -)
  done
  sox -q "music$r.wav" -b 24 "music$r-24.flac"
  "$luminaural" -q -y "music$r-24.flac" "out$r-24.flac"
  check "$r kHz: the same music as 24-bit FLAC gives the 16-bit render, shifted up 8 bits" \
    cmp -s <(sox "out$r.wav" -t s16 -) <(sox -D "out$r-24.flac" -t s16 -)
done

# --native-rate: the chain at the source rate, as the player runs it: the
# same bytes as a raw render, which knows no rate.
"$luminaural" -q -y --native-rate music96.wav native96.wav
sox music96.wav -t s16 music96.raw
"$luminaural" -q -y --raw music96.raw native96.raw
check "--native-rate at 96 kHz is the chain at the source rate" cmp -s native96.raw <(sox native96.wav -t s16 -)

checks_done "rate view bands"
