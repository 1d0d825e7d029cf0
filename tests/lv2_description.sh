#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# The built LV2 bundle's description: every statement holds against the
# installed LV2 specifications' schemas (lv2_validate), its version is a
# stable one, and its ports are the ones listed here for that version, so a
# port added, removed or changed without raising lv2:minorVersion (hosts
# cache a description's ports by its version) fails here.
#
#   lv2_description.sh BUNDLE_DIR
set -euo pipefail

bundle=$1
fail() {
  echo "lv2_description: $*" >&2
  exit 1
}

# The version whose ports are listed below, and those ports: index, symbol,
# classes. Changing a port means raising lv2:minorVersion (to the next even
# number) and both of these.
listed_version=94
listed_ports="0 in_left AudioPort InputPort
1 in_right AudioPort InputPort
2 out_left AudioPort OutputPort
3 out_right AudioPort OutputPort
4 harmonics ControlPort InputPort
5 listen ControlPort InputPort
6 enabled ControlPort InputPort
7 transport AtomPort InputPort
8 latency ControlPort OutputPort"

log=$(cd "$bundle" && lv2_validate manifest.ttl luminaural.ttl 2>&1) || fail "lv2_validate failed:
$log"
grep -q '^Found 0 errors' <<<"$log" || fail "lv2_validate found errors:
$log"

triples=$(sordi -i turtle -o ntriples "$bundle/luminaural.ttl" "file://$bundle/luminaural.ttl" 2>/dev/null) ||
  fail "sordi could not read luminaural.ttl"
version() {  # version minorVersion|microVersion
  sed -n "s|^<urn:luminaural:enhancer> <http://lv2plug.in/ns/lv2core#$1> \"\([0-9]*\)\".*|\1|p" <<<"$triples"
}
minor=$(version minorVersion)
micro=$(version microVersion)
[ -n "$minor" ] && [ -n "$micro" ] || fail "no lv2:minorVersion or lv2:microVersion"
[ $((minor % 2)) = 0 ] && [ $((micro % 2)) = 0 ] || fail "version $minor.$micro: odd numbers mark an unstable release"

# Each port (a blank node) as one line: its index, its symbol, its classes in order.
ports=$(awk '
  $1 ~ /^_:/ && $2 ~ /#index>$/ { split($3, v, "\""); idx[$1] = v[2] }
  $1 ~ /^_:/ && $2 ~ /#symbol>$/ { split($3, v, "\""); sym[$1] = v[2] }
  $1 ~ /^_:/ && $2 == "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>" {
    c = $3; sub(/^.*#/, "", c); sub(/>$/, "", c); cls[$1, ++n[$1]] = c
  }
  END {
    for (p in idx) {
      line = idx[p] " " sym[p]
      # the classes sorted, so the order they are written in does not matter
      for (i = 1; i <= n[p]; i++) for (j = i + 1; j <= n[p]; j++)
        if (cls[p, j] < cls[p, i]) { t = cls[p, i]; cls[p, i] = cls[p, j]; cls[p, j] = t }
      for (i = 1; i <= n[p]; i++) line = line " " cls[p, i]
      print line
    }
  }' <<<"$triples" | sort -n)

if [ "$minor" = "$listed_version" ]; then
  [ "$ports" = "$listed_ports" ] || fail "the ports changed but lv2:minorVersion is still $minor: raise it, and the list here:
$(diff <(echo "$listed_ports") <(echo "$ports") || true)"
else
  [ "$ports" != "$listed_ports" ] || fail "lv2:minorVersion $minor for the ports of $listed_version: raise it only when the ports change"
  fail "lv2:minorVersion $minor has no list of ports here (listed: $listed_version)"
fi
echo "lv2_description: $(grep -o 'Found 0 errors among [0-9]* files' <<<"$log"); version $minor.$micro, $(wc -l <<<"$ports") ports as listed"
