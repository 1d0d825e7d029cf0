// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A host's side of an editor on X11, for the editor tests: the host's own
// window the editor is embedded in, input synthesized through XTest as a
// user's hand would give it (the server routes it to whichever window is
// under the pointer or has the focus), screenshots, and a count of the X
// errors any connection of the process received.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace luminaural::dawhost {

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // row by row, three bytes a pixel
  // Pixels in the rectangle whose colour `is` says.
  template <class Is>
  uint32_t count(uint32_t x, uint32_t y, uint32_t w, uint32_t h, Is is) const {
    uint32_t n = 0;
    for (uint32_t j = y; j < y + h && j < height; ++j) {
      for (uint32_t i = x; i < x + w && i < width; ++i) {
        const uint8_t* p = &rgb[3 * (j * width + i)];
        n += is(p[0], p[1], p[2]) ? 1 : 0;
      }
    }
    return n;
  }
  // As a binary PPM; false when it cannot be written whole.
  bool writePpm(const std::string& path) const;
};

// The sizes a window's WM_NORMAL_HINTS give, as hosts that embed a window
// read them: 0 x 0 where a bound is not given.
struct SizeHints {
  uint32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

class X11Session {
 public:
  // On $DISPLAY; ok() says whether there is one. One a process: it is
  // held to the process's end.
  X11Session();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;
  bool ok() const { return display_ != nullptr; }

  // A top-level window of the host, mapped, to embed an editor in.
  Window makeParent(uint32_t width, uint32_t height);
  void destroy(Window window);
  // A host's window resized, as a host resizes the one it gave an editor.
  void resize(Window window, uint32_t width, uint32_t height);
  // A window's size as the server has it.
  std::pair<uint32_t, uint32_t> sizeOf(Window window);
  SizeHints sizeHints(Window window);
  // The editor's window: the one child of `parent`, or 0.
  Window childOf(Window parent);
  uint32_t childCount(Window parent);
  // Waits until the server has handled everything sent so far.
  void sync();

  // Input at a point of `window` (its own coordinates).
  void moveTo(Window window, int x, int y);
  void button(unsigned button, bool press);
  void click(Window window, int x, int y, unsigned button = 1);
  // A key by its keysym (XK_...), pressed and released, or held.
  void key(unsigned long keysym, bool press);
  void tap(unsigned long keysym);
  void focus(Window window);

  Image capture(Window window);

  // X errors received by every connection of this process since it started.
  static long errors();

 private:
  Display* display_ = nullptr;
  // An OpenGL context of the host's own, held for the session, as a host
  // that draws with OpenGL holds one: the driver stays loaded while the
  // editors come and go, so what it keeps for the process is not lost to
  // the leak checker when the last editor's context goes.
  void* glContext_ = nullptr;
};

}  // namespace luminaural::dawhost
