#!/usr/bin/env bash
# Makes the harnesses' seed corpora from generated signals: block sequences
# for the callbacks, small audio files of many formats for the renderer.
# Usage: make_seeds.sh DSP_HOST OUT_DIR
set -euo pipefail
host=$1 out=$2
rm -rf "$out"
mkdir -p "$out/callbacks" "$out/render"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Callbacks: a shape byte, a little-endian frame count, then the samples.
# Shape 0x00 is 16-bit stereo; 0x03/0x0b/0x2d pick 8-bit, mono, 6 channels.
"$host" generate "$work/stream.raw" --frames 4096 --seed 1
block() {  # name shape-byte count-lo count-hi [bytes of stream]
  local name=$1 shape=$2 lo=$3 hi=$4 bytes=${5:-0}
  { printf "\\x$shape\\x$lo\\x$hi"; head -c "$bytes" "$work/stream.raw"; } >>"$out/callbacks/$name"
}
block stereo-576 00 48 02 2304
block stereo-1 00 09 00 4
block odd-then-mono 00 79 00 484
block odd-then-mono 08 20 00 128
block restart-between 00 00 04 4096
printf '\xff' >>"$out/callbacks/restart-between"
block restart-between 00 00 04 4096
block zero-and-negative 00 08 00 0
block zero-and-negative 00 00 00 0
block shapes 03 10 00 64
block shapes 2d 10 00 384
block shapes 0a 10 00 128
block long 00 00 20 16384

# Renderer: tiny files of each container and sample type libsndfile reads.
synth() { sox -q -n "$@" synth 0.05 square 440 sine 3000 2>/dev/null; }
synth -r 44100 -b 16 -c 2 "$out/render/stereo16.wav"
synth -r 8000 -b 8 -c 1 "$out/render/mono8.wav"
synth -r 48000 -b 24 -c 2 "$out/render/stereo24.wav"
synth -r 44100 -e floating-point -b 32 -c 2 "$out/render/float.wav"
synth -r 44100 -b 16 -c 2 "$out/render/stereo.flac"
synth -r 44100 -b 16 -c 2 "$out/render/stereo.aiff"
synth -r 22050 -b 16 -c 1 "$out/render/mono.au"
synth -r 44100 -c 2 "$out/render/stereo.ogg"
synth -r 44100 -b 16 -c 6 "$out/render/six.wav"
echo "seeds: $(ls "$out/callbacks" | wc -l) for the callbacks, $(ls "$out/render" | wc -l) for the renderer"
