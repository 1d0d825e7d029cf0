// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "plugin/plugin_entry.h"

#include "plugin/effect_callbacks.h"
#include "plugin/message_box.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace luminaural::plugin {

namespace {

// Written by the player (parent window, instance); never by the plug-in.
EffectModule gModule{
    kModuleDescription, nullptr, nullptr, showAbout, startEffect, filterBlock, stopEffect, nullptr,
};

PluginHeader gHeader{kHeaderVersion, kHeaderDescription, moduleAt};

}  // namespace

EffectModule* LUMINAURAL_CDECL moduleAt(int32_t index) {
  return index == 0 ? &gModule : nullptr;
}

void LUMINAURAL_CDECL showAbout(EffectModule* module) {
  showMessageBox(module->parentWindow, kAboutText, kAboutCaption, kMessageBoxOk);
}

}  // namespace luminaural::plugin

extern "C" LUMINAURAL_EXPORT luminaural::plugin::PluginHeader* LUMINAURAL_CDECL winampDSPGetHeader2() {
  return &luminaural::plugin::gHeader;
}

#if defined(_WIN32)
// Nothing of the plug-in's own runs at load or unload: the records and the
// stream state are static data.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
#endif
