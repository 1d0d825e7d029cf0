// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The effect's about text: the player's plug-in shows it in its about box and
// the renderer prints it for --about, so both read it from here, outside the
// player's boundary. Its first line names the player's release, "Luminaural
// Plugin v0.92", as the player's list does: it is the plug-in's own text,
// fixed, and does not follow the version a build is made as.
#pragma once

namespace luminaural {

inline constexpr const char kAboutText[] =
    "Luminaural Plugin v0.92\n"
    "\n"
    "Bandwidth Extender, Harmonic Booster and 3D Echo\n"
    "You will need a good stereo and a good ear to notice quality\n"
    "improvement, otherwise this is not for you.  This plugin tries\n"
    "to patch mp3 format flaws, not poor audio hardware!\n"
    "For more info see README file!\n";  // the eighth line is the empty one after this feed

}  // namespace luminaural
