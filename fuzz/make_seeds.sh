#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Makes the harnesses' seed corpora from generated signals: block sequences
# for the callbacks, small audio files of many formats, with tags and a
# picture, for the renderer, sequences of a host's calls for the stream, the
# LV2 plug-in and the DAW formats (with states they saved).
# Usage: make_seeds.sh DSP_HOST OUT_DIR [LUMINAURAL DAW_STATE CLAP VST3 [VST2]]
set -euo pipefail
host=$1 out=$2
rm -rf "$out"
mkdir -p "$out/callbacks" "$out/render" "$out/stream" "$out/lv2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Callbacks: a shape byte, a little-endian frame count, then the samples.
# Shape 0x00 is 16-bit stereo; 0x03/0x0b/0x2d pick 8-bit, mono, 6 channels.
"$host" generate "$work/stream.raw" --frames 8192 --seed 1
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

# Renderer: tiny files of each container and sample type libsndfile reads,
# and files with tags and a picture in each format whose tags are copied.
# The first byte picks the input's extension (flac, ogg, opus, mp3, wav,
# aiff: 0 to 5), plus 6 times the output's (wav, flac, ogg, opus, mp3, aiff,
# au: 0 to 6), plus 0x80 to keep ReplayGain.
seed() {  # choice-byte file name
  { printf "\\x$1"; cat "$2"; } >"$out/render/$3"
}
synth() { sox -q -n "$@" synth 0.05 square 440 sine 3000 2>/dev/null; }
synth -r 44100 -b 16 -c 2 "$work/stereo16.wav" && seed 04 "$work/stereo16.wav" stereo16.wav
synth -r 8000 -b 8 -c 1 "$work/mono8.wav" && seed 0a "$work/mono8.wav" mono8.wav-flac
synth -r 48000 -b 24 -c 2 "$work/stereo24.wav" && seed 1c "$work/stereo24.wav" stereo24.wav-mp3
synth -r 44100 -e floating-point -b 32 -c 2 "$work/float.wav" && seed 22 "$work/float.wav" float.wav-aiff
synth -r 44100 -b 16 -c 2 "$work/stereo.flac" && seed 00 "$work/stereo.flac" stereo.flac-wav
synth -r 44100 -b 16 -c 2 "$work/stereo.aiff" && seed 05 "$work/stereo.aiff" stereo.aiff-wav
synth -r 22050 -b 16 -c 1 "$work/mono.au" && seed 28 "$work/mono.au" mono.au-au
synth -r 44100 -c 2 "$work/stereo.ogg" && seed 07 "$work/stereo.ogg" stereo.ogg-flac
synth -r 44100 -b 16 -c 6 "$work/six.wav" && seed 04 "$work/six.wav" six.wav
if [ $# -ge 6 ]; then
  renderer=$3
  ffmpeg -v error -f lavfi -i color=c=red:s=8x8 -frames:v 1 "$work/cover.png"
  tags=(-metadata title="Seed title" -metadata artist="Seed artist" -metadata album="Seeds" -metadata track=3/12
    -metadata date=1999-05-01 -metadata REPLAYGAIN_TRACK_GAIN="-3.20 dB" -metadata R128_TRACK_GAIN=-512)
  sine=(-f lavfi -i "sine=f=440:d=0.05:r=48000")
  picture=(-i "$work/cover.png" -map 0:a -map 1 -c:v copy -disposition:v attached_pic)
  ffmpeg -v error "${sine[@]}" "${picture[@]}" "${tags[@]}" -ac 2 "$work/tagged.flac"
  ffmpeg -v error "${sine[@]}" "${picture[@]}" "${tags[@]}" -id3v2_version 3 -ac 2 -b:a 32k "$work/tagged.mp3"
  ffmpeg -v error "${sine[@]}" "${picture[@]}" "${tags[@]}" -write_id3v2 1 -ac 2 "$work/tagged.aiff"
  # The renderer's own tag copying carries the picture into Ogg and WAV.
  for f in ogg opus wav; do "$renderer" --quiet "$work/tagged.flac" "$work/tagged.$f"; done
  i=0
  for f in flac ogg opus mp3 wav aiff; do
    # Each tagged input into every output, and once keeping ReplayGain.
    for o in 0 1 2 3 4 5 6; do seed "$(printf %02x $((o * 6 + i)))" "$work/tagged.$f" "tagged.$f-$o"; done
    seed "$(printf %02x $((0x80 + 6 + i)))" "$work/tagged.$f" "tagged.$f-replaygain"
    i=$((i + 1))
  done
fi

# Inputs that once found a fault, so every campaign starts from them (each
# is the harness's input: the choice byte, then the file).
cp "$(dirname "$0")"/regressions/render_fuzz-* "$out/render/"

# The stream and the LV2 host: an operation byte, then its arguments, as
# the harnesses read them (numbers little-endian).
put() {  # file hex-bytes...
  local file=$1 b
  shift
  for b in "$@"; do printf "\\x$b"; done >>"$file"
}
audio() { head -c "$2" "$work/stream.raw" >>"$1"; }  # file bytes
# Float bits: 1, -1, NaN, +inf, -inf, 1e30, the least subnormal, -0, and
# 0.5 / 32768 (a rounding tie), 1.5 / 32768, 2.5 / 32768.
specials=(00 00 80 3f 00 00 80 bf 00 00 c0 7f 00 00 80 7f 00 00 80 ff ca f2 49 71 01 00 00 00 00 00 00 80
  00 00 00 38 00 00 40 38 00 00 a0 38)

s=$out/stream
# Stream: the first byte starts it with other controls when its top bit is
# set. Ops: 00 block (frames16, samples; with 30 added, interleaved wide
# samples in place: 30 floats after an encoding byte, 70 24-bit and b0
# 32-bit PCM, a dword each), 01 short block (frames * 2 as a
# byte), 02 count of 0 or less (32 bits), 03/04/05 float block in place,
# apart, half (frames16 or frames * 2 as a byte, then an encoding byte:
# 0 16-bit, 1 16-bit and a fraction byte, 2 float bits), 06 level (32 bits),
# 07 level from a double, 08 from a float, 09 level + 20 (byte), 0a/0b
# Listen/Bypass from a float, 0c/0d toggle Listen/Bypass, 0e restart,
# 0f (with bits 10 and 20 for Listen and Bypass) all controls (level 32 bits).
# With a high nibble, 0e sets a rate instead (the stream starts afresh): 1e
# to de 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 768000,
# 8000, 50000, 50001, 100000 Hz; ee the native rate on, fe off. Above 50 kHz
# the first block after one of these fixes the kind of block until the next.
put "$s/blocks" 00 00 40 02; audio "$s/blocks" 2304
put "$s/blocks" 01 20; audio "$s/blocks" 64
put "$s/blocks" 00 00 00
put "$s/blocks" 00 00 20; audio "$s/blocks" 32768
put "$s/fades" 00 00 e8 03; audio "$s/fades" 4000
put "$s/fades" 0c 00 2c 01; audio "$s/fades" 1200
put "$s/fades" 0d
for _ in 1 2 3 4 5 6; do put "$s/fades" 01 40; audio "$s/fades" 128; done
put "$s/fades" 0c 0d 00 00 02; audio "$s/fades" 2048
put "$s/fades" 1f 50 00 00 00 00 00 04; audio "$s/fades" 4096
put "$s/levels" 00 09 00 00 00 01; audio "$s/levels" 1024
put "$s/levels" 06 ff ff ff 7f 00 00 01; audio "$s/levels" 1024
put "$s/levels" 07 00 00 00 00 00 20 52 40 00 00 01; audio "$s/levels" 1024  # 72.5
put "$s/levels" 08 00 00 c0 7f 00 00 01; audio "$s/levels" 1024              # NaN
put "$s/levels" 0a 00 00 80 3f 0b 00 00 c0 7f 00 00 01; audio "$s/levels" 1024
put "$s/restarts" 00 00 00 01; audio "$s/restarts" 1024
put "$s/restarts" 0e 0c 02 ff ff ff ff 02 05 00 00 00 00 80 00; audio "$s/restarts" 512
put "$s/restarts" 0e 00 80 00; audio "$s/restarts" 512
put "$s/floats" 00 03 00 01 00; audio "$s/floats" 1024
put "$s/floats" 04 64 00 01; audio "$s/floats" 600
put "$s/floats" 0c 05 2c 02; for _ in 1 2 3 4; do put "$s/floats" "${specials[@]}"; done
put "$s/wide" 00 30 00 01 00; audio "$s/wide" 1024                        # interleaved floats
put "$s/wide" 70 00 01; audio "$s/wide" 2048                            # 24-bit
put "$s/wide" b0 00 01; audio "$s/wide" 2048                            # 32-bit
put "$s/start-listen-bypass" a7 00 00 02; audio "$s/start-listen-bypass" 2048
put "$s/start-listen-bypass" 0d 00 00 02; audio "$s/start-listen-bypass" 2048
put "$s/rates" 00 4e 00 00 04; audio "$s/rates" 4096                   # 96 kHz, 16-bit
put "$s/rates" 0c 01 40; audio "$s/rates" 128
put "$s/rates" 0c 00 00 02; audio "$s/rates" 2048
put "$s/rates" 6e 03 00 04 01; audio "$s/rates" 6144                   # 192 kHz, floats
put "$s/rates" 0d 04 00 01 00; audio "$s/rates" 1024
put "$s/rates" 7e 70 00 02; audio "$s/rates" 4096                      # 352.8 kHz, 24-bit
put "$s/rates" ee 00 00 01; audio "$s/rates" 1024                      # native
put "$s/rates" fe 30 00 01 00; audio "$s/rates" 1024                   # 352.8 again, floats

l=$out/lv2
# LV2 host: with no instance, any op instantiates (a byte: bits 0-2 the
# rate, 44100, 48000, 96000, 8000, 22050, 192000, 1 or 768000 Hz, bits 3-4
# the features; then a byte with a bit per control port to connect, 10 20
# 40, and 01 to leave the latency port unconnected). Ops: 00/01 connect or
# disconnect a control port (0 harmonics, 1 listen, 2 enabled, 3 the
# transport, 4 the latency), 02 set one
# (port, then 00 and value + 20, 01 and value * 256 in 16 bits, or 02 and
# float bits), 04 activate, 05 deactivate, 06/07/08 run in place, apart,
# half (frames16, encoding as the stream's), 09 run of a byte's frames
# (in place), 0a ask for an extension, 0b clean up, f0 the other instance.
put "$l/session" 00 00 70 04 06 40 02 00; audio "$l/session" 2304
put "$l/session" 02 00 00 78 06 00 01 00; audio "$l/session" 1024       # harmonics 100
put "$l/session" 02 01 00 15 07 00 01 00; audio "$l/session" 1024       # listen
put "$l/session" 02 02 00 14 08 00 01 00; audio "$l/session" 1024       # disabled
put "$l/session" 01 02 09 80 00; audio "$l/session" 512                 # enabled unconnected
put "$l/session" 05 04 06 00 00 00 0a 00 0b
put "$l/two" 00 09 00 04 f0 00 02 50 04 06 00 02 00; audio "$l/two" 2048
put "$l/two" f0 07 00 02 00; audio "$l/two" 2048
put "$l/two" f0 02 00 02 00 00 c0 7f 02 02 02 00 00 80 ff 08 00 02 00; audio "$l/two" 2048
put "$l/rates" 00 02 70 04 06 00 04 00; audio "$l/rates" 4096          # 96 kHz
put "$l/rates" 02 02 00 14 07 00 02 00; audio "$l/rates" 2048          # disabled: the delayed input
put "$l/rates" 0b 00 05 70 04 08 00 04 00; audio "$l/rates" 4096       # 192 kHz
put "$l/rates" 0b 00 07 71 04 09 80 00; audio "$l/rates" 512           # 768 kHz, latency unconnected
put "$l/rates" 00 04 06 00 01 00; audio "$l/rates" 1024                # ... connected again
# With the transport connected (bit 80), each run's samples are followed by
# its events: a count, a first time + 8, then per event a kind (bit 01
# Blank, 02 not a time:Position, 03 a plain float, 04-0c its properties,
# 80 extreme times), a word added to the time (after the first), and per
# property a choice (bits 03 key, 1c speed 0, 1, -0, -2 or float bits, 20
# a double, 60 a long).
put "$l/transport" 00 00 f0 04 06 00 01 00; audio "$l/transport" 1024
put "$l/transport" 02 08 04 00 05 64 00 04                                 # stopped, rolling at 100
put "$l/transport" 06 00 01 00; audio "$l/transport" 1024
put "$l/transport" 01 48 04 04                                             # still rolling
put "$l/transport" 05 04 07 00 01 00; audio "$l/transport" 1024
put "$l/transport" 01 10 04 04                                             # after activate: at 8
put "$l/transport" 08 00 01 00; audio "$l/transport" 1024
put "$l/transport" 03 08 04 00 85 05 00 04 04 10 00 14 00 00 c0 7f         # stop, at +inf, NaN speed
put "$l/floats" 00 00 70 04 02 00 01 00 1c 09 16 02; for _ in 1 2 3 4; do put "$l/floats" "${specials[@]}"; done

# The DAW formats: a host's calls, an operation byte then its arguments
# (numbers little-endian): 00 a block (frames16, flags: 1 in place, 2
# playing; an encoding byte, 0 for 16-bit samples, then the samples), 02 a
# parameter (index; 0 and a plain byte, 1 double bits, 2 float bits or 3 and
# an index into the harness's special values), 03 save the state, 04 load
# the saved one, 05 load bytes as a state (length16, bytes), 06 deactivate
# and activate, 07 destroy (the next operation makes a new instance). The
# first instance runs at 44.1 kHz; the op byte's part above the operation
# (its quotient by 12 for CLAP, by 8 for VST3) picks a rate among 44100,
# 48000, 96000, 192000 and 384000 Hz: for 07 the next instance's (from 0),
# for 06 one to activate again at (from 1; 0 keeps the rate).
if [ $# -ge 6 ]; then
  state_tool=$4
  declare -A binary=([clap]=$5 [vst3]=$6)
  for format in clap vst3; do
    d=$out/$format
    mkdir -p "$d"
    put "$d/blocks" 00 40 02 00 00; audio "$d/blocks" 2304
    put "$d/blocks" 00 01 00 01 00; audio "$d/blocks" 4
    put "$d/blocks" 00 00 00 00 00
    put "$d/blocks" 00 00 10 03 00; audio "$d/blocks" 16384
    put "$d/params" 02 00 00 49 02 01 00 01 00 00 01 00 00; audio "$d/params" 1024
    put "$d/params" 02 02 00 01 00 2c 01 01 00; audio "$d/params" 1200
    put "$d/params" 02 00 03 00 02 01 03 01 00 40 00 00 00; audio "$d/params" 256
    put "$d/params" 02 00 01 00 00 00 00 00 20 52 40 00 40 00 00 00; audio "$d/params" 256
    put "$d/transport" 00 00 01 00 00; audio "$d/transport" 1024
    put "$d/transport" 00 00 01 02 00; audio "$d/transport" 1024
    put "$d/transport" 00 00 01 00 00; audio "$d/transport" 1024
    put "$d/transport" 00 00 01 02 00; audio "$d/transport" 1024
    put "$d/transport" 06 00 00 01 02 00; audio "$d/transport" 1024
    put "$d/state" 02 00 00 49 02 01 00 01 00 00 01 00 00; audio "$d/state" 1024
    put "$d/state" 03 07 00 04 00 00 01 00 00; audio "$d/state" 1024
    # States the plug-in saved, loaded back as bytes.
    for controls in "73 1 0" "0 0 1" "100 0 0"; do
      name=state-${controls// /-}
      # shellcheck disable=SC2086
      "$state_tool" "$format" "${binary[$format]}" "$work/$name" $controls
      size=$(stat -c %s "$work/$name")
      put "$d/$name" 05 "$(printf %02x $((size & 255)))" "$(printf %02x $((size >> 8)))"
      cat "$work/$name" >>"$d/$name"
      put "$d/$name" 00 00 02 00 00; audio "$d/$name" 2048
    done
  done
  # VST3 only: a block's flags 4 add a transport byte after its samples (1
  # no transport; then 0 the song's start, 2 where it was, 4 a step of
  # int16, 6 anywhere: dword - 2^31), and a parameter ends with the frame
  # of the block it takes effect at (word).
  d=$out/vst3
  put "$d/song" 00 00 02 00 00; audio "$d/song" 2048
  put "$d/song" 00 00 02 06 00; audio "$d/song" 2048; put "$d/song" 00
  put "$d/song" 00 00 02 02 00; audio "$d/song" 2048
  put "$d/song" 00 00 02 06 00; audio "$d/song" 2048; put "$d/song" 06 00 10 00 80
  put "$d/song" 00 00 02 06 00; audio "$d/song" 2048; put "$d/song" 01
  put "$d/song" 00 00 02 06 00; audio "$d/song" 2048; put "$d/song" 04 00 fe
  put "$d/offsets" 02 00 00 49 00 01 02 01 00 01 80 01 00 00 02 00 00; audio "$d/offsets" 2048
  put "$d/offsets" 02 02 00 01 00 00 00 00 00 00 00 00 00 00 02 00 00; audio "$d/offsets" 2048
  put "$d/rates" 00 00 04 00 00; audio "$d/rates" 4096 # 44.1 kHz
  put "$d/rates" 17 00 00 04 00 00; audio "$d/rates" 4096 # destroyed; 96 kHz
  put "$d/rates" 02 02 00 01 00 00 00 00 04 00 00; audio "$d/rates" 4096 # bypassed
  put "$d/rates" 26 00 00 04 00 00; audio "$d/rates" 4096 # activated at 192 kHz
  put "$d/rates" 2e 00 00 04 00 00; audio "$d/rates" 4096 # at 384 kHz
  # CLAP only: 08 a parameter at a frame (time16, namespace byte, index, a
  # value as for 02), 09 a transport event (time16, namespace byte, kind: 1
  # playing, 2 beats, 16 a jump to the dword that follows), 0a params.flush
  # while stopped, 0b a state in chunks (a byte: the chunk size, and with
  # 80 set the fuzzer's bytes as for 05). A block's flags add 4 for no
  # transport, 8 for a jump (a dword after the flags), 16 for beats.
  d=$out/clap
  put "$d/events" 08 2c 01 00 00 00 49 08 f4 01 c1 02 00 01 08 bc 02 00 01 00 01; put "$d/events" 00 00 04 02 00
  audio "$d/events" 4096
  put "$d/flush" 02 00 00 49 0a 00 00 02 00 00; audio "$d/flush" 2048
  put "$d/flush" 08 00 00 00 00 00 05 0a 00 00 02 00 00; audio "$d/flush" 2048
  put "$d/jumps" 00 00 02 02 00; audio "$d/jumps" 2048
  put "$d/jumps" 00 00 02 0a 40 1f 00 00 00; audio "$d/jumps" 2048
  put "$d/jumps" 09 64 00 00 11 e8 03 00 00 00 00 02 02 00; audio "$d/jumps" 2048
  put "$d/jumps" 00 00 02 06 00; audio "$d/jumps" 1024
  put "$d/jumps" 00 00 02 12 00; audio "$d/jumps" 2048
  put "$d/jumps" 00 00 02 00 00; audio "$d/jumps" 1024
  put "$d/jumps" 00 00 02 02 00; audio "$d/jumps" 2048
  put "$d/chunks" 02 00 00 49 0b 00 0b 10 00 00 01 00 00; audio "$d/chunks" 1024
  "$state_tool" clap "${binary[clap]}" "$work/clap-state" 73 1 0
  size=$(stat -c %s "$work/clap-state")
  put "$d/chunks" 0b 80 "$(printf %02x $((size & 255)))" "$(printf %02x $((size >> 8)))"
  cat "$work/clap-state" >>"$d/chunks"
  put "$d/chunks" 0b 90 "$(printf %02x $((size & 255)))" "$(printf %02x $((size >> 8)))"
  cat "$work/clap-state" >>"$d/chunks"
  put "$d/chunks" 00 00 01 00 00; audio "$d/chunks" 1024
  put "$d/rates" 00 00 04 02 00; audio "$d/rates" 4096 # 44.1 kHz
  put "$d/rates" 1f 00 00 04 02 00; audio "$d/rates" 4096 # destroyed; 96 kHz
  put "$d/rates" 02 02 00 01 00 00 04 02 00; audio "$d/rates" 4096 # bypassed
  put "$d/rates" 36 00 00 04 02 00; audio "$d/rates" 4096 # activated at 192 kHz
  put "$d/rates" 42 00 00 04 02 00; audio "$d/rates" 4096 # at 384 kHz
fi
# VST2: an operation byte then its arguments: 00 a block (frames16; flags:
# 1 in place, then the time information in bits 1-2: 0 none, 1 stopped, 2
# playing on, 3 at a position: a byte, 80 a special position by index, 40
# playing, 20 odd flags, else a dword frame follows; an encoding byte, 0 for
# 16-bit samples, then the left and right samples), 02 a host value (index;
# 0 and a grid byte, 1 float bits, 2 a special's index), 03 save the chunk,
# 04 load it, 05 load bytes as a chunk (length16, bytes), 06 switch off and
# on, 07 ask for the texts, 08 close (the next byte opens another: 1
# without a host callback, 2 left switched off, plus 4 times k for the k-th
# rate from 0 of 44100, 48000, 96000, 192000, 384000 Hz; the first effect
# runs at 44.1 kHz). 06 plus 9 times k from 1 switches on again at the
# k-th rate from 1 (a new rate set while off). Chunks of earlier builds
# come from the tests.
if [ $# -ge 7 ]; then
  d=$out/vst2
  mkdir -p "$d"
  put "$d/blocks" 00 00 04 00 00; audio "$d/blocks" 4096
  put "$d/blocks" 00 01 00 01 00; audio "$d/blocks" 4
  put "$d/blocks" 00 00 00 00 00
  put "$d/transport" 00 00 04 02 00; audio "$d/transport" 4096
  put "$d/transport" 00 00 04 04 00; audio "$d/transport" 4096
  put "$d/transport" 00 00 04 04 00; audio "$d/transport" 4096
  put "$d/transport" 00 00 04 06 40 00 02 00 00 00; audio "$d/transport" 4096
  put "$d/transport" 00 00 04 04 00; audio "$d/transport" 4096
  put "$d/transport" 00 00 04 06 c0 00; audio "$d/transport" 4096
  put "$d/transport" 00 00 04 06 a5 00; audio "$d/transport" 4096
  put "$d/no-transport" 00 00 04 00 00; audio "$d/no-transport" 4096
  put "$d/no-transport" 00 00 04 06 40 00 04 00 00 00; audio "$d/no-transport" 4096
  put "$d/params" 02 00 00 1c 02 01 00 01 07 00 00 02 02 00; audio "$d/params" 2048
  put "$d/params" 02 00 01 48 e1 3a 3f 02 02 02 05 07 00 00 02 04 00; audio "$d/params" 2048
  put "$d/params" 02 03 02 00 02 00 02 00 07
  put "$d/state" 02 00 00 49 02 01 00 01 03 06 02 00 00 00 04 07 00 00 02 00 00; audio "$d/state" 2048
  put "$d/hosts" 08 01 02 00 00 49 00 00 02 06 40 00 02 00 00 00; audio "$d/hosts" 2048
  put "$d/hosts" 08 02 02 01 00 01 00 00 02 04 00; audio "$d/hosts" 2048
  put "$d/hosts" 06 00 00 02 04 00; audio "$d/hosts" 2048
  put "$d/rates" 00 00 04 04 00; audio "$d/rates" 4096    # 44.1 kHz
  put "$d/rates" 08 08 00 00 04 04 00; audio "$d/rates" 4096 # closed; 96 kHz
  put "$d/rates" 02 02 00 01 00 00 04 04 00; audio "$d/rates" 4096 # bypassed
  put "$d/rates" 2a 00 00 04 04 00; audio "$d/rates" 4096 # switched on at 192 kHz
  put "$d/rates" 08 0d 00 00 04 00 00; audio "$d/rates" 4096 # without a callback, 192 kHz
  put "$d/rates" 33 00 00 04 00 00; audio "$d/rates" 4096 # at 384 kHz
  for controls in "73 1 0" "0 0 1" "100 0 0"; do
    name=state-${controls// /-}
    # shellcheck disable=SC2086
    "$state_tool" vst2 "$7" "$work/$name" $controls
    size=$(stat -c %s "$work/$name")
    put "$d/$name" 05 "$(printf %02x $((size & 255)))" "$(printf %02x $((size >> 8)))"
    cat "$work/$name" >>"$d/$name"
    put "$d/$name" 07 00 00 02 00 00; audio "$d/$name" 2048
  done
  for chunk in "$(dirname "${BASH_SOURCE[0]}")"/../tests/vst2_states/*.chunk; do
    name=$(basename "$chunk" .chunk)
    size=$(stat -c %s "$chunk")
    put "$d/$name" 05 "$(printf %02x $((size & 255)))" "$(printf %02x $((size >> 8)))"
    cat "$chunk" >>"$d/$name"
    put "$d/$name" 07 03 04 07 05 "$(printf %02x $((size & 255)))" "$(printf %02x $((size >> 8)))"
    cat "$chunk" >>"$d/$name"
  done
fi
# The DAW harness takes them all: each seed's first byte picks its format
# (00 CLAP, 01 VST3, 02 VST2), the rest is that format's sequence above.
mkdir -p "$out/daw"
# With the inputs that once found a fault.
cp "$(dirname "$0")"/regressions/daw_fuzz-* "$out/daw/"
byte=0
for format in clap vst3 vst2; do
  if [ -d "$out/$format" ]; then
    for seed in "$out/$format"/*; do
      put "$out/daw/$format-$(basename "$seed")" "$(printf %02x $byte)"
      cat "$seed" >>"$out/daw/$format-$(basename "$seed")"
    done
    echo "seeds: $(ls "$out/$format" | wc -l) for $format"
    rm -r "${out:?}/$format"
  fi
  byte=$((byte + 1))
done
echo "seeds: $(ls "$out/callbacks" | wc -l) for the callbacks, $(ls "$out/render" | wc -l) for the renderer," \
  "$(ls "$out/stream" | wc -l) for the stream, $(ls "$out/lv2" | wc -l) for the LV2 plug-in," \
  "$(ls "$out/daw" | wc -l) for the DAW formats"
