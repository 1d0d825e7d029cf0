// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include <cstdio>

#include "hosts/player/about_probe.h"
#include "hosts/player/library_loader.h"

namespace luminaural::host {

int runAboutProbe(const std::string& libraryPath, bool /*ownerless*/) {
  PluginLibrary library(libraryPath);
  plugin::EffectModule* module = library.firstModule();
  if (!module) {
    std::fprintf(stderr, "dsp_host: cannot use %s: %s\n", libraryPath.c_str(), library.error().c_str());
    return 1;
  }
  module->configure(module);  // the stand-in box prints itself
  return 0;
}

}  // namespace luminaural::host
