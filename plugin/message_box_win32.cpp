// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include <windows.h>

#include "plugin/message_box.h"

namespace luminaural::plugin {

void showMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t style) {
  MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

}  // namespace luminaural::plugin
