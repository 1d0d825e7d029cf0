// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The arithmetic building blocks of a frame, each against hand-worked values.
#include <gtest/gtest.h>

#include <cstdint>

#include "enhancer/fixed_point.h"
#include "enhancer/frame_processor.h"

namespace luminaural {
namespace {

// Runs the effect's small integer steps one at a time against literal numbers, so a failure points
// at one step instead of a whole frame. Functions that take plain values go through tables of
// cases, while the tracker and the meter are structs updated in place, where a result depends on
// the state left before the call. The settings test produces the divisor 15121 that the mixing
// test repeats as a literal, so the two must change together.
TEST(Settings, GainDivisorIsTruncatedFloatResult) {
  EffectSettings settings{0, 0};
  initEffectSettings(settings);
  // The sum 15121.655... loses its fraction; rounding would give 15122.
  EXPECT_EQ(settings, (EffectSettings{28, 15121}));  // 5649.655... + 9472
}

TEST(ScaleStep, HandWorkedValuesIncludingTheWrap) {
  struct Case {
    int32_t x;
    int32_t expected;
  };
  // The wrap subtracts 65535, not 65536: 37755 scales to 32768 and becomes -32767, and 65535
  // scales to 56879 and becomes -8656.
  const Case cases[] = {
      {0, 0},          {1, 0},         {-1, 0},        {2, 1},           {-2, -1},
      {100, 86},       {-100, -86},    {37754, 32767}, {-37754, -32767}, {37755, -32767},
      {-37755, 32767}, {65535, -8656}, {-65535, 8656}, {65536, -8656},   {131072, -17312},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaleStep(c.x), c.expected) << "x = " << c.x;
  }
}

TEST(ScaleStep, StaysInSixteenBitsOverEveryReachableInput) {
  // First differences of 16-bit samples span +-65535; the later stages see
  // differences of 16-bit values too.
  for (int32_t x = -65536; x <= 65536; ++x) {
    const int32_t y = scaleStep(x);
    // ASSERT stops at the first bad input, so a broken scale doesn't report up to 131073 failures.
    ASSERT_GE(y, INT16_MIN) << "x = " << x;
    ASSERT_LE(y, INT16_MAX) << "x = " << x;
  }
}

TEST(HarmonicGain, CornersAndClampedInputs) {
  struct Case {
    int32_t envelope;
    int32_t step;
    int32_t expected;
  };
  // Both inputs clamp to 0..8192, so 20000 gives the same 241 as 8192, and -7 the same 6826 as 0.
  const Case cases[] = {
      {0, 0, 6826},
      {8192, 0, 241},
      {0, 8192, 16384},
      {8192, 8192, 12384},
      {20000, 0, 241},
      {-7, 0, 6826},
      {0, 9000, 16384},
      {0, -1, 6826},
      {INT32_MAX, INT32_MIN, 241},
      {INT32_MIN, INT32_MAX, 16384},
      {8192, 3850, 5948},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(harmonicGain(c.envelope, c.step), c.expected) << "e = " << c.envelope << ", s = " << c.step;
  }
}

TEST(SwingTracker, TakesTheValueNotSixteenTimesIt) {
  struct Case {
    SwingTracker before;
    int32_t s;
    SwingTracker after;
  };
  // A new peak may be lower than the old one: 100 replaces 1000 because the comparison uses 16
  // times the sample, while the sample itself is stored.
  const Case cases[] = {
      {{1000, 0}, 100, {97, 0}},     // 1600 > 1000: peak = 100, then decays
      {{1000, 0}, 50, {976, 0}},     // 800 <= 1000: decay only
      {{0, -1000}, -100, {0, -97}},  // the trough mirrors the peak
      {{0, -1000}, -50, {0, -976}},
      {{0, 0}, 0, {0, 0}},
      {{5, -5}, 0, {4, -4}},  // decay truncates toward zero on both sides
      {{100, -100}, 65534, {63998, -97}},
  };
  for (const Case& c : cases) {
    SwingTracker t = c.before;
    const int32_t swing = swingUpdate(t, c.s);
    EXPECT_EQ(t, c.after) << "peak " << c.before.peak << ", trough " << c.before.trough << ", s " << c.s;
    // The returned swing is measured after the decay: the last case gives 63998 + 97 = 64095.
    EXPECT_EQ(swing, c.after.peak - c.after.trough);
  }
}

TEST(LevelMeter, AddsAnEighthOfTheMagnitudeThenDecays) {
  // One meter carries through all three updates, so their order matters.
  LevelMeter m;
  meterUpdate(m, -800, 80);  // (0 + 100) * 120 / 128, (0 + 10) * 120 / 128
  EXPECT_EQ(m, (LevelMeter{93, 9}));
  meterUpdate(m, 7, -7);  // 7 / 8 is 0: decay only
  EXPECT_EQ(m, (LevelMeter{87, 8}));
  meterUpdate(m, 65535, -65536);  // (87 + 8191) * 120 / 128, (8 + 8192) * 120 / 128
  EXPECT_EQ(m, (LevelMeter{7760, 7687}));
}

TEST(MixAndClip, TruncatesTowardZeroAndClips) {
  struct Case {
    int32_t dry, gain, shifted;
    int16_t expected;
  };
  // The quotient is truncated before the dry sample is added: 16384 * 24576 / 15121 is 26628, plus
  // 1000 gives 27628.
  const Case cases[] = {
      {0, 15120, -1, 0},  // -15120 / 15121 is 0, not -1
      {0, 15120, 1, 0},
      {0, 15121, -1, -1},
      {0, 506, -1307, -43},  // -43.7... added as -43
      {1000, 16384, 24576, 27628},
      {32767, 1, 15121, 32767},     // 32768 clips
      {-32768, 1, -15121, -32768},  // -32769 clips
      {32000, 16384, 24576, 32767},
      {-32000, 16384, -24576, -32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mixAndClip(c.dry, c.gain, c.shifted, 15121), c.expected)
        << "dry " << c.dry << ", gain " << c.gain << ", shifted " << c.shifted;
  }
}

}  // namespace
}  // namespace luminaural
