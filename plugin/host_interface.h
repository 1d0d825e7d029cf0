// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The player's DSP plug-in records (interface version 0x20), declared here
// from the interface's published field layout. On the 32-bit player every
// field is 32 bits wide; the static_asserts below hold that layout.
//
// The player calls every function here with the C default calling convention
// (cdecl). It calls the header export with an extra argument (its main
// window), which is harmless only because cdecl leaves the stack to the
// caller.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define LUMINAURAL_CDECL __cdecl
#else
#define LUMINAURAL_CDECL
#endif

namespace luminaural::plugin {

inline constexpr int32_t kHeaderVersion = 0x20;

// Opaque platform handles: a window (HWND) and a module instance (HINSTANCE).
using WindowHandle = void*;
using InstanceHandle = void*;

struct EffectModule;

using ModuleGetter = EffectModule*(LUMINAURAL_CDECL*)(int32_t index);

struct PluginHeader {
  int32_t version;
  const char* description;
  ModuleGetter getModule;
};

// Filled by the plug-in; the player writes parentWindow and libraryInstance
// before it calls any callback.
struct EffectModule {
  const char* description;
  WindowHandle parentWindow;       // the player's window: owner of the about box
  InstanceHandle libraryInstance;  // the loaded library; not read by the plug-in

  void(LUMINAURAL_CDECL* configure)(EffectModule* self);      // user-interface thread
  int32_t(LUMINAURAL_CDECL* initialise)(EffectModule* self);  // returns 0 on success
  // Rewrites a block of interleaved samples in place; returns the frames
  // handed back. Audio thread.
  int32_t(LUMINAURAL_CDECL* modifySamples)(EffectModule* self, int16_t* samples, int32_t frameCount,
                                           int32_t bitsPerSample, int32_t channels, int32_t sampleRate);
  void(LUMINAURAL_CDECL* quit)(EffectModule* self);

  void* userData;
};

// The exported entry point, looked up by name.
using HeaderGetter = PluginHeader*(LUMINAURAL_CDECL*)();
inline constexpr const char kHeaderGetterName[] = "winampDSPGetHeader2";

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PluginHeader) == 12);
static_assert(offsetof(PluginHeader, version) == 0);
static_assert(offsetof(PluginHeader, description) == 4);
static_assert(offsetof(PluginHeader, getModule) == 8);

static_assert(sizeof(EffectModule) == 32);
static_assert(offsetof(EffectModule, description) == 0);
static_assert(offsetof(EffectModule, parentWindow) == 4);
static_assert(offsetof(EffectModule, libraryInstance) == 8);
static_assert(offsetof(EffectModule, configure) == 12);
static_assert(offsetof(EffectModule, initialise) == 16);
static_assert(offsetof(EffectModule, modifySamples) == 20);
static_assert(offsetof(EffectModule, quit) == 24);
static_assert(offsetof(EffectModule, userData) == 28);
#endif

}  // namespace luminaural::plugin
