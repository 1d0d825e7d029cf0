#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Runs the installer's DAW parts silently in a fresh Wine prefix of the given
# width (win64: the x64 plug-ins are expected, win32: the x86 ones), beside
# a made-up Winamp folder: without switches they stay out, /CLAP and /VST3
# put the built files into the common folders, and uninstalling removes
# them, and the common folders setup made, leaving a shared bundle's other
# width, a folder that was there before, and the parts another player
# folder's installation still needs. Wine's user has every right,
# so the elevation is not exercised.
# Usage: check_installer_daw.sh WINE INSTALLER win64|win32 VST3_BINARY CLAP_BINARY WORK_DIR
set -uo pipefail
wine=$1 installer=$2 arch=$3 vst3=$4 clap=$5 work=$6
export WINEARCH=$arch
source "$(dirname "${BASH_SOURCE[0]}")/fresh_prefix.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
check_label="$arch: "
absent() { [ ! -e "$1" ]; }

# Both widths' common folder is C:\Program Files\Common Files: on 64-bit
# Windows the 64-bit one, which a 64-bit DAW searches.
common=$WINEPREFIX/drive_c/Program\ Files/Common\ Files
if [ "$arch" = win64 ]; then width=x64 bundle_arch=x86_64-win; else width=x86 bundle_arch=x86-win; fi
bundle=$common/VST3/Luminaural.vst3
installed_vst3=$bundle/Contents/$bundle_arch/Luminaural.vst3
installed_clap=$common/CLAP/Luminaural.clap

player=$WINEPREFIX/drive_c/Media\ Player
mkdir -p "$player/Plugins"
echo "winamp.exe stand-in" >"$player/winamp.exe"
run reg add 'HKCU\Software\Winamp' /ve /d 'C:\Media Player' /f

check "the silent install succeeds" run "$installer" /S
check "without /VST3 no VST3 bundle" absent "$bundle"
check "without /CLAP no CLAP plug-in" absent "$installed_clap"

check "/CLAP: the silent install succeeds" run "$installer" /S /CLAP
check "/CLAP: the CLAP plug-in is the built $width one" cmp -s "$clap" "$installed_clap"
check "/CLAP: no VST3 bundle" absent "$bundle"

check "/VST3: the silent install succeeds" run "$installer" /S /VST3
check "/VST3: the bundle holds the built $width binary" cmp -s "$vst3" "$installed_vst3"
check "/VST3: and nothing else" test "$(cd "$bundle" && find . -type f)" = "./Contents/$bundle_arch/Luminaural.vst3"
check "/VST3: the CLAP plug-in from before stays" cmp -s "$clap" "$installed_clap"
check "the Winamp plug-in is there too" test -f "$player/Plugins/dsp_riv_uvariruzed.dll"

check "uninstall succeeds" run "$player/Plugins/uninstall_luminaural.exe" /S
check "uninstall: the VST3 bundle is gone" absent "$bundle"
check "uninstall: the CLAP plug-in is gone" absent "$installed_clap"
check "uninstall: the Winamp plug-in is gone" absent "$player/Plugins/dsp_riv_uvariruzed.dll"
check "uninstall: the VST3 folder setup made is gone" absent "$common/VST3"
check "uninstall: the CLAP folder setup made is gone" absent "$common/CLAP"

# Two player folders with the DAW parts: they are one copy for the machine,
# which stays until the last installation naming it is uninstalled.
second=$WINEPREFIX/drive_c/Second\ Player
mkdir -p "$second"
echo "winamp.exe stand-in" >"$second/winamp.exe"
cp "$installer" "$WINEPREFIX/drive_c/luminaural-setup.exe"
run "$installer" /S /VST3 /CLAP
check "two folders: the second installs too" run cmd /c 'C:\luminaural-setup.exe /S /VST3 /CLAP /D=C:\Second Player'
check "two folders: uninstalling the first succeeds" run "$player/Plugins/uninstall_luminaural.exe" /S
check "two folders: the first folder's plug-in is gone" absent "$player/Plugins/dsp_riv_uvariruzed.dll"
check "two folders: the VST3 plug-in stays for the second" cmp -s "$vst3" "$installed_vst3"
check "two folders: the CLAP plug-in stays for the second" cmp -s "$clap" "$installed_clap"
check "two folders: uninstalling the second succeeds" run "$second/Plugins/uninstall_luminaural.exe" /S
check "two folders: then the VST3 plug-in and its folders are gone" absent "$common/VST3"
check "two folders: and the CLAP plug-in and its folder" absent "$common/CLAP"
check "two folders: the second folder is as it was" test "$(cd "$second" && find . | sort | tr '\n' ' ')" = ". ./winamp.exe "

# A common folder that was there before setup stays.
mkdir -p "$common/CLAP"
run "$installer" /S /CLAP
run "$player/Plugins/uninstall_luminaural.exe" /S
check "a CLAP folder that was there stays" test -d "$common/CLAP"
check "without our plug-in" absent "$installed_clap"
rmdir "$common/CLAP"

# A bundle that also holds the other width (copied from the ZIP by hand)
# keeps it: only what the installer put down goes.
if [ "$width" = x64 ]; then other=x86-win; else other=x86_64-win; fi
mkdir -p "$bundle/Contents/$other"
echo "the other width" >"$bundle/Contents/$other/Luminaural.vst3"
run "$installer" /S /VST3
check "shared bundle: the installer adds its binary" cmp -s "$vst3" "$installed_vst3"
run "$player/Plugins/uninstall_luminaural.exe" /S
check "shared bundle: uninstall removes its binary" absent "$bundle/Contents/$bundle_arch"
check "shared bundle: and keeps the other width's" test -f "$bundle/Contents/$other/Luminaural.vst3"

"$wineserver" -k
checks_done "installer DAW parts ($arch)"
