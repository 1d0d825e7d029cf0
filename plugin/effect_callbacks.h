// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The three callbacks through which the player drives the effect, over the
// one module-wide stream state. The player calls them one at a time, from its
// audio thread, through the module record, where they sit as they are; none
// of them reads the module pointer it is given.
#pragma once

#include <cstdint>

#include "enhancer/frame_processor.h"
#include "plugin/host_interface.h"

namespace luminaural::plugin {

// Initialise: sets the fixed effect settings and returns 0. The stream state
// is left as earlier blocks left it.
int32_t LUMINAURAL_CDECL startEffect(EffectModule* module);

// Modify samples: enhances a 16-bit stereo block in place; a block of any
// other shape passes untouched. Always returns frameCount.
int32_t LUMINAURAL_CDECL filterBlock(EffectModule* module, int16_t* samples, int32_t frameCount, int32_t bitsPerSample,
                                     int32_t channels, int32_t sampleRate);

// Quit: does nothing; the stream state lives on for the life of the library.
void LUMINAURAL_CDECL stopEffect(EffectModule* module);

// Read-only views of the module-wide state, for tests and tools.
const EnhancerState& moduleState();
const EffectSettings& moduleSettings();

}  // namespace luminaural::plugin
