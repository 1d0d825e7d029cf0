// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The callbacks over the module-wide stream. The module state lives for the
// whole test process, so each test starts from whatever the last one left and
// checks against a private copy driven the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "enhancer/frame_processor.h"
#include "plugin/effect_callbacks.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

using plugin::filterBlock;
using plugin::moduleState;
using plugin::startEffect;
using plugin::stopEffect;
using testing::sameSamples;
using testing::Samples;

class Callbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(startEffect(nullptr), 0);
    shadow_ = moduleState();
    initEffectSettings(settings_);
  }

  // Runs a 16-bit stereo block through the callback and checks it against
  // the private copy of the stream.
  void expectEnhancedLikeTheChain(const Samples& input, int32_t frames) {
    Samples viaCallback = input;
    Samples viaChain = input;
    EXPECT_EQ(filterBlock(nullptr, viaCallback.data(), frames, 16, 2, 44100), frames);
    enhanceFramesReference(shadow_, settings_, viaChain.data(), frames);
    EXPECT_TRUE(sameSamples(viaChain, viaCallback)) << frames << " frames";
    EXPECT_EQ(moduleState(), shadow_);
  }

  EnhancerState shadow_;
  EffectSettings settings_{0, 0};
};

TEST_F(Callbacks, StereoBlocksOfAnyLengthAreEnhancedAndCarryOver) {
  const Samples input = testing::worstCaseStream(20000, 7);
  // Odd lengths, 1, and a long block, one after another on the same stream.
  std::size_t at = 0;
  for (int32_t frames : {577, 1, 3, 4096, 9999, 1000}) {
    const Samples block(input.begin() + static_cast<std::ptrdiff_t>(2 * at),
                        input.begin() + static_cast<std::ptrdiff_t>(2 * (at + static_cast<std::size_t>(frames))));
    expectEnhancedLikeTheChain(block, frames);
    at += static_cast<std::size_t>(frames);
  }
  ASSERT_NE(moduleState(), EnhancerState{});
}

TEST_F(Callbacks, OtherShapesPassByteForByteAndLeaveTheStateAlone) {
  struct Shape {
    int32_t bits, channels;
  };
  const Shape shapes[] = {{8, 2}, {24, 2}, {32, 2}, {16, 1}, {16, 3}, {16, 6}, {8, 1}, {32, 6}, {0, 2}, {16, 0}};
  expectEnhancedLikeTheChain(testing::worstCaseStream(500, 3), 500);  // a non-trivial state to keep
  const EnhancerState before = moduleState();
  testing::Noise noise(99);
  for (const Shape& shape : shapes) {
    const int32_t frames = 333;
    const std::size_t bytes = static_cast<std::size_t>(frames) * 4u * 8u;  // room for any width and channels
    std::vector<int16_t> block(bytes / 2);
    for (int16_t& v : block) v = noise.sample();
    const std::vector<int16_t> original = block;
    EXPECT_EQ(filterBlock(nullptr, block.data(), frames, shape.bits, shape.channels, 48000), frames);
    EXPECT_EQ(block, original) << shape.bits << "-bit, " << shape.channels << " channels";
    EXPECT_EQ(moduleState(), before) << shape.bits << "-bit, " << shape.channels << " channels";
  }
  // And the stream goes on as if those blocks had never come.
  expectEnhancedLikeTheChain(testing::worstCaseStream(500, 4), 500);
}

TEST_F(Callbacks, ZeroAndNegativeCountsAreReturnedAndProcessNothing) {
  expectEnhancedLikeTheChain(testing::worstCaseStream(100, 5), 100);
  const EnhancerState before = moduleState();
  for (int32_t frames : {0, -1, -4096, INT32_MIN}) {
    Samples block = testing::constantFrames(8, 321, -123);
    EXPECT_EQ(filterBlock(nullptr, block.data(), frames, 16, 2, 44100), frames);
    EXPECT_TRUE(sameSamples(testing::constantFrames(8, 321, -123), block)) << frames << " frames";
    EXPECT_EQ(moduleState(), before) << frames << " frames";
  }
}

TEST_F(Callbacks, RestartsResetNothing) {
  expectEnhancedLikeTheChain(testing::worstCaseStream(3000, 6), 3000);
  const EnhancerState before = moduleState();
  EXPECT_EQ(startEffect(nullptr), 0);
  EXPECT_EQ(startEffect(nullptr), 0);
  EXPECT_EQ(moduleState(), before);
  stopEffect(nullptr);
  EXPECT_EQ(moduleState(), before);
  EXPECT_EQ(startEffect(nullptr), 0);
  // The private copy was never restarted: the module stream must continue
  // exactly as it would have without the stop and starts.
  expectEnhancedLikeTheChain(testing::worstCaseStream(3000, 8), 3000);
}

}  // namespace
}  // namespace luminaural
