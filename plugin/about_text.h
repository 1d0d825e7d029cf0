// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The texts the player shows of the plug-in: its list entries and the about
// box. Header-only, so the renderer's --about prints the same text without
// linking the player's callbacks.
#pragma once

#include "luminaural_version.h"

namespace luminaural::plugin {

inline constexpr const char kHeaderDescription[] = "Luminaural Plugin v" LUMINAURAL_VERSION;
inline constexpr const char kModuleDescription[] = "Luminaural " LUMINAURAL_VERSION;
inline constexpr const char kAboutCaption[] = "About Luminaural";
inline constexpr const char kAboutText[] =
    "Luminaural Plugin v" LUMINAURAL_VERSION "\n"
    "\n"
    "Bandwidth Extender, Harmonic Booster and 3D Echo\n"
    "You will need a good stereo and a good ear to notice quality\n"
    "improvement, otherwise this is not for you.  This plugin tries\n"
    "to patch mp3 format flaws, not poor audio hardware!\n"
    "For more info see README file!\n";  // the eighth line is the empty one after this feed

}  // namespace luminaural::plugin
