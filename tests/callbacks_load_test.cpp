// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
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
  EXPECT_TRUE(testing::sameSamples(testing::referenceOutput(input, &state), viaCallback));
  EXPECT_EQ(plugin::moduleState(), state);
}

}  // namespace
}  // namespace luminaural
