// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Generated test signals, and a comparison that names the first mismatch.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "enhancer/frame_processor.h"
#include "tests/test_signals.h"

namespace luminaural::testing {

using signals::alternatingSquares;
using signals::constantFrames;
using signals::musicalSignal;
using signals::Noise;
using signals::Samples;
using signals::worstCaseStream;

// Passes when both streams are equal; otherwise names the first differing
// frame and channel and both values there.
inline ::testing::AssertionResult sameSamples(const Samples& expected, const Samples& actual) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << "sizes differ: " << expected.size() << " vs " << actual.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i]) {
      return ::testing::AssertionFailure()
             << "first difference at frame " << i / 2 << ", " << (i % 2 ? "right" : "left") << " channel: expected "
             << expected[i] << ", got " << actual[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// What the per-frame reference makes of a stream from the load state, as one
// block (the block size does not matter); its final state too, if asked.
inline Samples referenceOutput(const Samples& input, EnhancerState* finalState = nullptr) {
  EnhancerState state;
  EffectSettings settings{0, 0};
  initEffectSettings(settings);
  Samples out = input;
  enhanceFramesReference(state, settings, out.data(), static_cast<int32_t>(out.size() / 2));
  if (finalState) *finalState = state;
  return out;
}

// The same for any level, enhanced or only the added part.
inline Samples referenceOutput(const Samples& input, int32_t harmonicLevel, MixOutput output = MixOutput::kEnhanced) {
  EnhancerState state;
  Samples out = input;
  enhanceFramesReference(state, effectSettingsFor(harmonicLevel), out.data(), static_cast<int32_t>(out.size() / 2),
                         output);
  return out;
}

}  // namespace luminaural::testing
