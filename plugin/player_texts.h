// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The texts the player shows of the plug-in: its list entries and the about
// box's caption (the box's text is the effect's, shared with the renderer).
// They are the plug-in's own, fixed texts: the player's users know this
// plug-in as 0.92 whatever version the build is made as, so they do not take
// the build's version.
#pragma once

#include "about/about_text.h"

namespace luminaural::plugin {

inline constexpr const char kHeaderDescription[] = "Luminaural Plugin v0.92";
inline constexpr const char kModuleDescription[] = "Luminaural 0.92";
inline constexpr const char kAboutCaption[] = "About Luminaural";

}  // namespace luminaural::plugin
