// However a stream is cut into blocks, the bytes and the final state are the
// same: nothing may depend on where a block starts or ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "enhancer/frame_processor.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

using testing::Samples;

constexpr EffectSettings kSettings = effectSettingsFor(kHarmonicLevel);
constexpr std::size_t kFrames = 120000;

Samples enhanceInBlocks(const Samples& input, std::size_t blockFrames, EnhancerState& state) {
  Samples out = input;
  const std::size_t frames = out.size() / 2;
  for (std::size_t at = 0; at < frames; at += blockFrames) {
    const std::size_t n = std::min(blockFrames, frames - at);
    enhanceFrames(state, kSettings, out.data() + 2 * at, static_cast<int32_t>(n));
  }
  return out;
}

TEST(BlockSplit, WorstCaseStreamGivesTheSameBytesForEveryBlockSize) {
  const Samples input = testing::worstCaseStream(kFrames);
  EnhancerState wholeState;
  const Samples whole = enhanceInBlocks(input, kFrames, wholeState);
  ASSERT_FALSE(testing::sameSamples(input, whole)) << "the effect changed nothing; the test would prove nothing";

  for (std::size_t blockFrames : {1, 7, 576, 4096}) {
    EnhancerState state;
    EXPECT_TRUE(testing::sameSamples(whole, enhanceInBlocks(input, blockFrames, state)))
        << "blocks of " << blockFrames << " frames";
    EXPECT_EQ(state, wholeState) << "blocks of " << blockFrames << " frames";
  }
}

}  // namespace
}  // namespace luminaural
