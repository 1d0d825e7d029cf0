// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "plugin/effect_callbacks.h"

namespace luminaural::plugin {

namespace {

// One stream for the whole library, from load to unload; never reset.
EnhancerState gState;

// Valid from load on, so a block that arrives before the first startEffect is
// processed like any later one and never meets an unset divisor.
constinit EffectSettings gSettings = effectSettingsFor(kDefaultHarmonicLevel);

}  // namespace

int32_t LUMINAURAL_CDECL startEffect(EffectModule* /*module*/) {
  initEffectSettings(gSettings);
  return 0;
}

int32_t LUMINAURAL_CDECL filterBlock(EffectModule* /*module*/, int16_t* samples, int32_t frameCount,
                                     int32_t bitsPerSample, int32_t channels, int32_t /*sampleRate*/) {
  if (bitsPerSample == 16 && channels == 2) {
    enhanceFrames(gState, gSettings, samples, frameCount);
  }
  return frameCount;
}

void LUMINAURAL_CDECL stopEffect(EffectModule* /*module*/) {}

const EnhancerState& moduleState() {
  return gState;
}
const EffectSettings& moduleSettings() {
  return gSettings;
}

}  // namespace luminaural::plugin
