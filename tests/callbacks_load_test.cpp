// A block that comes before the first startEffect meets the load state and
// is processed like any later block.
#include <gtest/gtest.h>

#include "enhancer/frame_processor.h"
#include "plugin/effect_callbacks.h"
#include "tests/signals.h"

namespace luminaural {
namespace {

TEST(CallbacksAtLoad, BlockBeforeStartIsEnhancedWithTheFixedSettings) {
  ASSERT_EQ(plugin::moduleState(), EnhancerState{});
  EXPECT_EQ(plugin::moduleSettings(), (EffectSettings{28, 15121}));

  const testing::Samples input = testing::worstCaseStream(4000, 11);
  testing::Samples viaCallback = input;
  EXPECT_EQ(plugin::filterBlock(nullptr, viaCallback.data(), 4000, 16, 2, 44100), 4000);

  EnhancerState state;
  EffectSettings settings{0, 0};
  initEffectSettings(settings);
  testing::Samples viaChain = input;
  enhanceFramesReference(state, settings, viaChain.data(), 4000);
  EXPECT_TRUE(testing::sameSamples(viaChain, viaCallback));
  EXPECT_EQ(plugin::moduleState(), state);
}

}  // namespace
}  // namespace luminaural
