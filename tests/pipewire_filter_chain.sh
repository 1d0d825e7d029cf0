#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# The users' PipeWire example, for real: a private, headless PipeWire loads
# the example file as a configuration fragment, a generated 16-bit file is
# played into its "Luminaural" sink and the sink's output recorded. The
# recording must equal, sample for sample, the renderer's output for the same
# input with the graph's lead-in of silence in front. Once with the example
# as it is, once with its controls changed in the file, once with a control
# changed while it runs by the README's pw-cli command. And the daemon must
# still start when the example is kept but the plug-in is gone.
#
#   pipewire_filter_chain.sh LUMINAURAL LV2_BUNDLES_FOLDER EXAMPLE_CONF
#
# Made deterministic by: one fixed rate and quantum; no session manager, so
# every stream gets its ports from its own properties and is linked by hand;
# every link but the last passive, so the graph starts when the last link is
# made and the lead-in is exactly one quantum.
set -euo pipefail

luminaural=$(realpath -- "$1")
bundles=$(realpath -- "$2") # lilv wants absolute folders
example=$(realpath -- "$3")
quantum=1200
rate=44100

work=$(mktemp -d)
pids=()
cleanup() {
  # Only what this test started, by id.
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "pipewire_filter_chain: $*" >&2
  [ -f "$work/pipewire.log" ] && tail -n 30 "$work/pipewire.log" >&2
  exit 1
}

export XDG_RUNTIME_DIR=$work/runtime PIPEWIRE_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
export LV2_PATH=$bundles
unset DBUS_SESSION_BUS_ADDRESS PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR PIPEWIRE_CONFIG_NAME
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
chmod 700 "$XDG_RUNTIME_DIR"

# The daemon: only the modules a graph of clients needs, and one dummy driver.
cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf" <<EOF
context.properties = {
    core.daemon                  = true
    core.name                    = pipewire-0
    link.max-buffers             = 16
    support.dbus                 = false
    default.clock.rate           = $rate
    default.clock.allowed-rates  = [ $rate ]
    default.clock.quantum        = $quantum
    default.clock.min-quantum    = $quantum
    default.clock.max-quantum    = $quantum
    clock.power-of-two-quantum   = false
    mem.allow-mlock              = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    {   factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Dummy-Driver
            priority.driver = 20000
        }
    }
]
EOF

# The input: a chord with a beat and bright noise, ending in more than one
# quantum of digital silence (the player drops the last partial quantum).
sox -q -D -r $rate -n -b 16 -c 2 "$work/music.wav" synth 3 sine 220 sine 330 pluck 2000 \
  remix 1v0.5,3v0.3 2v0.5,3v0.3 tremolo 4 60 gain -3
sox -q -D -r $rate -n -b 16 -c 2 "$work/silence.wav" trim 0 $((2 * quantum))s
sox -q -D "$work/music.wav" "$work/silence.wav" "$work/input.wav"
sox -q "$work/input.wav" -t raw "$work/input.raw"
inputFrames=$(($(stat -c %s "$work/input.raw") / 4))

# Waits until COMMAND's output has PATTERN, up to 10 s.
await() {
  local pattern=$1
  shift
  for _ in $(seq 100); do
    "$@" 2>/dev/null | grep -q -- "$pattern" && return 0
    sleep 0.1
  done
  return 1
}

# The running filter's harmonics, as pw-cli reports its properties (the
# value's line follows the name's). pw-cli turns interactive when it cannot
# connect: give it no input to wait for.
harmonicsProp() {
  timeout 5 pw-cli enum-params effect_input.luminaural Props </dev/null | grep -A1 -F '"luminaural:harmonics"'
}

# The index of the first frame of a raw stereo file that is not silent, or
# nothing if it is all silence.
firstSoundFrame() {
  local byte
  byte=$(cmp -- "$1" /dev/zero 2>/dev/null | sed -n 's/.* byte \([0-9]*\),.*/\1/p' || true)
  [ -z "$byte" ] || echo $(((byte - 1) / 4))
}

# Plays the input through the example with its control lines edited by the
# sed script CONTROLS, after setting harmonics to LIVE (if not empty) on the
# running filter with pw-cli, and compares with the renderer given
# RENDERER_OPTIONS.
#
#   playThrough NAME CONTROLS LIVE RENDERER_OPTIONS...
playThrough() {
  local name=$1 controls=$2 live=$3
  shift 3
  local fragment=$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/$(basename -- "$example")
  local client='node.want-driver = false adapter.auto-port-config = { mode = dsp }'
  # The example as a user installs it, plus what a session manager would do:
  # give the filter's two streams their ports, at the graph's rate.
  sed -e "$controls" -e 's/^\( *\)\(capture\|playback\)\.props = {$/&\n\1    adapter.auto-port-config = { mode = dsp }\n\1    audio.rate = '$rate'/' \
    "$example" >"$fragment"
  [ "$(grep -c 'auto-port-config' "$fragment")" -eq 2 ] ||
    fail "the example has no capture.props and playback.props to give ports to"

  pipewire >"$work/pipewire.log" 2>&1 &
  local daemon=$!
  pids+=($daemon)
  await 'effect_output.luminaural:output_FR' pw-link -o || fail "$name: the filter chain's ports did not appear"
  if [ -n "$live" ]; then
    # As the README and the example give it.
    timeout 5 pw-cli set-param effect_input.luminaural Props "{ params = [ \"luminaural:harmonics\" $live ] }" \
      </dev/null >"$work/pw-cli.log" 2>&1 || fail "$name: pw-cli set-param failed: $(cat "$work/pw-cli.log")"
    # pw-cli may return before the daemon has applied the change: wait until
    # the filter's own properties show it.
    await "Float $live.000000" harmonicsProp || fail "$name: harmonics never became $live: $(harmonicsProp)"
  fi

  rm -f "$work/recording.wav"
  pw-record -P "{ node.name = luminaural-test-record $client }" --rate $rate --channels 2 --format s16 \
    "$work/recording.wav" >"$work/record.log" 2>&1 &
  local record=$!
  pids+=($record)
  await 'luminaural-test-record:input_FR' pw-link -i || fail "$name: pw-record's ports did not appear"
  pw-play -P "{ node.name = luminaural-test-play $client }" "$work/input.wav" >"$work/play.log" 2>&1 &
  local play=$!
  pids+=($play)
  await 'luminaural-test-play:output_FR' pw-link -o || fail "$name: pw-play's ports did not appear"

  pw-link -P luminaural-test-play:output_FL effect_input.luminaural:playback_FL
  pw-link -P luminaural-test-play:output_FR effect_input.luminaural:playback_FR
  pw-link -P effect_output.luminaural:output_FL luminaural-test-record:input_FL
  pw-link effect_output.luminaural:output_FR luminaural-test-record:input_FR

  wait "$play" || fail "$name: pw-play failed: $(cat "$work/play.log")"
  sleep 0.2
  kill -TERM "$record"
  wait "$record" || true # it exits 1 when signalled; the file is complete
  kill -TERM "$daemon"
  wait "$daemon" || true

  sox -q "$work/recording.wav" -t raw "$work/recording.raw"
  local recorded=$(($(stat -c %s "$work/recording.raw") / 4))
  [ -n "$(firstSoundFrame "$work/recording.raw")" ] || fail "$name: the recording ($recorded frames) is silent"
  # The lead-in, the silence the sink saw before the input reached it, is
  # one quantum.
  local leadIn=$quantum
  [ "$recorded" -ge $((leadIn + inputFrames - quantum)) ] ||
    fail "$name: recorded $recorded frames, expected at least the lead-in and the input but its last quantum"

  # The renderer on exactly what the sink saw: the lead-in's zeros, the
  # input, and zeros for as long as the recording ran on (or cut where it
  # stopped).
  head -c $((4 * leadIn)) /dev/zero >"$work/sink-input.raw"
  cat "$work/input.raw" >>"$work/sink-input.raw"
  truncate -s $((4 * recorded)) "$work/sink-input.raw"
  "$luminaural" -q -y --raw "$@" "$work/sink-input.raw" "$work/expected.raw"

  if ! cmp -s "$work/expected.raw" "$work/recording.raw"; then
    local differ heard expected
    differ=$(cmp -l "$work/expected.raw" "$work/recording.raw" | wc -l || true)
    heard=$(firstSoundFrame "$work/recording.raw")
    expected=$(firstSoundFrame "$work/expected.raw")
    fail "$name: the recording differs from the renderer's output in $differ of $((4 * recorded)) bytes" \
      "(its sound starts at frame $heard, the renderer's at $expected)"
  fi
  echo "pipewire_filter_chain: $name: $recorded frames (lead-in $leadIn) equal the renderer's output"
}

# The daemon's nodes. pw-cli turns interactive when it cannot connect: give
# it no input to wait for.
nodes() {
  timeout 5 pw-cli ls Node </dev/null
}

# The package removed while the user's copy of the example stays: PipeWire
# must still start (or a desktop has no sound at all), only without the sink.
startsWithoutThePlugin() {
  mkdir -p "$work/no-plugins"
  cp -- "$example" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/$(basename -- "$example")"
  LV2_PATH=$work/no-plugins pipewire >"$work/pipewire.log" 2>&1 &
  local daemon=$!
  pids+=($daemon)
  await 'Dummy-Driver' nodes || fail "without the plug-in the daemon did not start"
  sleep 0.5
  kill -0 "$daemon" 2>/dev/null || fail "without the plug-in the daemon stopped"
  ! pw-link -o 2>/dev/null | grep -q luminaural || fail "without the plug-in there is still a Luminaural node"
  kill -TERM "$daemon"
  wait "$daemon" || true
  echo "pipewire_filter_chain: without the plug-in the daemon starts, with no Luminaural sink"
}

startsWithoutThePlugin
playThrough "the example as it is" '' '' --harmonics 28
playThrough "harmonics 73, listen" 's/"harmonics" = 28/"harmonics" = 73/; s/"listen"    = 0/"listen"    = 1/' '' \
  --harmonics 73 --listen
playThrough "harmonics 60 set live with pw-cli" '' 60 --harmonics 60
