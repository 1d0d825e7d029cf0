#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Ardour as a user meets the plug-in: on a virtual display, with a
# configuration of its own (the dummy audio backend, plug-ins found only in
# this build's folders), for each format given (lv2, vst3):
#
#   1. Ardour makes a new session whose setup script imports a short test
#      file as a track and inserts the plug-in on it; the session is
#      exported with Ardour's own exporter, and must be the renderer's output
#      at the default Harmonics, sample for sample.
#   2. Ardour opens the session again; Alt+M shows the mixer, and a
#      double-click on the plug-in in the track's strip opens its window.
#      Our editor must be in it (photographed before and after), and a
#      vertical drag of 40 pixels up on the Harmonics knob, Ctrl+S and
#      Ctrl+Q must leave Harmonics 48 in the saved session, and its export
#      must change to the renderer's output at Harmonics 48.
#
#   ardour_editor.sh OUTPUT_DIR LUMINAURAL LV2_BUNDLES_FOLDER VST3_FOLDER [lv2|vst3]...
#
# The screenshots and each run's log stay in OUTPUT_DIR.
set -euo pipefail

if [ -z "${ARDOUR_EDITOR_DISPLAY:-}" ]; then
  # A display of our own, large enough for the main window and the plug-in's.
  export ARDOUR_EDITOR_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

out=$(realpath -m -- "$1")
luminaural=$(realpath -- "$2")
lv2_path=$(realpath -- "$3") # lilv and Ardour want absolute folders
vst3_path=$(realpath -- "$4")
shift 4
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(lv2 vst3)
mkdir -p "$out"
rm -f "$out"/ardour-* "$out"/*.wav

work=$(mktemp -d)
ardour_pid=
cleanup() {
  if [ -n "$ardour_pid" ]; then kill "$ardour_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# On a failure the screen, the exports and the session stay in OUTPUT_DIR.
fail() {
  echo "ardour_editor: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then shot "$out/ardour-failure.png" || true; fi
  cp "$work"/*.wav "$out"/ 2>/dev/null || true
  if [ -n "${session:-}" ] && [ -f "$session" ]; then cp "$session" "$out/ardour-$fmt-failure.ardour"; fi
  exit 1
}

# The whole screen as a PNG.
shot() {
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$1.part"
  mv "$1.part" "$1"
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 4))
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    kill -0 "$ardour_pid" 2>/dev/null || return 1
    sleep 0.25
  done
}

window_named() { xdotool search --name "$1" | head -n 1 | grep .; }

# Ardour, started in the background on the test's configuration.
start_ardour() {
  ardour -n -a "$@" >>"$log" 2>&1 &
  ardour_pid=$!
}

# Ctrl+Q in the main window; Ardour must end by itself.
quit_ardour() {
  local main
  main=$(window_named ' - Ardour$') || fail "$fmt: no main window to quit from"
  local tries=120
  while kill -0 "$ardour_pid" 2>/dev/null; do
    # Ctrl+Q again every 5 s, in case the focus was not there yet.
    if [ $((tries % 20)) -eq 0 ]; then
      xdotool windowfocus "$main" 2>/dev/null || true
      sleep 0.5
      xdotool key ctrl+q
    fi
    tries=$((tries - 1))
    [ $tries -gt 0 ] || fail "$fmt: Ardour did not quit on Ctrl+Q"
    sleep 0.25
  done
  wait "$ardour_pid" || fail "$fmt: Ardour exited with status $? (see $log)"
  ardour_pid=
}

# The session's samples, headerless, for comparing with the renderer's.
samples() { sox "$1" -t raw -e signed -b 16 -; }

export_session() {
  ardour7-export -o "$1" "$session_dir" check >>"$log" 2>&1 || fail "$fmt: Ardour's export failed (see $log)"
  [ -s "$1" ] || fail "$fmt: Ardour's export wrote nothing"
}

# A short piece with high frequencies for the effect to work on, with
# silence at each end: the region's short fades then touch only silence,
# and Ardour's export is the renderer's output to the sample. The same
# noise every run (-R), so a failure can be had again.
input=$work/music.wav
sox -q -R -D -r 48000 -n -b 16 -c 2 "$input" synth 2 pinknoise synth 2 sine mix 440-6000 gain -12 pad 0.1 0.1
samples "$input" >"$work/input.raw"
# What each format's export must be: the renderer's output of the file at
# Harmonics 28 and 48, after as many frames of silence as Ardour runs the
# plug-in through before the session's start while telling it the song
# plays. Ardour's export (1024-frame blocks) runs a pre-roll of 768 frames
# and tells the VST3 the song plays from -768 there, so its stream starts
# at -768 (what the effect adds depends on the frames before); the LV2's
# stream starts at the session's start.
declare -A preroll=([lv2]=0 [vst3]=768)
for fmt in "${formats[@]}"; do
  [ -n "${preroll[$fmt]:-}" ] || fail "unknown format $fmt"
  n=${preroll[$fmt]}
  for h in 28 48; do
    { head -c $((n * 4)) /dev/zero && cat "$work/input.raw"; } |
      "$luminaural" --raw -q --harmonics $h - - | tail -c +$((n * 4 + 1)) >"$work/rendered-$fmt-$h.raw"
  done
done

# Where a plug-in's entry is on the screen: the first block of 40 by 5
# pixels of the red Ardour gives plug-ins before the fader (a selected
# strip's red outline is thinner; the track is grey, so its own colour is
# not mistaken for it): the middle of that block.
processor_entry() {
  xwd -root -silent | xwdtopnm 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
magic, size, depth, pixels = data.split(b"\n", 3)
w, h = map(int, size.split())
def red(x, y):
    r, g, b = pixels[(y * w + x) * 3:(y * w + x) * 3 + 3]
    return r >= 80 and g <= 70 and b <= 70 and r - g >= 40
for y in range(h - 5):
    run = 0
    for x in range(w):
        run = run + 1 if red(x, y) else 0
        if run >= 40 and all(red(x - i, y + j) for j in range(5) for i in range(40)):
            print(x - 20, y + 2)
            sys.exit(0)
sys.exit(1)'
}

# The Harmonics the saved session holds for the plug-in.
saved_harmonics() {
  grep -o '<Controllable name="Harmonics"[^>]*' "$session" | grep -o ' value="[^"]*"' | grep -o '[0-9.]*'
}

for fmt in "${formats[@]}"; do
  case $fmt in
    lv2) type=LV2 plugin=urn:luminaural:enhancer ;;
    vst3)
      type=VST3 plugin=Luminaural
      # Ardour always searches these beside VST3_PATH: an installed copy
      # there would stand beside the build's under the same identifier.
      for system in /usr/lib/vst3 /usr/local/lib/vst3; do
        [ ! -e "$system/Luminaural.vst3" ] || fail "an installed $system/Luminaural.vst3 would be tested, not the build's"
      done
      ;;
    *) fail "unknown format $fmt" ;;
  esac
  home=$work/$fmt
  log=$out/ardour-$fmt.log
  : >"$log"
  session_dir=$home/check
  session=$session_dir/check.ardour
  mkdir -p "$home/config/ardour7/scripts" "$home/cache" "$home/data"
  # Ardour's configuration, caches and files in the test's own folders.
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data
  # Only this build's plug-ins: Ardour scans both at start.
  export LV2_PATH=$lv2_path VST3_PATH=$vst3_path
  # Not a first start (no welcome wizard); the dummy backend, shown and
  # started without asking wherever Ardour allows it.
  touch "$home/config/ardour7/.a7"
  cat >"$home/config/ardour7/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="discover-plugins-on-start" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0"
               lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="No MIDI I/O" lru="$(date +%s)">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
  # A session setup script, which Ardour offers as a template: the file as
  # a track, the plug-in on it, the session saved; then it tells us.
  cat >"$home/config/ardour7/scripts/luminaural_check.lua" <<'EOF'
ardour { ["type"] = "SessionInit", name = "Luminaural check", description = [[A track through the plug-in]] }

function factory () return function ()
	local done = io.open (os.getenv ("CHECK_DONE"), "w")
	local files = C.StringVector ()
	files:push_back (os.getenv ("CHECK_FILE"))
	Editor:do_import (files, Editing.ImportDistinctFiles, Editing.ImportAsTrack, ARDOUR.SrcQuality.SrcBest,
		ARDOUR.MidiTrackNameSource.SMFTrackName, ARDOUR.MidiTempoMapDisposition.SMFTempoIgnore,
		Temporal.timepos_t (0), ARDOUR.PluginInfo (), ARDOUR.Track (), false)
	local tracks = 0
	for t in Session:get_tracks ():iter () do
		tracks = tracks + 1
		t:presentation_info_ptr ():set_color (0x808080ff)
		local p = ARDOUR.LuaAPI.new_plugin (Session, os.getenv ("CHECK_PLUGIN"), ARDOUR.PluginType[os.getenv ("CHECK_TYPE")], "")
		if p:isnil () then
			done:write ("no plug-in " .. os.getenv ("CHECK_PLUGIN") .. "\n")
		else
			t:add_processor_by_index (p, 0, nil, true)
		end
	end
	Session:save_state ("")
	done:write ("tracks " .. tracks .. "\n")
	done:close ()
end end
EOF
  export CHECK_FILE=$input CHECK_PLUGIN=$plugin CHECK_TYPE=$type CHECK_DONE=$home/setup-done

  # 1. A new session: the engine dialog is answered with Return (its Start
  # button has the focus), then the script builds the session.
  start_ardour -N "$session_dir" -T "Luminaural check"
  wait_for 60 window_named '^Audio/MIDI Setup$' || fail "$fmt: no Audio/MIDI Setup window (see $log)"
  setup=$(window_named '^Audio/MIDI Setup$')
  xdotool windowfocus "$setup"
  sleep 0.5
  xdotool key Return
  wait_for 60 grep -q '^tracks' "$CHECK_DONE" || fail "$fmt: the session setup script did not finish (see $log)"
  [ "$(cat "$CHECK_DONE")" = "tracks 1" ] || fail "$fmt: session setup: $(cat "$CHECK_DONE")"
  wait_for 30 window_named '^check - Ardour$' || fail "$fmt: no main window for the session"
  quit_ardour

  grep -q '<Processor id="[0-9]*" name="Luminaural"[^>]*type="'"$fmt"'"' "$session" ||
    fail "$fmt: the session holds no $type Luminaural"

  [ "$(saved_harmonics)" = 28 ] || fail "$fmt: the new session holds Harmonics '$(saved_harmonics)', not the default 28"
  export_session "$work/$fmt-default.wav"
  samples "$work/$fmt-default.wav" >"$work/$fmt-default.raw"
  cmp -s "$work/$fmt-default.raw" "$work/input.raw" && fail "$fmt: the export is the input: the plug-in did nothing"
  cmp "$work/$fmt-default.raw" "$work/rendered-$fmt-28.raw" || fail "$fmt: the export is not the renderer's output at Harmonics 28"

  # 2. The session again; the mixer (Alt+M), and a double-click on the
  # plug-in in the track's strip, which opens its own editor.
  start_ardour "$session"
  wait_for 60 window_named '^check - Ardour$' || fail "$fmt: no main window for the session (see $log)"
  # Its title gains a star once the session is changed.
  main=$(window_named '^check - Ardour$')
  # Alt+M again only if the mixer has not shown for 5 s (it toggles).
  entry=
  for _ in 1 2 3; do
    xdotool windowfocus "$main"
    sleep 0.5
    xdotool key alt+m
    for _ in $(seq 10); do
      sleep 0.5
      if entry=$(processor_entry); then break 2; fi
    done
  done
  [ -n "$entry" ] || fail "$fmt: no plug-in in a mixer strip after Alt+M"
  read -r entry_x entry_y <<<"$entry"
  shot "$out/ardour-$fmt-mixer.png"
  xdotool mousemove "$entry_x" "$entry_y" click --repeat 2 --delay 80 1
  wait_for 20 window_named "^music: Luminaural .*\[$type\]\$" || fail "$fmt: a double-click on the plug-in opened no window"
  # Our editor is the window of our own class in it.
  wait_for 20 xdotool search --class LuminauralDGL || fail "$fmt: no editor of ours in Ardour's plug-in window"
  editor=$(xdotool search --class LuminauralDGL | head -n 1)
  sleep 1
  shot "$out/ardour-$fmt-editor.png"
  before=$(stat -c %Y "$session")
  # The knob (at 92, 118 of the editor's 400 by 220), 40 pixels up in
  # steps, as a hand would.
  eval "$(xdotool getwindowgeometry --shell "$editor")"
  knob_x=$((92 * WIDTH / 400)) knob_y=$((118 * HEIGHT / 220))
  xdotool mousemove --window "$editor" $knob_x $knob_y
  sleep 0.2
  xdotool mousedown 1
  for dy in 8 16 24 32 40; do
    sleep 0.1
    xdotool mousemove --window "$editor" $knob_x $((knob_y - dy))
  done
  sleep 0.2
  xdotool mouseup 1
  sleep 1
  shot "$out/ardour-$fmt-editor-moved.png"
  sleep 1 # a new modification time, whatever the file system's resolution
  # Ctrl+S in the main window (again if the focus was not there yet: a
  # second save is harmless).
  saved=
  for _ in 1 2 3 4 5; do
    xdotool windowfocus "$main"
    sleep 0.5
    xdotool key ctrl+s
    if wait_for 4 test "$(stat -c %Y "$session")" != "$before"; then
      saved=1
      break
    fi
  done
  [ -n "$saved" ] || fail "$fmt: Ctrl+S did not save the session"
  quit_ardour
  [ "$(saved_harmonics)" = 48 ] || fail "$fmt: after the drag the session holds Harmonics '$(saved_harmonics)', not 48"

  export_session "$work/$fmt-moved.wav"
  samples "$work/$fmt-moved.wav" >"$work/$fmt-moved.raw"
  cmp -s "$work/$fmt-moved.raw" "$work/$fmt-default.raw" && fail "$fmt: moving Harmonics did not change the export"
  cmp "$work/$fmt-moved.raw" "$work/rendered-$fmt-48.raw" || fail "$fmt: the export is not the renderer's output at Harmonics 48"
  echo "ardour_editor: $fmt: Ardour opened our editor; the drag made Harmonics 48 and the export the renderer's at 48"
done
