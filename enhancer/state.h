// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The signal chain's state records: plain data the caller owns, so any
// number of independent streams can run side by side. `EnhancerState{}` is
// the state the player's library has when it is loaded.
#pragma once

#include <cstdint>

#include "enhancer/harmonic_shifter.h"

namespace luminaural {

// Fixed for the life of the effect; the inner loop only reads them.
struct EffectSettings {
  int32_t harmonicLevel;
  int32_t gainDivisor;  // always >= 1 once set

  bool operator==(const EffectSettings&) const = default;
};

// What one channel remembers of the previous frame. The input samples, not
// the enhanced ones, enter here, so the enhancement never feeds back.
struct ChannelHistory {
  int32_t previousSample = 0;
  int32_t previousFirstDifference = 0;
  int32_t previousSecondDifference = 0;

  bool operator==(const ChannelHistory&) const = default;
};

// Decaying extremes of the summed first differences. From the load state
// peak stays >= 0 and trough <= 0.
struct SwingTracker {
  int32_t peak = 0;
  int32_t trough = 0;

  bool operator==(const SwingTracker&) const = default;
};

// A leaky average of magnitudes, one level per channel. Levels stay >= 0.
struct LevelMeter {
  int32_t levelLeft = 0;
  int32_t levelRight = 0;

  bool operator==(const LevelMeter&) const = default;
};

// All running state of one stream. `EnhancerState{}` is the load state.
struct EnhancerState {
  ChannelHistory historyLeft;
  ChannelHistory historyRight;
  SwingTracker trackerLeft;
  SwingTracker trackerRight;
  LevelMeter envelopeMeter;
  LevelMeter stepMeter;
  HarmonicShifter shifter;

  bool operator==(const EnhancerState&) const = default;
};

// The settings for a harmonic level. The one floating-point computation of
// the effect; constexpr so a host can hold valid settings from load on.
constexpr EffectSettings effectSettingsFor(int32_t harmonicLevel) {
  const float divisor =
      163840.0f / static_cast<float>(harmonicLevel + 1) + static_cast<float>(102 - harmonicLevel) * 128.0f;
  return EffectSettings{harmonicLevel, static_cast<int32_t>(divisor)};
}

// The player's fixed level, and every other host's default.
inline constexpr int32_t kDefaultHarmonicLevel = 28;

// What enhanceFrames writes back: the dry sample plus the added part (the
// effect), or the added part alone, clip16(gain * shifted / gainDivisor)
// (for listening to what the effect adds). The state evolves the same way
// in both.
enum class MixOutput { kEnhanced, kAddedOnly };

}  // namespace luminaural
