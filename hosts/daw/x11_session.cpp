// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "hosts/daw/x11_session.h"

#include <GL/glx.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstdio>

namespace luminaural::dawhost {
namespace {

// One count for the whole process, because Xlib's error handler is given no session to charge an
// error to. It is atomic since the handler runs on whichever thread is reading from its
// connection.
std::atomic<long> gErrors{0};

// Xlib's handler is the process's, so the plug-in's connection lands here
// too (unless it sets its own, which it should not).
int countError(Display* display, XErrorEvent* e) {
  char text[128] = {};
  XGetErrorText(display, e->error_code, text, sizeof text);
  std::fprintf(stderr, "X error: %s (request %d.%d)\n", text, e->request_code, e->minor_code);
  gErrors.fetch_add(1, std::memory_order_relaxed);
  // Returning lets the process carry on, where Xlib's default handler would end it. Xlib ignores
  // the value.
  return 0;
}

}  // namespace

bool Image::writePpm(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok =
      std::fprintf(f, "P6\n%u %u\n255\n", width, height) > 0 && std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  // The close comes first in the condition so that it happens even after a failed write. Buffered
  // bytes may reach the disk only here, so its result counts too.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

X11Session::X11Session() {
  XSetErrorHandler(countError);
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  // Both attributes are flags that take no value after them; None ends the list.
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
  XVisualInfo* visual = glXChooseVisual(display_, DefaultScreen(display_), attributes);
  if (visual) {
    glContext_ = glXCreateContext(display_, visual, nullptr, True);
    XFree(visual);
  }
}

// The connection and the context stay to the end of the process: closing
// the connection unloads the OpenGL driver, whose memory the leak checker
// would then find unaccounted for.
X11Session::~X11Session() = default;

long X11Session::errors() {
  return gErrors.load(std::memory_order_relaxed);
}

Window X11Session::makeParent(uint32_t width, uint32_t height) {
  const int screen = DefaultScreen(display_);
  const Window w = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0,
                                       BlackPixel(display_, screen), BlackPixel(display_, screen));
  XMapWindow(display_, w);
  sync();
  return w;
}

void X11Session::destroy(Window window) {
  XDestroyWindow(display_, window);
  sync();
}

void X11Session::resize(Window window, uint32_t width, uint32_t height) {
  XResizeWindow(display_, window, width, height);
  sync();
}

std::pair<uint32_t, uint32_t> X11Session::sizeOf(Window window) {
  XWindowAttributes a = {};
  if (!XGetWindowAttributes(display_, window, &a)) return {0, 0};
  return {static_cast<uint32_t>(a.width), static_cast<uint32_t>(a.height)};
}

SizeHints X11Session::sizeHints(Window window) {
  SizeHints h;
  XSizeHints x = {};
  long supplied = 0;
  if (!XGetWMNormalHints(display_, window, &x, &supplied)) return h;
  // The flags say which fields were set on the window. A limit without its flag keeps the default
  // from SizeHints.
  if (x.flags & PMinSize) {
    h.minWidth = static_cast<uint32_t>(x.min_width);
    h.minHeight = static_cast<uint32_t>(x.min_height);
  }
  if (x.flags & PMaxSize) {
    h.maxWidth = static_cast<uint32_t>(x.max_width);
    h.maxHeight = static_cast<uint32_t>(x.max_height);
  }
  return h;
}

uint32_t X11Session::childCount(Window parent) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(display_, parent, &root, &up, &children, &n)) return 0;
  if (children) XFree(children);
  return n;
}

Window X11Session::childOf(Window parent) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(display_, parent, &root, &up, &children, &n)) return 0;
  // A child is returned only when there is exactly one: with none or several the answer is 0.
  const Window child = n == 1 ? children[0] : 0;
  if (children) XFree(children);
  return child;
}

void X11Session::sync() {
  // Waits until the server has handled every request sent so far, so errors these caused on this
  // connection are already in errors() when this returns. False keeps queued events.
  XSync(display_, False);
}

void X11Session::moveTo(Window window, int x, int y) {
  int rx = 0, ry = 0;
  Window unused = 0;
  // XTest moves the pointer in root coordinates: for a window whose origin is at (40, 30) on the
  // root, (5, 5) becomes (45, 35).
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rx, &ry, &unused);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rx, ry, CurrentTime);
  sync();
}

void X11Session::button(unsigned b, bool press) {
  XTestFakeButtonEvent(display_, b, press ? True : False, CurrentTime);
  sync();
}

void X11Session::click(Window window, int x, int y, unsigned b) {
  // The pointer moves first, because a faked button event carries no position and lands wherever
  // the pointer is.
  moveTo(window, x, y);
  button(b, true);
  button(b, false);
}

void X11Session::key(unsigned long keysym, bool press) {
  // Only the key itself is sent, without modifiers: upper and lower case of a letter share a
  // keycode, so Shift must be pressed separately.
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), press ? True : False, CurrentTime);
  sync();
}

void X11Session::tap(unsigned long keysym) {
  key(keysym, true);
  key(keysym, false);
}

void X11Session::focus(Window window) {
  // The window must be viewable, or the server answers BadMatch, which countError counts.
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  sync();
}

Image X11Session::capture(Window window) {
  Image image;
  XWindowAttributes a = {};
  if (!XGetWindowAttributes(display_, window, &a)) return image;
  XImage* x = XGetImage(display_, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                        AllPlanes, ZPixmap);
  // An unmapped window, for one, gives no pixels; the image then stays as constructed.
  if (!x) return image;
  image.width = static_cast<uint32_t>(a.width);
  image.height = static_cast<uint32_t>(a.height);
  image.rgb.resize(3u * image.width * image.height);
  for (uint32_t j = 0; j < image.height; ++j) {
    for (uint32_t i = 0; i < image.width; ++i) {
      const unsigned long p = XGetPixel(x, static_cast<int>(i), static_cast<int>(j));
      // Rows are packed without padding: at width 400, pixel (2, 1) starts at byte 3 * 402 = 1206.
      uint8_t* o = &image.rgb[3 * (j * image.width + i)];
      // The fixed shifts need red, green and blue in bits 16-23, 8-15 and 0-7: 0x336699 gives
      // 0x33, 0x66, 0x99.
      o[0] = static_cast<uint8_t>((p & x->red_mask) >> 16);
      o[1] = static_cast<uint8_t>((p & x->green_mask) >> 8);
      o[2] = static_cast<uint8_t>(p & x->blue_mask);
    }
  }
  XDestroyImage(x);
  return image;
}

}  // namespace luminaural::dawhost
