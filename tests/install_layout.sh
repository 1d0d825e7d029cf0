#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# `cmake --install` into a temporary DESTDIR installs exactly the users'
# files, and they work from there: the renderer runs, the man page formats
# without a warning, an LV2 host finds the plug-in in the installed bundle,
# and the man page and the package description name every plug-in format.
#
#   install_layout.sh BUILD_DIR VERSION
set -euo pipefail

build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install_layout: $*" >&2
  exit 1
}

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log" ||
  fail "cmake --install failed: $(cat "$work/install.log")"

expected="usr/bin/luminaural
usr/lib/clap/Luminaural/Luminaural.clap
usr/lib/lv2/luminaural.lv2/luminaural.so
usr/lib/lv2/luminaural.lv2/luminaural.ttl
usr/lib/lv2/luminaural.lv2/manifest.ttl
usr/lib/vst/Luminaural/Luminaural.so
usr/lib/vst3/Luminaural.vst3/Contents/x86_64-linux/Luminaural.so
usr/share/doc/luminaural/README.md
usr/share/doc/luminaural/changelog.gz
usr/share/doc/luminaural/copyright
usr/share/doc/luminaural/luminaural-filter-chain.conf
usr/share/man/man1/luminaural.1.gz"
actual=$(cd "$work/root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ from the expected list:
$(diff <(echo "$expected") <(echo "$actual") || true)"

root=$work/root/usr
[ -x "$root/bin/luminaural" ] || fail "the renderer is not executable"
says=$("$root/bin/luminaural" --version)
[ "$says" = "luminaural $version
Copyright (C) 2026 Luminaural developers
Licence: ISC" ] || fail "the installed renderer says '$says'"

# man formats the page; every warning of groff's goes to standard error.
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/luminaural.1.gz" >"$work/man.txt" 2>"$work/man.err"
[ ! -s "$work/man.err" ] || fail "man --warnings: $(cat "$work/man.err")"
# The page's footer, and the encoder tag it documents, name the version built.
grep -q "^Luminaural $version  " "$work/man.txt" || fail "the man page's footer: $(tail -n 1 "$work/man.txt")"
gzip -dc "$root/share/man/man1/luminaural.1.gz" | grep -qx "\.B Luminaural $version" ||
  fail "the man page does not name Luminaural $version as the outputs' encoder"
for option in --harmonics --listen --bypass --block-frames --raw --rate --overwrite --quiet --about --version \
  --quality --threads --no-tags --no-replaygain --output-dir --format --jobs --continuous; do
  grep -q -- "$option" "$work/man.txt" || fail "the man page does not describe $option"
done
grep -q '^EXIT STATUS' "$work/man.txt" || fail "the man page has no exit statuses"

# Each plug-in format installed (lib/FORMAT/...) is in the man page's FILES,
# by its folder, and in the package description, by its name.
sed -n '/^FILES/,/^SEE ALSO/p' "$work/man.txt" >"$work/files.txt"
description=$(sed -n '/^set(CPACK_DEBIAN_PACKAGE_DESCRIPTION/,/")$/p' "$build/CPackConfig.cmake")
for format in $(echo "$expected" | sed -n 's|^usr/lib/\([^/]*\)/.*|\1|p' | sort -u); do
  grep -q "/usr/lib/$format/" "$work/files.txt" || fail "the man page's FILES does not list /usr/lib/$format"
  name=$(echo "$format" | tr a-z A-Z | sed 's/^VST$/VST2/')
  grep -q "$name" <<<"$description" || fail "the package description does not name $name"
done

LV2_PATH=$root/lib/lv2 lv2ls | grep -qx 'urn:luminaural:enhancer' || fail "lv2ls does not find the installed bundle"
echo "install_layout: $(echo "$expected" | wc -l) files, as expected"
