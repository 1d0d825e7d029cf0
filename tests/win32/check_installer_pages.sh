#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Clicks through the installer and its uninstaller as a user would, on a
# virtual display, in a fresh 64-bit Wine prefix: once with the player's
# folder found (from its registry record), once with nothing found. At each
# page it reads the texts back from the windows (window_texts.exe) and
# checks what they tell, that none is cut off, and which buttons are
# enabled; and it keeps a screenshot of every page in WORK_DIR/screenshots.
# It needs an X display (run it under xvfb-run).
# Usage: check_installer_pages.sh WINE INSTALLER WINDOW_TEXTS_EXE PLAYER_WINDOW_EXE VERSION WORK_DIR
set -uo pipefail
wine=$1 installer=$2 window_texts=$3 player_window=$4 version=$5 work=$6
export WINEARCH=win64
source "$(dirname "${BASH_SOURCE[0]}")/fresh_prefix.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
shots=$work/screenshots
mkdir -p "$shots"

# The texts of every dialog up now, one control a line (see window_texts.cpp).
texts() { "$wine" "$window_texts" list 2>>"$work/wine.log" | tr -d '\r'; }
# Waits up to 30 s for a control showing TEXT; the texts stay in $work/texts.
wait_for() {
  local _
  for _ in $(seq "${wait_rounds:-60}"); do
    texts >"$work/texts"
    grep -qF -- "$1" "$work/texts" && return 0
    sleep 0.5
  done
  cat "$work/texts" >&2
  return 1
}
shows() { grep -qF -- "$1" "$work/texts"; }
# A control line: CLASS #ID, then its flags; enabled means no " disabled".
enabled() { grep -q "^  Button #$1: " "$work/texts"; }
disabled() { grep -q "^  Button #$1 disabled" "$work/texts"; }
none_cut() { ! grep ' CUT' "$work/texts" >&2; }
field_is() { grep -qxF "  Edit #${2:-1019}: $1" "$work/texts"; }  # text [control]
# The screen as a PNG, and the texts beside it.
shot() {
  cp "$work/texts" "$shots/$1.txt"
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$1.png" 2>/dev/null
  check "$1: screenshot taken" test -s "$shots/$1.png"
}
click() { "$wine" "$window_texts" click "$1" >>"$work/wine.log" 2>&1; }
settext() { "$wine" "$window_texts" settext 1019 "$1" >>"$work/wine.log" 2>&1; }
# Points at item ITEM of the components list until TEXT shows (a first move
# may reach the list before it follows the mouse).
hover_shows() {
  local _
  for _ in 1 2 3; do
    "$wine" "$window_texts" hover 1032 "$1" >>"$work/wine.log" 2>&1
    wait_rounds=10 wait_for "$2" 2>/dev/null && return 0
  done
  return 1
}
start() { "$wine" "$@" >>"$work/wine.log" 2>&1 & started=$!; }
finished() { wait "$started"; }  # the exit status of what start started
exits_with() { finished; test $? -eq "$1"; }

player_up=$WINEPREFIX/drive_c/player-running
player_start() {
  "$wine" "$player_window" 'C:\player-running' >>"$work/wine.log" 2>&1 &
  player_pid=$!
  local _
  for _ in $(seq 150); do [ -e "$player_up" ] && return 0; sleep 0.2; done
  return 1
}
player_stop() { rm -f "$player_up"; wait "$player_pid"; }

programs='C:\Program Files (x86)'
not_found="Winamp was not found here. Choose the folder that contains winamp.exe, usually $programs\\Winamp."
found="Setup puts the plug-in into the Plugins folder of the Winamp installation below."
browse_text="Choose the folder that contains winamp.exe, usually $programs\\Winamp."
running="Winamp is running and holds its plug-ins open. Close Winamp, then choose Retry."
common='C:\Program Files\Common Files'
player=$WINEPREFIX/drive_c/Media\ Player
mkdir -p "$player/Plugins"
echo "winamp.exe stand-in" >"$player/winamp.exe"
plugin=$player/Plugins/dsp_riv_uvariruzed.dll

# --- The player's folder found, from its record; the DAW parts preselected.
run reg add 'HKCU\Software\Winamp' /ve /d 'C:\Media Player' /f
check_label="found: "
start "$installer" /VST3 /CLAP
check "the welcome page" wait_for "This installs Luminaural $version, a DSP plug-in for Winamp"
check "the welcome page: nothing cut off" none_cut
shot found-01-welcome

# The player was started meanwhile: leaving the welcome page notices it.
check "the player's stand-in is up" player_start
click 1
check "leaving the welcome page: the running player noticed" wait_for "$running"
shot found-02-player-running
click 2
check "Cancel: says nothing was changed" wait_for "Nothing was changed: Luminaural is not installed."
shot found-03-nothing-changed
click 1
check "Cancel: setup ends with 3" exits_with 3
check "Cancel: nothing installed" test ! -e "$plugin"
player_stop

start "$installer" /VST3 /CLAP
wait_for "This installs Luminaural" && click 1
check "the licence page shows the notices" wait_for "free software under these licences"
check "the licence page: nothing cut off" none_cut
shot found-04-licence
click 1
check "the components page says what a DAW is" \
  wait_for "A DAW (digital audio workstation) is music software such as Reaper or Cubase"
check "the VST3 part's description" hover_shows 1 \
  "The VST3 plug-in (x64) for DAWs, into the common VST3 folder. Needs administrator rights."
check "the components page with VST3's description: nothing cut off" none_cut
shot found-04-components-vst3
# (The list starts on the Winamp part, so pointing at it shows nothing new.)
check "the Winamp part's description" hover_shows 0 "The DSP/Effect plug-in, into Winamp's Plugins folder."
check "the CLAP part's description" hover_shows 2 \
  "The CLAP plug-in (x64) for DAWs, into the common CLAP folder. Needs administrator rights."
check "the components page with CLAP's description: nothing cut off" none_cut
shot found-05-components-clap

click 1
check "the folder page says the folder is Winamp's" wait_for "$found"
check "the folder page: the folder found" field_is 'C:\Media Player'
check "the folder page: Install is enabled" enabled 1
check "the folder page: nothing cut off" none_cut
shot found-06-folder
settext 'C:\Program Files'
check "another folder: says Winamp is not there and what to do" wait_for "$not_found"
check "another folder: Install is disabled" disabled 1
check "another folder: nothing cut off" none_cut
shot found-07-folder-without-winamp
settext 'C:\Media Player'
check "Winamp's folder again: says so" wait_for "$found"
check "Winamp's folder again: Install is enabled" enabled 1

click 1001
check "the Browse dialog says what to choose" wait_for "$browse_text"
shot found-08-browse
click 2
check "the Browse dialog closes" wait_for "$found"

# The player was started again: noticed before anything is copied.
player_start
click 1
check "Install: the running player noticed before copying" wait_for "$running"
check "Install: nothing copied yet" test ! -e "$plugin"
shot found-09-player-running-install
player_stop
click 4
check "Retry: the installation completes: the Finish page" wait_for "Luminaural is installed"
check "the Finish page: how to select it in Winamp" shows "select \"Luminaural Plugin v$version\""
check "the Finish page names the VST3 plug-in" shows "$common\\VST3\\Luminaural.vst3 |"
check "the Finish page names the CLAP plug-in" shows "$common\\CLAP\\Luminaural.clap |"
check "the Finish page says to rescan" shows "Let your DAW rescan its plug-ins to list Luminaural."
check "the Finish page: nothing cut off" none_cut
shot found-10-finish
click 1
check "Finish: setup ends with 0" exits_with 0
check "installed" test -f "$plugin"

# The uninstaller names what goes and that Winamp stays.
check_label="uninstall: "
start "$player/Plugins/uninstall_luminaural.exe"
check "the confirmation names what goes" wait_for "This removes the Luminaural plug-in from Winamp \
(Plugins\\dsp_riv_uvariruzed.dll) and its VST3 and CLAP plug-ins for DAWs from the common folders. | "
check "and says Winamp stays" shows "Winamp itself, its settings and its other plug-ins stay."
check "its heading says so too" shows "Remove Luminaural $version from Winamp. Winamp itself stays."
check "the Winamp folder" field_is 'C:\Media Player' 1000
check "nothing cut off" none_cut
shot uninstall-01-confirm
click 1
check "the uninstallation completes" wait_for "Uninstallation Complete"
shot uninstall-02-done
click 1
finished
"$wineserver" -w
check "the plug-in is gone" test ! -e "$plugin"
check "the uninstaller is gone" test ! -e "$player/Plugins/uninstall_luminaural.exe"
check "nothing left in %TEMP%" test -z "$(ls -A "$WINEPREFIX"/drive_c/users/*/Temp)"

# --- Nothing found: no record, no usual folder.
run reg delete 'HKCU\Software\Winamp' /f
check_label="not found: "
start "$installer"
check "the welcome page" wait_for "This installs Luminaural $version"
shot notfound-01-welcome
click 1
check "the licence page" wait_for "free software under these licences"
click 1
check "the components page" wait_for "A DAW (digital audio workstation)"
shot notfound-02-components
click 1
check "the folder page says Winamp is not there and what to do" wait_for "$not_found"
check "the folder page: the field is empty" field_is ''
check "the folder page: Install is disabled" disabled 1
check "the folder page: nothing cut off" none_cut
shot notfound-03-folder
click 1001
check "the Browse dialog says what to choose" wait_for "$browse_text"
shot notfound-04-browse
click 2
check "the Browse dialog closes" wait_for "$not_found"
settext 'C:\Media Player'
check "Winamp's folder typed in: says it is Winamp's" wait_for "$found"
check "Winamp's folder typed in: Install is enabled" enabled 1
shot notfound-05-folder-chosen

# A Plugins folder setup cannot write into (the probe file cannot be made:
# a folder is in its way, which holds even for Wine run as root).
mkdir "$player/Plugins/luminaural-setup.tmp"
click 1
check "cannot write: says where" wait_for "Setup cannot write into: | C:\\Media Player\\Plugins"
check "cannot write: says how to go on" shows "or choose another Winamp folder"
shot notfound-06-cannot-write
click 1
check "cannot write: back on the folder page" wait_for "$found"
check "cannot write: nothing installed" test ! -e "$plugin"
rmdir "$player/Plugins/luminaural-setup.tmp"
click 2
check "Cancel asks first" wait_for "Are you sure you want to quit"
shot notfound-07-quit
click 6
finished
check "nothing installed" test ! -e "$plugin"

"$wineserver" -k
echo "screenshots: $shots"
checks_done "installer pages"
