#!/usr/bin/env bash
# Runs the installer and its uninstaller silently in a fresh Wine prefix, with
# made-up Winamp folders (a winamp.exe stand-in, another plug-in), and checks
# where the plug-in lands, that it is the built library and works there, the
# uninstaller's registration, and that uninstalling restores the folder.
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
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Luminaural'
reg_value() {  # key value: prints the data of a REG_SZ value
  "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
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
registered() { "$wine" reg query "$uninstall_key" >/dev/null 2>&1; }
not_registered() { ! registered; }

make_player "Media Player"
make_player "Other Player"
before=$(snapshot "Media Player")

# Nothing says where the player is: a silent install has nobody to ask.
check "no player found: the silent install fails" fails run "$installer" /S
check "no player found: nothing installed" absent "$(plugin "Media Player")"
check "no player found: no uninstaller registered" not_registered

# The player's own record of its folder, for this user.
reg add 'HKCU\Software\Winamp' /ve /d 'C:\Media Player' /f
check "registry: the silent install succeeds" run "$installer" /S
check "registry: the plug-in is the built library" same_as_dll "$(plugin "Media Player")"
check "registry: the uninstaller is there" test -f "$(uninstaller "Media Player")"
check "registry: nothing went into the other player" absent "$(plugin "Other Player")"
check "registry: the uninstaller is registered" registered
check "registry: its UninstallString" test "$(reg_value "$uninstall_key" UninstallString)" \
  = '"C:\Media Player\Plugins\uninstall_luminaural.exe"'
check "registry: its DisplayVersion" test "$(reg_value "$uninstall_key" DisplayVersion)" = "$version"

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
check "player running: the uninstaller stays registered" registered
rm -f "$ready"
wait "$player"
"$wineserver" -w

# Installing again replaces whatever copy is there.
echo "an older copy" >"$installed"
check "reinstall: the silent install succeeds" run "$installer" /S
check "reinstall: the copy is replaced by the built library" same_as_dll "$installed"

# The registered uninstaller copies itself away and runs from there; run
# waits for that copy too.
check "uninstall: the uninstaller starts" run "$(uninstaller "Media Player")" /S
check "uninstall: the plug-in is gone" absent "$installed"
check "uninstall: the uninstaller is gone" absent "$(uninstaller "Media Player")"
check "uninstall: no longer registered" not_registered
check "uninstall: the folder is as it was" test "$(snapshot "Media Player")" = "$before"

# Without the player's record, /D= chooses the folder.
reg delete 'HKCU\Software\Winamp' /f
before_other=$(snapshot "Other Player")
# /D= takes the rest of the command line, spaces and all, unquoted: cmd
# passes it on as written.
cp "$installer" "$WINEPREFIX/drive_c/luminaural-setup.exe"
check "/D=: the silent install succeeds" run cmd /c 'C:\luminaural-setup.exe /S /D=C:\Other Player'
check "/D=: the plug-in is the built library" same_as_dll "$(plugin "Other Player")"
check "/D=: nothing went into the first player" absent "$(plugin "Media Player")"
check "/D=: the uninstaller is registered" registered
check "/D=: uninstall" run "$(uninstaller "Other Player")" /S
check "/D=: the folder is as it was" test "$(snapshot "Other Player")" = "$before_other"
check "/D=: no longer registered" not_registered

# Nor does a record or /D= say: the usual folder for 32-bit programs.
if [ -d "$WINEPREFIX/drive_c/Program Files (x86)" ]; then programs="Program Files (x86)"; else programs="Program Files"; fi
make_player "$programs/Winamp"
check "usual folder: the silent install succeeds" run "$installer" /S
check "usual folder: the plug-in is the built library" same_as_dll "$(plugin "$programs/Winamp")"
check "usual folder: uninstall" run "$(uninstaller "$programs/Winamp")" /S
check "usual folder: the plug-in is gone" absent "$(plugin "$programs/Winamp")"

"$wineserver" -k
checks_done installer
