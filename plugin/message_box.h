// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The one piece of user interface: a modal message box. On Windows it is
// USER32's MessageBoxA; elsewhere a stand-in of ours that records the request
// (for tests) and prints the box on standard error (for a person).
#pragma once

#include <cstdint>

#include "plugin/host_interface.h"

namespace luminaural::plugin {

inline constexpr uint32_t kMessageBoxOk = 0;  // MB_OK: one OK button, no icon

// Shows the box owned by `owner` (null: ownerless) and returns when it is
// closed.
void showMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t style);

#if !defined(_WIN32)
// What the stand-in was last asked to show.
struct MessageBoxRequest {
  int32_t count;  // boxes shown since load
  WindowHandle owner;
  const char* text;
  const char* caption;
  uint32_t style;
};
const MessageBoxRequest& lastMessageBox();
#endif

}  // namespace luminaural::plugin
