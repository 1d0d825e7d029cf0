// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Stand-in for USER32's MessageBoxA where there is none. It keeps the owner,
// caption, text and style it was given, and prints the box with its single
// OK button; being non-interactive, it "closes" at once.
#include <cstdio>

#include "plugin/message_box.h"

namespace luminaural::plugin {

namespace {
MessageBoxRequest gLast{0, nullptr, nullptr, nullptr, 0};
}

void showMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t style) {
  gLast = MessageBoxRequest{gLast.count + 1, owner, text, caption, style};
  std::fprintf(stderr, "[%s]\n%s[ OK ]\n", caption, text);
}

const MessageBoxRequest& lastMessageBox() {
  return gLast;
}

}  // namespace luminaural::plugin
