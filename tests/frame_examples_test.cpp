// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Whole frames from the load state, against values worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "enhancer/frame_processor.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

using testing::constantFrames;
using testing::sameSamples;
using testing::Samples;

constexpr EffectSettings kSettings = effectSettingsFor(kDefaultHarmonicLevel);

TEST(EnhanceFrames, SilenceFromLoadStaysSilentAndOnlyMovesTheShifter) {
  EnhancerState state;
  Samples block = constantFrames(1000, 0, 0);
  enhanceFrames(state, kSettings, block.data(), 1000);
  EXPECT_TRUE(sameSamples(constantFrames(1000, 0, 0), block));

  // 1000 calls: the write position moves 1000 frames, the read 1500.
  EnhancerState expected;
  expected.shifter.writePosition = (294 + 2 * 1000) % kRingLength;
  expected.shifter.readPosition = (294 + 6 * 500) % kRingLength;
  expected.shifter.phase = 0;
  EXPECT_EQ(state, expected);
}

TEST(EnhanceFrames, ConstantOppositePairPassesUnchangedHoweverLong) {
  // The step from the zero history gives third differences 6537, -13074,
  // 6537; the shifter's weights cancel them where it reads them.
  EnhancerState state;
  Samples block = constantFrames(5000, 10000, -10000);
  enhanceFrames(state, kSettings, block.data(), 5000);
  EXPECT_TRUE(sameSamples(constantFrames(5000, 10000, -10000), block));
}

TEST(EnhanceFrames, ImpulseComesBackAHundredFramesLater) {
  EnhancerState state;
  Samples block = constantFrames(200, 0, 0);
  block[0] = 8000;
  block[1] = -8000;
  Samples expected = block;
  // Frames 100..102, counting the impulse as frame 1.
  const int16_t added[] = {-43, 134, -91};
  for (int k = 0; k < 3; ++k) {
    expected[2 * (99 + k)] = added[k];
    expected[2 * (99 + k) + 1] = static_cast<int16_t>(-added[k]);
  }

  // Frame by frame, to see the cascade and the shifter on the way.
  std::vector<int32_t> thirdDifferences;
  for (int i = 0; i < 200; ++i) {
    const ChannelHistory before = state.historyLeft;
    enhanceFrames(state, kSettings, block.data() + 2 * i, 1);
    thirdDifferences.push_back(scaleStep(state.historyLeft.previousSecondDifference - before.previousSecondDifference));
  }
  EXPECT_TRUE(sameSamples(expected, block));
  EXPECT_EQ(std::vector<int32_t>(thirdDifferences.begin(), thirdDifferences.begin() + 5),
            (std::vector<int32_t>{5229, -15688, 15688, -5229, 0}));
}

TEST(EnhanceFrames, SquareWaveBlockAfterStart) {
  // Left: groups of four at +4000 then -4000; right: silence.
  constexpr int kFrames = 110;
  Samples input(2 * kFrames, 0);
  for (int i = 0; i < kFrames; ++i) {
    input[2 * i] = ((i / 4) % 2 == 0) ? 4000 : -4000;
  }
  Samples expected = input;
  const int16_t tail[] = {-4514, -2551, -4908, 5094, 2457, 4483, 4000, -4000, -3486};
  for (int k = 0; k < 9; ++k) {
    expected[2 * (101 + k)] = tail[k];
  }

  EnhancerState state;
  EffectSettings settings{0, 0};
  initEffectSettings(settings);
  Samples block = input;
  for (int i = 0; i < kFrames; ++i) {
    enhanceFrames(state, settings, block.data() + 2 * i, 1);
    if (i == 101) {
      // The meters behind frame 102's gain of 5948; with the shifter's -1307
      // they give -4000 + (5948 * -1307) / 15121 = -4514.
      EXPECT_EQ(state.envelopeMeter.levelLeft, 23885);
      EXPECT_EQ(state.stepMeter.levelLeft, 3850);
      EXPECT_EQ(harmonicGain(state.envelopeMeter.levelLeft, state.stepMeter.levelLeft), 5948);
    }
  }
  EXPECT_TRUE(sameSamples(expected, block));
}

TEST(EnhanceFrames, ZeroAndNegativeCountsTouchNothing) {
  for (int32_t count : {0, -1, -576, INT32_MIN}) {
    EnhancerState state;
    Samples block = constantFrames(4, 1234, -4321);
    enhanceFrames(state, kSettings, block.data(), count);
    EXPECT_TRUE(sameSamples(constantFrames(4, 1234, -4321), block)) << "count " << count;
    EXPECT_EQ(state, EnhancerState{}) << "count " << count;
  }
}

}  // namespace
}  // namespace luminaural
