#!/usr/bin/env bash
# End to end against the nearest peer: `luminaural --raw` and FFmpeg's
# aexciter filter (one thread) on the same 10-minute 16-bit stereo file,
# in interleaved rounds; prints each one's median time and the ratio.
# Installs FFmpeg if it is missing. Usage: bench/compare_ffmpeg.sh [ROUNDS]
set -euo pipefail
rounds=${1:-5}
cd "$(dirname "$0")/.."
scripts/setup
if ! command -v ffmpeg >/dev/null; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends ffmpeg
fi
cmake --preset default >/dev/null
cmake --build --preset default --target luminaural dsp_host >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/default/bin/dsp_host generate "$work/in.raw" --frames $((44100 * 600)) --seed 4

seconds() {  # runs a command, prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/ours" && : >"$work/ffmpeg"
for _ in $(seq "$rounds"); do
  seconds build/default/bin/luminaural -q -y --raw "$work/in.raw" "$work/out.raw" >>"$work/ours"
  seconds ffmpeg -nostdin -hide_banner -threads 1 -filter_threads 1 -f s16le -ar 44100 -ac 2 -i "$work/in.raw" \
    -af aexciter -f s16le -y "$work/ffmpeg.raw" >>"$work/ffmpeg"
done
ours=$(median <"$work/ours")
theirs=$(median <"$work/ffmpeg")
printf 'luminaural --raw:         %.3f s\n' "$ours"
printf 'ffmpeg -af aexciter (1t): %.3f s\n' "$theirs"
printf 'luminaural is %.2f times as fast (10 minutes of 44.1 kHz stereo, median of %d rounds)\n' \
  "$(awk -v a="$theirs" -v b="$ours" 'BEGIN { print a / b }')" "$rounds"
