// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Loading the plug-in library the way the player does: by path, then the
// header export by name. LoadLibrary/GetProcAddress on Windows, dlopen/dlsym
// elsewhere.
#pragma once

#include <string>

#include "plugin/host_interface.h"

namespace luminaural::host {

class PluginLibrary {
 public:
  // Loads the library; on failure header() is null and error() says why.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  plugin::HeaderGetter headerGetter() const { return getter_; }
  // Module 0 through the header, as the player finds it; null (with error()
  // set) when the library, its header or the module is missing.
  plugin::EffectModule* firstModule();
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  plugin::HeaderGetter getter_ = nullptr;
  std::string error_;
};

}  // namespace luminaural::host
