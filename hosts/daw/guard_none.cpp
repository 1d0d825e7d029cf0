// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Builds where the host cannot interpose the heap and lock functions
// (sanitizers intercept them; Windows binds imports per module).
#include "hosts/daw/checks.h"

namespace luminaural::dawhost::guard {
bool available() {
  return false;
}
void enter() {}
void leave() {}
long violations() {
  return 0;
}
void reset() {}
}  // namespace luminaural::dawhost::guard
