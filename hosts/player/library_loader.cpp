// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "hosts/player/library_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace luminaural::host {

#if defined(_WIN32)

PluginLibrary::PluginLibrary(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return;
  }
  // Stored before the export lookup, so a library without the export is still unloaded by the
  // destructor.
  handle_ = module;
  getter_ = reinterpret_cast<plugin::HeaderGetter>(
      reinterpret_cast<void*>(GetProcAddress(module, plugin::kHeaderGetterName)));
  if (!getter_) error_ = std::string("no export named ") + plugin::kHeaderGetterName;
}

PluginLibrary::~PluginLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

#else

PluginLibrary::PluginLibrary(const std::string& path) {
  // RTLD_NOW resolves undefined functions here, so a missing one fails the load instead of a later
  // call; RTLD_LOCAL keeps the library's symbols out of later lookups by other libraries.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return;
  }
  getter_ = reinterpret_cast<plugin::HeaderGetter>(dlsym(handle_, plugin::kHeaderGetterName));
  if (!getter_) error_ = std::string("no export named ") + plugin::kHeaderGetterName;
}

PluginLibrary::~PluginLibrary() {
  // Pointers obtained from headerGetter() or firstModule() point into the library, so they must
  // not be used after this.
  if (handle_) dlclose(handle_);
}

#endif

plugin::EffectModule* PluginLibrary::firstModule() {
  // error_ already holds the constructor's reason, so it is left as it is.
  if (!getter_) return nullptr;
  plugin::PluginHeader* header = getter_();
  // A null header skips getModule and ends in the same error as a null module.
  plugin::EffectModule* module = header ? header->getModule(0) : nullptr;
  if (!module) error_ = "the library hands out no module 0";
  return module;
}

}  // namespace luminaural::host
