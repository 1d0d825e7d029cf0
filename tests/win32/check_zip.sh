#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Packs the users' ZIP into WORK_DIR and checks its layout: the text,
# Plugins/dsp_riv_uvariruzed.dll, the built library under the name the
# player lists, so the folder can be copied into the player's as it is, and
# the DAW formats for both widths in folders of their own; the text in
# Windows' line ends and lines of under 80 characters.
# Usage: check_zip.sh CPACK CPACK_CONFIG DLL WORK_DIR
set -euo pipefail
cpack=$1 config=$2 dll=$3 work=$4
rm -rf "$work"
mkdir -p "$work/unpacked"
"$cpack" --config "$config" -G ZIP -B "$work" >"$work/cpack.log"
zips=("$work"/*.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || { echo "FAIL no single ZIP in $work" >&2; exit 1; }
(cd "$work/unpacked" && cmake -E tar xf "${zips[0]}")

source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
top=$(basename "${zips[0]}" .zip)
listing=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
echo "files: $listing"
expected="./$top/CLAP/x64/Luminaural.clap ./$top/CLAP/x86/Luminaural.clap ./$top/Plugins/dsp_riv_uvariruzed.dll \
./$top/README.txt ./$top/THIRD-PARTY.txt ./$top/VST2/x64/Luminaural.dll ./$top/VST2/x86/Luminaural.dll \
./$top/VST3/Luminaural.vst3/Contents/x86-win/Luminaural.vst3 ./$top/VST3/Luminaural.vst3/Contents/x86_64-win/Luminaural.vst3 "
check "exactly the text, the player's plug-in and the DAW formats, in $top/" test "$listing" = "$expected"
check "the plug-in is the built library" cmp -s "$dll" "$work/unpacked/$top/Plugins/dsp_riv_uvariruzed.dll"
check "the text names the plug-in's place" grep -q 'Plugins\\dsp_riv_uvariruzed.dll' "$work/unpacked/$top/README.txt"
readme=$work/unpacked/$top/README.txt
every_line_crlf() {  # every line, the last one too, ends in CR LF
  [ -s "$1" ] && [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ] && ! grep -qv $'\r$' "$1"
}
check "the text ends every line with CR LF" every_line_crlf "$readme"
check "the text's lines are under 80 characters" test "$(tr -d '\r' <"$readme" | awk 'length >= 80' | wc -l)" -eq 0
check "the title names both widths of Windows" grep -q '^Luminaural .* 32- and 64-bit Windows' "$readme"
check "the text names this version's installer" grep -qF "$top-setup.exe" "$readme"
check "the text names the 32-bit hosts' VST3 folder" grep -qF 'C:\Program Files (x86)\Common Files\VST3' "$readme"
check "the text names the 32-bit hosts' CLAP folder" grep -qF 'C:\Program Files (x86)\Common Files\CLAP' "$readme"
notices=$work/unpacked/$top/THIRD-PARTY.txt
for notice in "ISC licence" "Filipe Coelho" "Alexandre Bique" "Xaymar" "GCC RUNTIME LIBRARY EXCEPTION" "mingw-w64 project"; do
  check "THIRD-PARTY.txt has the notice naming $notice" grep -q "$notice" "$notices"
done
checks_done "zip"
