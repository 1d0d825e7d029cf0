// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A soak of the effect callbacks: hours of worst-case audio (full-scale
// squares with jumps between the 16-bit limits, full-scale noise, silence)
// in random block sizes through filterBlock, each block checked against the
// per-frame reference, and every state value checked against the bounds the
// arithmetic promises. Prints the frames processed and the extremes each
// state value reached.
//
//   build/default/bin/soak [--hours H] [--seed S]
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "enhancer/frame_processor.h"
#include "plugin/effect_callbacks.h"
#include "tests/test_signals.h"

namespace {

using namespace luminaural;

struct Range {
  const char* name;
  int64_t lo, hi;  // what the arithmetic allows
  int64_t seenLo = INT64_MAX, seenHi = INT64_MIN;
  void see(int64_t v) {
    seenLo = std::min(seenLo, v);
    seenHi = std::max(seenHi, v);
  }
  bool ok() const { return seenLo >= lo && seenHi <= hi; }
};

}  // namespace

int main(int argc, char** argv) {
  double hours = 2.0;
  uint32_t seed = 1;
  CLI::App app{"Soak the effect callbacks with worst-case audio in random block sizes"};
  app.add_option("--hours", hours, "hours of 44.1 kHz audio (default 2)")->check(CLI::PositiveNumber);
  app.add_option("--seed", seed, "seed for the signal and the block sizes");
  CLI11_PARSE(app, argc, argv);

  const auto total = static_cast<int64_t>(hours * 3600 * 44100);
  // Tracker inputs are sums of two scaled differences (|s| <= 65536) and
  // only positive ones become peaks; levels settle below 15/8 of their
  // largest input over 8.
  Range ranges[] = {
      {"tracker peak", 0, 65536 * 1000 / 1024},
      {"tracker trough", -65536 * 1000 / 1024, 0},
      {"envelope level", 0, (131072 / 8) * 15},
      {"step level", 0, (65535 / 8) * 15},
      {"shifter write position", 0, kRingLength - 2},
      {"shifter read position", 0, kRingLength - 6},
      {"shifter phase", 0, 1},
  };
  auto observe = [&](const EnhancerState& s) {
    for (const SwingTracker& t : {s.trackerLeft, s.trackerRight}) {
      ranges[0].see(t.peak);
      ranges[1].see(t.trough);
    }
    ranges[2].see(s.envelopeMeter.levelLeft);
    ranges[2].see(s.envelopeMeter.levelRight);
    ranges[3].see(s.stepMeter.levelLeft);
    ranges[3].see(s.stepMeter.levelRight);
    ranges[4].see(s.shifter.writePosition);
    ranges[5].see(s.shifter.readPosition);
    ranges[6].see(s.shifter.phase);
  };

  plugin::startEffect(nullptr);
  EnhancerState reference = plugin::moduleState();
  EffectSettings settings{0, 0};
  initEffectSettings(settings);
  signals::Noise sizes(seed);
  const auto started = std::chrono::steady_clock::now();
  int64_t done = 0, blocks = 0, mismatches = 0;
  uint32_t piece = seed;
  while (done < total) {
    // A fresh minute of worst-case audio at a time.
    const signals::Samples minute = signals::worstCaseStream(44100 * 60, ++piece);
    std::vector<int16_t> viaCallbacks = minute, viaReference = minute;
    const auto frames = static_cast<int64_t>(minute.size() / 2);
    for (int64_t at = 0; at < frames && done < total;) {
      const int64_t n = std::min<int64_t>({sizes.between(1, 20000), frames - at, total - done});
      int16_t* a = viaCallbacks.data() + 2 * at;
      int16_t* b = viaReference.data() + 2 * at;
      plugin::filterBlock(nullptr, a, static_cast<int32_t>(n), 16, 2, 44100);
      enhanceFramesReference(reference, settings, b, static_cast<int32_t>(n));
      if (!std::equal(a, a + 2 * n, b) || !(plugin::moduleState() == reference)) ++mismatches;
      observe(plugin::moduleState());
      at += n;
      done += n;
      ++blocks;
    }
  }
  plugin::stopEffect(nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::printf("soak: %lld frames (%.2f h of 44.1 kHz audio) in %lld blocks, %.1f s\n", static_cast<long long>(done),
              static_cast<double>(done) / 44100 / 3600, static_cast<long long>(blocks), seconds);
  std::printf("%-24s %12s %12s %12s %12s\n", "state value", "lowest", "highest", "bound lo", "bound hi");
  bool inBounds = true;
  for (const Range& r : ranges) {
    std::printf("%-24s %12lld %12lld %12lld %12lld%s\n", r.name, static_cast<long long>(r.seenLo),
                static_cast<long long>(r.seenHi), static_cast<long long>(r.lo), static_cast<long long>(r.hi),
                r.ok() ? "" : "  OUT OF BOUNDS");
    inBounds = inBounds && r.ok();
  }
  std::printf("blocks differing from the per-frame reference: %lld\n", static_cast<long long>(mismatches));
  return inBounds && mismatches == 0 ? 0 : 1;
}
