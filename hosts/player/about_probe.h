// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The about box, shown through the library's configure callback.
#pragma once

#include <string>

namespace luminaural::host {

// On Windows: sets the module's parent window to a window of the host's own
// (or leaves it null), calls configure, and from a second thread finds the
// box, checks caption, text, buttons, icon and owner through the window
// system, then presses OK. Elsewhere: calls configure once. Returns the exit
// status.
int runAboutProbe(const std::string& libraryPath, bool ownerless);

}  // namespace luminaural::host
