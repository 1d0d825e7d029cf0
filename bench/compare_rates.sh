#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# The renderer end to end at 48, 96 and 192 kHz: the same length of 24-bit
# stereo WAV at each rate, file reading and writing included, in
# interleaved rounds; prints each one's median time and
#   - the cost per second of audio at 96 and 192 kHz as a multiple of the
#     cost at 48 kHz (the files are equally long, so the ratio of times),
#     on the renderer's threads and on one;
#   - at 96 kHz, the renderer's time as a multiple of FFmpeg's aexciter
#     filter (the nearest peer, one thread) and of a plain sox copy, when
#     both are installed.
# Usage: bench/compare_rates.sh [ROUNDS [SECONDS]]   (default 5 rounds of 60 s)
#   LUMINAURAL=path/to/luminaural times another build of the renderer.
set -euo pipefail
rounds=${1:-5}
length=${2:-60}
cd "$(dirname "$0")/.."
# shellcheck source=bench/timing.sh
. bench/timing.sh
cmake --preset default >/dev/null
cmake --build --preset default --target luminaural dsp_host >/dev/null
ours=$(realpath "${LUMINAURAL:-build/default/bin/luminaural}")
dsp_host=$PWD/build/default/bin/dsp_host

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
rates=(48000 96000 192000)
# Worst-case 16-bit audio taken to 24 bits with a gain, so the low byte is
# set as in a real 24-bit file.
for rate in "${rates[@]}"; do
  "$dsp_host" generate "in$rate.raw" --frames $((rate * length)) --seed 4
  sox -t raw -r "$rate" -e signed -b 16 -c 2 -L "in$rate.raw" -b 24 "in$rate.wav" vol 0.9
  rm "in$rate.raw"
done

peers=
command -v ffmpeg >/dev/null && command -v sox >/dev/null && peers=yes
names=()
for rate in "${rates[@]}"; do names+=("ours$rate" "one$rate"); done
[ -z "$peers" ] || names+=(ffmpeg96000 sox96000)
run() {
  case $1 in
    ours*) "$ours" -q -y "in${1#ours}.wav" out.wav ;;
    one*) "$ours" -q -y --threads 1 "in${1#one}.wav" out.wav ;;
    ffmpeg*)
      ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -i "in${1#ffmpeg}.wav" \
        -af aexciter -c:a pcm_s24le -y out.wav
      ;;
    sox*) sox "in${1#sox}.wav" out.wav ;;
  esac
}


for name in "${names[@]}"; do : >"$name.times"; done
for _ in $(seq "$rounds"); do
  for name in "${names[@]}"; do
    rm -f out.wav
    seconds "$name" >>"$name.times"
  done
done
declare -A t
for name in "${names[@]}"; do t[$name]=$(median <"$name.times"); done

ratio() { awk -v a="${t[$1]}" -v b="${t[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
echo "$length s of 24-bit stereo WAV to WAV at each rate, median of $rounds interleaved rounds ($ours)"
printf '  %-28s %10s %10s %10s\n' "" "48 kHz" "96 kHz" "192 kHz"
for kind in ours one; do
  label="luminaural"
  [ "$kind" = ours ] || label="luminaural --threads 1"
  printf '  %-28s' "$label"
  for rate in "${rates[@]}"; do printf ' %8.3f s' "${t[$kind$rate]}"; done
  printf '\n  %-28s %10s %10s %10s\n' "  cost per second, x 48 kHz" "1.00" "$(ratio "${kind}96000" "${kind}48000")" \
    "$(ratio "${kind}192000" "${kind}48000")"
done
if [ -n "$peers" ]; then
  printf '  %-28s %21.3f s\n' "ffmpeg -af aexciter" "${t[ffmpeg96000]}"
  printf '  %-28s %21.3f s\n' "sox copy" "${t[sox96000]}"
  echo "96 kHz: $(ratio ours96000 ffmpeg96000)x aexciter's time, $(ratio ours96000 sox96000)x the sox copy's;" \
    "one thread $(ratio one96000 ffmpeg96000)x and $(ratio one96000 sox96000)x"
else
  echo "(FFmpeg or SoX is missing: no comparison with aexciter and the sox copy)"
fi
