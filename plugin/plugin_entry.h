// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// What the library hands the player: the header, the one module, the about
// box. Declared here so the native tests can reach them without the loader.
#pragma once

#include <cstdint>

#include "plugin/host_interface.h"
#include "plugin/player_texts.h"

namespace luminaural::plugin {

// Module 0 for index 0, null for every other index. Cheap and free of side
// effects: hosts call it to list modules without starting any.
EffectModule* LUMINAURAL_CDECL moduleAt(int32_t index);

// The configure callback, on the player's user-interface thread: a modal box
// owned by the module's parent window. Touches no signal state, so it needs
// no coordination with the audio thread.
void LUMINAURAL_CDECL showAbout(EffectModule* module);

}  // namespace luminaural::plugin

// The library's only export. On Windows the export table comes from the
// module-definition file; elsewhere everything else is hidden.
#if defined(_WIN32)
#define LUMINAURAL_EXPORT
#else
#define LUMINAURAL_EXPORT __attribute__((visibility("default")))
#endif

// Every call returns the same static header.
extern "C" LUMINAURAL_EXPORT luminaural::plugin::PluginHeader* LUMINAURAL_CDECL winampDSPGetHeader2();
