#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Runs the installer and its uninstaller silently in a fresh Wine prefix, with
# made-up Winamp folders (a winamp.exe stand-in, another plug-in), and checks
# where the plug-in lands, that it is the built library and works there, the
# uninstaller's registration (one entry for each player folder), and that
# uninstalling restores the folder and leaves nothing in %TEMP%.
# It needs an X display, for the stand-in of the running player.
# Usage: check_installer.sh WINE INSTALLER DLL HOST_EXE PLAYER_WINDOW_EXE NATIVE_BIN VERSION WORK_DIR
set -uo pipefail
wine=$1 installer=$2 dll=$3 host=$4 player_window=$5 native_bin=$6 version=$7 work=$8
native_host=$native_bin/dsp_host native_lib=$native_bin/riv_uvariruzed.so
for f in "$native_host" "$native_lib"; do
  [ -e "$f" ] || { echo "missing $f: build the default preset first" >&2; exit 1; }
done
source "$(dirname "${BASH_SOURCE[0]}")/fresh_prefix.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
reg() { run reg "$@"; }
uninstall_root='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
key_of() { echo "$uninstall_root\Luminaural (${1//\\//})"; }  # a player folder's entry: C:\a b -> C:/a b
reg_value() {  # key value: prints the data of a REG_SZ value
  "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
entries() { "$wine" reg query "$uninstall_root" 2>/dev/null | tr -d '\r' | grep -ci '\\Luminaural'; }
registered() { "$wine" reg query "$(key_of "$1")" >/dev/null 2>&1; }  # a player folder, as Windows writes it
not_registered() { ! registered "$1"; }
uninstall_string() { reg_value "$(key_of "$1")" UninstallString; }
temp_empty() {  # nothing left in the user's %TEMP% (Wine's own files aside, there are none)
  local dir
  for dir in "$WINEPREFIX"/drive_c/users/*/Temp "$WINEPREFIX"/drive_c/users/*/AppData/Local/Temp; do
    [ -d "$dir" ] && [ ! -L "$dir" ] || continue
    [ -z "$(ls -A "$dir")" ] || { ls -A "$dir" >&2; return 1; }
  done
}

# A player folder: C:\<name> with winamp.exe and Plugins holding another plug-in.
make_player() {
  local dir=$WINEPREFIX/drive_c/$1
  mkdir -p "$dir/Plugins"
  echo "winamp.exe stand-in" >"$dir/winamp.exe"
  echo "another plug-in" >"$dir/Plugins/dsp_other.dll"
}
snapshot() { (cd "$WINEPREFIX/drive_c/$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha256sum {} + | sort); }
plugin() { echo "$WINEPREFIX/drive_c/$1/Plugins/dsp_riv_uvariruzed.dll"; }
uninstaller() { echo "$WINEPREFIX/drive_c/$1/Plugins/uninstall_luminaural.exe"; }
same_as_dll() { cmp -s "$dll" "$1"; }
differs() { ! cmp -s "$1" "$2"; }
absent() { [ ! -e "$1" ]; }
fails() { ! "$@"; }

make_player "Media Player"
make_player "Other Player"
before=$(snapshot "Media Player")

# Nothing says where the player is: a silent install has nobody to ask.
check "no player found: the silent install fails" fails run "$installer" /S
check "no player found: nothing installed" absent "$(plugin "Media Player")"
check "no player found: no uninstaller registered" test "$(entries)" -eq 0

# The player's own record of its folder, for this user.
reg add 'HKCU\Software\Winamp' /ve /d 'C:\Media Player' /f
check "registry: the silent install succeeds" run "$installer" /S
check "registry: the plug-in is the built library" same_as_dll "$(plugin "Media Player")"
check "registry: the uninstaller is there" test -f "$(uninstaller "Media Player")"
check "registry: nothing went into the other player" absent "$(plugin "Other Player")"
check "registry: the uninstaller is registered under the folder's entry" registered 'C:\Media Player'
check "registry: the only entry" test "$(entries)" -eq 1
check "registry: its UninstallString" test "$(uninstall_string 'C:\Media Player')" \
  = '"C:\Media Player\Plugins\uninstall_luminaural.exe"'
check "registry: its DisplayVersion" test "$(reg_value "$(key_of 'C:\Media Player')" DisplayVersion)" = "$version"
check "registry: its DisplayName names the folder" test "$(reg_value "$(key_of 'C:\Media Player')" DisplayName)" \
  = "Luminaural $version (Winamp plug-in, C:\Media Player)"

# The installed file is the plug-in: its records hold, and it renders what
# the native build renders.
installed=$(plugin "Media Player")
check "installed plug-in: the test host's checks pass" run "$host" check "$installed"
"$native_host" generate "$work/input.raw" --frames 100000 --seed 5
"$native_host" render "$native_lib" "$work/input.raw" "$work/native.raw" --block-frames 576
check "the render changes the signal" differs "$work/input.raw" "$work/native.raw"
run "$host" render "$installed" "$work/input.raw" "$work/installed.raw" --block-frames 576
check "installed plug-in: renders what the native build renders" cmp -s "$work/native.raw" "$work/installed.raw"

# While the player runs it may hold the plug-in open: a silent install or
# uninstall then leaves it alone and fails. (Not through run: wineserver -w
# would wait for the player too.)
echo "an older copy" >"$installed"
ready=$WINEPREFIX/drive_c/player-running
"$wine" "$player_window" 'C:\player-running' >>"$work/wine.log" 2>&1 &
player=$!
for _ in $(seq 150); do [ -e "$ready" ] && break; sleep 0.2; done
check "player running: its window is up" test -e "$ready"
"$wine" "$installer" /S >>"$work/wine.log" 2>&1
check "player running: the silent install fails with 3" test $? -eq 3
check "player running: the copy there is left alone" test "$(cat "$installed")" = "an older copy"
# _?= runs the uninstaller in place, so its exit code is the uninstall's; Wine
# joins the two arguments with a space, unquoted, as the option wants.
"$wine" "$(uninstaller "Media Player")" /S '_?=C:\Media' 'Player\Plugins' >>"$work/wine.log" 2>&1
check "player running: the silent uninstall fails with 3" test $? -eq 3
check "player running: the uninstall leaves the plug-in" test -e "$installed"
check "player running: the uninstaller stays registered" registered 'C:\Media Player'
rm -f "$ready"
wait "$player"
"$wineserver" -w

# Installing again replaces whatever copy is there, under the same entry.
echo "an older copy" >"$installed"
check "reinstall: the silent install succeeds" run "$installer" /S
check "reinstall: the copy is replaced by the built library" same_as_dll "$installed"
check "reinstall: still the one entry" test "$(entries)" -eq 1

# /D= chooses another player folder, which gets an entry of its own; each
# uninstalls alone, leaving the other as it is. /D= takes the rest of the
# command line, spaces and all, unquoted: cmd passes it on as written.
cp "$installer" "$WINEPREFIX/drive_c/luminaural-setup.exe"
install_into() { run cmd /c "C:\\luminaural-setup.exe /S /D=$1"; }
before_other=$(snapshot "Other Player")
check "second folder: the silent install succeeds" install_into 'C:\Other Player'
check "second folder: the plug-in is the built library" same_as_dll "$(plugin "Other Player")"
check "second folder: two entries" test "$(entries)" -eq 2
check "second folder: its own UninstallString" test "$(uninstall_string 'C:\Other Player')" \
  = '"C:\Other Player\Plugins\uninstall_luminaural.exe"'
check "second folder: the first folder's entry is unchanged" test "$(uninstall_string 'C:\Media Player')" \
  = '"C:\Media Player\Plugins\uninstall_luminaural.exe"'
check "second folder: uninstall" run "$(uninstaller "Other Player")" /S
check "second folder: its folder is as it was" test "$(snapshot "Other Player")" = "$before_other"
check "second folder: its entry is gone" not_registered 'C:\Other Player'
check "second folder: the first folder's plug-in stays" same_as_dll "$installed"
check "second folder: and its uninstaller" test -f "$(uninstaller "Media Player")"
check "second folder: and its entry" registered 'C:\Media Player'
check "second folder: nothing left in %TEMP%" temp_empty

check "second folder again: the silent install succeeds" install_into 'C:\Other Player'
check "second folder again: two entries" test "$(entries)" -eq 2
check "first folder: uninstall" run "$(uninstaller "Media Player")" /S
check "first folder: the plug-in is gone" absent "$installed"
check "first folder: the uninstaller is gone" absent "$(uninstaller "Media Player")"
check "first folder: its entry is gone" not_registered 'C:\Media Player'
check "first folder: the folder is as it was" test "$(snapshot "Media Player")" = "$before"
check "first folder: the second folder's plug-in stays" same_as_dll "$(plugin "Other Player")"
check "first folder: and its entry" registered 'C:\Other Player'
check "second folder: uninstall again" run "$(uninstaller "Other Player")" /S
check "second folder: its folder is as it was again" test "$(snapshot "Other Player")" = "$before_other"
check "no entry left" test "$(entries)" -eq 0
check "nothing left in %TEMP%" temp_empty

# A player folder without a Plugins folder: setup makes it, and the
# uninstaller removes it again while it is empty.
mkdir -p "$WINEPREFIX/drive_c/Bare Player"
echo "winamp.exe stand-in" >"$WINEPREFIX/drive_c/Bare Player/winamp.exe"
before_bare=$(snapshot "Bare Player")
check "no Plugins folder: the silent install succeeds" install_into 'C:\Bare Player'
check "no Plugins folder: the plug-in is the built library" same_as_dll "$(plugin "Bare Player")"
check "no Plugins folder: uninstall" run "$(uninstaller "Bare Player")" /S
check "no Plugins folder: the Plugins folder is gone too" test "$(snapshot "Bare Player")" = "$before_bare"
# Unless something else went into it meanwhile.
install_into 'C:\Bare Player'
echo "another plug-in" >"$WINEPREFIX/drive_c/Bare Player/Plugins/dsp_later.dll"
run "$(uninstaller "Bare Player")" /S
check "no Plugins folder: a plug-in added later keeps it" test -f "$WINEPREFIX/drive_c/Bare Player/Plugins/dsp_later.dll"
check "no Plugins folder: ours is gone" absent "$(plugin "Bare Player")"

# Without the player's record or /D=: the usual folder for 32-bit programs.
reg delete 'HKCU\Software\Winamp' /f
if [ -d "$WINEPREFIX/drive_c/Program Files (x86)" ]; then programs="Program Files (x86)"; else programs="Program Files"; fi
make_player "$programs/Winamp"
check "usual folder: the silent install succeeds" run "$installer" /S
check "usual folder: the plug-in is the built library" same_as_dll "$(plugin "$programs/Winamp")"
check "usual folder: uninstall" run "$(uninstaller "$programs/Winamp")" /S
check "usual folder: the plug-in is gone" absent "$(plugin "$programs/Winamp")"
check "usual folder: nothing left in %TEMP%" temp_empty

"$wineserver" -k
checks_done installer
