// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// However a stream is cut into blocks, the bytes and the final state are the
// same: nothing may depend on where a block starts or ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "enhancer/frame_processor.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

using testing::Samples;

constexpr EffectSettings kSettings = effectSettingsFor(kDefaultHarmonicLevel);
constexpr std::size_t kFrames = 120000;

// Blocks of the given sizes in turn, over and over.
Samples enhanceInBlocks(const Samples& input, const std::vector<std::size_t>& blockFrames, EnhancerState& state) {
  Samples out = input;
  const std::size_t frames = out.size() / 2;
  std::size_t next = 0;
  for (std::size_t at = 0; at < frames;) {
    const std::size_t n = std::min(blockFrames[next++ % blockFrames.size()], frames - at);
    enhanceFrames(state, kSettings, out.data() + 2 * at, static_cast<int32_t>(n));
    at += n;
  }
  return out;
}

TEST(BlockSplit, WorstCaseStreamGivesTheSameBytesForEveryBlockSize) {
  const Samples input = testing::worstCaseStream(kFrames);
  EnhancerState wholeState;
  const Samples whole = enhanceInBlocks(input, {kFrames}, wholeState);
  ASSERT_FALSE(testing::sameSamples(input, whole)) << "the effect changed nothing; the test would prove nothing";

  // Short blocks take the per-frame code, longer ones a kernel: mixed
  // sizes hand the state back and forth between them.
  const std::vector<std::vector<std::size_t>> splits = {{1}, {7}, {576}, {4096}, {1, 4, 5, 7, 8, 9, 300, 3, 2000}};
  for (const std::vector<std::size_t>& blockFrames : splits) {
    EnhancerState state;
    EXPECT_TRUE(testing::sameSamples(whole, enhanceInBlocks(input, blockFrames, state)))
        << "blocks of " << blockFrames[0] << " frames and on";
    EXPECT_EQ(state, wholeState) << "blocks of " << blockFrames[0] << " frames and on";
  }
}

}  // namespace
}  // namespace luminaural
