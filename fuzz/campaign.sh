#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# A long fuzzing campaign, for use before a release: every harness at once
# for HOURS, with libFuzzer's -jobs/-workers sharing the cores among them.
# The corpora grow under build/fuzz-campaign/corpus/ and are kept from one
# campaign to the next; reproducers of faults land in artifacts/, each
# worker's log in logs/. The summary gives, per harness, its executions and
# the coverage and features of its seeds and of its corpus at the end (each
# replayed once, without fuzzing), and warns when the corpus covers no more
# than the seeds did.
# Usage: fuzz/campaign.sh HOURS [WORKERS] [HARNESS...]
#   WORKERS  processes in all (default: every core); each harness gets an
#            equal share, at least one
#   HARNESS  callbacks, render, stream, lv2, daw (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

hours=${1:?usage: fuzz/campaign.sh HOURS [WORKERS] [HARNESS...]}
workers=${2:-$(nproc)}
shift $(($# >= 2 ? 2 : 1))
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(callbacks render stream lv2 daw)
seconds=$(awk -v h="$hours" 'BEGIN { s = int(h * 3600); if (s < 1) exit 1; print s }') ||
  { echo "campaign: HOURS must be a positive number" >&2; exit 2; }
per=$((workers / ${#harnesses[@]}))
[ "$per" -ge 1 ] || per=1

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j4
bin=$PWD/build/fuzz/bin
base=$PWD/build/fuzz-campaign
mkdir -p "$base/artifacts"
bundles=$PWD/build/fuzz/daw-bundles
bash fuzz/make_seeds.sh "$bin/dsp_host" "$base/seeds" "$bin/luminaural" "$bin/daw_state" "$bundles/Luminaural.clap" \
  "$(echo "$bundles"/Luminaural.vst3/Contents/*/Luminaural.so)" "$bundles/vst2/Luminaural.so" >/dev/null

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
# The renderer's harness writes its files here; a fault leaves them behind.
mkdir -p "$base/tmp"
export TMPDIR=$base/tmp

# The coverage (edges) and features a run over FOLDERS gives, as "COV FT"
# from libFuzzer's INITED line ("0 0" if it never got there); its log goes
# to LOG.
replay() {  # harness log folders...
  local h=$1 log=$2
  shift 2
  "$bin/${h}_fuzz" -runs=0 -detect_leaks=0 -timeout=30 -artifact_prefix="$base/artifacts/$h-replay-" "$@" >"$log" 2>&1 || true
  awk '/INITED/ { for (i = 1; i < NF; ++i) { if ($i == "cov:") c = $(i + 1); if ($i == "ft:") f = $(i + 1) } }
       END { print c + 0, f + 0 }' "$log"
}

echo "campaign: ${harnesses[*]} for $seconds s each, $per worker(s) each"
declare -A seedCoverage
for h in "${harnesses[@]}"; do
  [ -x "$bin/${h}_fuzz" ] || { echo "campaign: no harness $h" >&2; exit 2; }
  mkdir -p "$base/corpus/$h" "$base/logs/$h"
  seedCoverage[$h]=$(replay "$h" "$base/logs/$h/seeds.log" "$base/seeds/$h")
done
pids=()
for h in "${harnesses[@]}"; do
  # Each job writes fuzz-N.log where it runs; one job per worker, so a
  # worker that finds a fault stops and the others carry on.
  (cd "$base/logs/$h" && rm -f fuzz-*.log &&
    "$bin/${h}_fuzz" -jobs="$per" -workers="$per" -max_total_time="$seconds" -max_len=65536 -timeout=30 \
      -print_final_stats=1 -artifact_prefix="$base/artifacts/$h-" "$base/corpus/$h" "$base/seeds/$h" >main.log 2>&1) &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

# Executions per harness: the sum over its workers' final statistics. The
# coverage at the end: the corpus and the seeds replayed together, as the
# workers' own figures each count only what one worker saw.
for h in "${harnesses[@]}"; do
  runs=$(cat "$base/logs/$h"/fuzz-*.log 2>/dev/null | awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }')
  faults=$(grep -l -E '^(==[0-9]+== ?ERROR|SUMMARY: |[a-z0-9_]+_fuzz: )|runtime error' "$base/logs/$h"/fuzz-*.log 2>/dev/null | wc -l || true)
  read -r seedCov seedFt <<<"${seedCoverage[$h]}"
  read -r cov ft <<<"$(replay "$h" "$base/logs/$h/final.log" "$base/corpus/$h" "$base/seeds/$h")"
  echo "$h: $runs executions, coverage $cov (seeds $seedCov), features $ft (seeds $seedFt)," \
    "corpus of $(ls "$base/corpus/$h" | wc -l) inputs, $faults worker(s) found a fault"
  if [ "$cov" -le "$seedCov" ]; then
    echo "campaign: warning: $h covers no more than its seeds ($cov edges): it may not reach what it fuzzes"
  fi
  [ "$faults" -eq 0 ] || status=1
done
ls "$base/artifacts" | sed 's/^/reproducer: /'
exit "$status"
