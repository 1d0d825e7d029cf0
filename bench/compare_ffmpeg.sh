#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# End to end on the same 10 minutes of 16-bit stereo at 44.1 kHz, file
# reading and writing included, in interleaved rounds; prints each one's
# median time and the ratios that matter:
#   WAV to WAV: luminaural, luminaural --bypass, luminaural on one thread,
#     FFmpeg's aexciter filter (the nearest peer, one thread) and a plain
#     sox copy of the file;
#   raw, standard input to standard output: luminaural --raw, with
#     --bypass, on one thread, aexciter, the per-frame reference computation
#     as a filter (bench/reference_filter.cpp) and cat.
# (A renderer without --threads skips the one-thread rows.)
# Usage: bench/compare_ffmpeg.sh [ROUNDS]
#   LUMINAURAL=path/to/luminaural times another build of the renderer.
# Installs FFmpeg if it is missing.
set -euo pipefail
rounds=${1:-5}
cd "$(dirname "$0")/.."
# shellcheck source=bench/timing.sh
. bench/timing.sh
scripts/setup
if ! command -v ffmpeg >/dev/null; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends ffmpeg
fi
cmake --preset default >/dev/null
cmake --build --preset default --target luminaural dsp_host reference_filter >/dev/null
ours=$(realpath "${LUMINAURAL:-build/default/bin/luminaural}")
reference=$PWD/build/default/bin/reference_filter

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD"/build/default/bin/dsp_host generate in.raw --frames $((44100 * 600)) --seed 4
sox -t raw -r 44100 -e signed -b 16 -c 2 -L in.raw in.wav

ffmpeg=(ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1)
raw=(-f s16le -ar 44100 -ac 2)
names=(wav-ours wav-bypass wav-one wav-ffmpeg wav-sox raw-ours raw-bypass raw-one raw-ffmpeg raw-reference raw-cat)
threads=yes
"$ours" --help | grep -q -- --threads || threads=
if [ -z "$threads" ]; then names=("${names[@]/wav-one/}") && names=("${names[@]/raw-one/}"); fi
run() {
  case $1 in
    wav-ours) "$ours" -q -y in.wav out.wav ;;
    wav-bypass) "$ours" -q -y --bypass in.wav out.wav ;;
    wav-one) "$ours" -q -y --threads 1 in.wav out.wav ;;
    wav-ffmpeg) "${ffmpeg[@]}" -i in.wav -af aexciter -c:a pcm_s16le -y out.wav ;;
    wav-sox) sox in.wav out.wav ;;
    raw-ours) "$ours" -q --raw - - <in.raw >out.raw ;;
    raw-bypass) "$ours" -q --raw --bypass - - <in.raw >out.raw ;;
    raw-one) "$ours" -q --raw --threads 1 - - <in.raw >out.raw ;;
    raw-ffmpeg) "${ffmpeg[@]}" "${raw[@]}" -i pipe:0 -af aexciter "${raw[@]}" -y pipe:1 <in.raw >out.raw ;;
    raw-reference) "$reference" <in.raw >out.raw ;;
    raw-cat) cat <in.raw >out.raw ;;
  esac
}


for name in "${names[@]}"; do [ -z "$name" ] || : >"$name.times"; done
for _ in $(seq "$rounds"); do
  for name in "${names[@]}"; do
    [ -n "$name" ] || continue
    rm -f out.wav out.raw
    seconds "$name" >>"$name.times"
  done
done
declare -A t
for name in "${names[@]}"; do [ -z "$name" ] || t[$name]=$(median <"$name.times"); done

row() { printf '  %-34s %7.3f s\n' "$1" "${t[$2]}"; }
ratio() { awk -v a="${t[$1]}" -v b="${t[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
echo "10 minutes of 44.1 kHz stereo, median of $rounds interleaved rounds ($ours)"
echo "WAV to WAV:"
row "luminaural" wav-ours
row "luminaural --bypass" wav-bypass
[ -z "$threads" ] || row "luminaural --threads 1" wav-one
row "ffmpeg -af aexciter (one thread)" wav-ffmpeg
row "sox copy" wav-sox
echo "raw, standard input to standard output:"
row "luminaural --raw" raw-ours
row "luminaural --raw --bypass" raw-bypass
[ -z "$threads" ] || row "luminaural --raw --threads 1" raw-one
row "ffmpeg -af aexciter (one thread)" raw-ffmpeg
row "per-frame reference filter" raw-reference
row "cat" raw-cat
echo "WAV: $(ratio wav-ffmpeg wav-ours)x as fast as aexciter; $(ratio wav-ours wav-sox)x the time of the sox copy"
echo "raw: $(ratio raw-ffmpeg raw-ours)x as fast as aexciter; $(ratio raw-reference raw-ours)x as fast as the per-frame filter"
if [ -n "$threads" ]; then
  echo "one thread: WAV $(ratio wav-ffmpeg wav-one)x as fast as aexciter, $(ratio wav-one wav-sox)x the sox copy;" \
    "raw $(ratio raw-reference raw-one)x as fast as the per-frame filter"
fi
