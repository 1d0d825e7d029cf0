// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "hosts/daw/editor_checks.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "hosts/daw/checks.h"

namespace luminaural::dawhost {
namespace {

bool gOk = true;

// Meter pixels: the bars' green or yellow, inside the meters' columns.
uint32_t meterPixels(const Image& image, double scale) {
  const auto s = [scale](double v) { return static_cast<uint32_t>(v * scale); };
  return image.count(s(284), s(58), s(42), s(120), [](uint8_t r, uint8_t g, uint8_t b) {
    return (g > 150 && r < 120 && b < 160) || (r > 200 && g > 160 && b < 100);
  });
}

// The smallest rectangle holding every pixel `is` says, or an empty one.
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
};
template <class Is>
Box boxOf(const Image& image, Is is) {
  Box b{static_cast<int>(image.width), static_cast<int>(image.height), -1, -1};
  for (uint32_t j = 0; j < image.height; ++j) {
    for (uint32_t i = 0; i < image.width; ++i) {
      const uint8_t* p = &image.rgb[3 * (j * image.width + i)];
      if (!is(p[0], p[1], p[2])) continue;
      b.left = std::min(b.left, static_cast<int>(i));
      b.right = std::max(b.right, static_cast<int>(i));
      b.top = std::min(b.top, static_cast<int>(j));
      b.bottom = std::max(b.bottom, static_cast<int>(j));
    }
  }
  return b;
}

// A drag up by 40 logical pixels from (x0, y0), in steps as a hand moves,
// at the window's `factor` of logical pixels; what the host received.
std::vector<Sent> dragUp(EditorSession& s, X11Session& x, Window ed, int x0, int y0, double factor) {
  s.takeSent();
  x.moveTo(ed, x0, y0);
  x.button(1, true);
  s.idle(2);
  for (int dy = 8; dy <= 40; dy += 8) {
    x.moveTo(ed, x0, y0 - static_cast<int>(dy * factor));
    s.idle(2);
  }
  x.button(1, false);
  s.idle(3);
  return s.takeSent();
}

// One gesture (begin, values, end) whose last value is `value`.
bool oneGestureEndingAt(const std::vector<Sent>& sent, double value) {
  return sent.size() >= 3 && sent.front() == Sent{'b', 0, 0} && sent.back() == Sent{'e', 0, 0} &&
         sent[sent.size() - 2] == Sent{'v', 0, value};
}

}  // namespace

bool check(bool condition, const std::string& what) {
  if (!condition) {
    std::printf("FAIL: %s\n", what.c_str());
    gOk = false;
  }
  return condition;
}

bool allPassed() {
  return gOk;
}

bool onlyItsOwnHostHeard(EditorSession& a, EditorSession& b) {
  return a.takeSent().empty() && b.takeSent().size() == 3;
}

int finish(const std::string& format) {
  check(X11Session::errors() == 0, "no X errors");
  std::printf("%s editor: %s\n", format.c_str(), allPassed() ? "all checks passed" : "FAILED");
  return allPassed() ? 0 : 1;
}

std::string show(const std::vector<Sent>& sent) {
  std::string s;
  for (const Sent& e : sent) {
    char item[48];
    std::snprintf(item, sizeof item, e.kind == 'v' ? "%c%u=%g " : "%c%u ", e.kind, e.id, e.value);
    s += item;
  }
  return s;
}

void checkUserInput(EditorSession& s, X11Session& x) {
  const Window ed = s.editor();
  if (!check(ed != 0, "the editor's window is the host window's one child")) return;

  // A drag up by 40 pixels: +20 in one gesture.
  std::vector<Sent> sent = dragUp(s, x, ed, kKnobX, kKnobY, 1);
  check(oneGestureEndingAt(sent, 48), "a drag of 40 pixels up is one gesture ending at 48: " + show(sent));
  for (size_t i = 1; i + 1 < sent.size(); ++i) check(sent[i].kind == 'v' && sent[i].id == 0, "only values within");
  check(s.value(0) == 48, "the plug-in has 48");

  // With Shift, a tenth: 40 pixels are +2.
  x.key(XK_Shift_L, true);
  x.moveTo(ed, kKnobX, kKnobY);
  x.button(1, true);
  s.idle(2);
  for (int dy = 10; dy <= 40; dy += 10) {
    x.moveTo(ed, kKnobX, kKnobY - dy);
    s.idle(2);
  }
  x.button(1, false);
  x.key(XK_Shift_L, false);
  s.idle(3);
  sent = s.takeSent();
  check(!sent.empty() && sent.back() == Sent{'e', 0, 0} && sent[sent.size() - 2] == Sent{'v', 0, 50},
        "a fine drag of 40 pixels is +2: " + show(sent));

  // The wheel: a notch up, a step each.
  x.moveTo(ed, kKnobX, kKnobY);
  x.button(4, true);
  x.button(4, false);
  x.button(4, true);
  x.button(4, false);
  s.idle(3);
  sent = s.takeSent();
  check(sent == std::vector<Sent>{{'b', 0, 0}, {'v', 0, 51}, {'e', 0, 0}, {'b', 0, 0}, {'v', 0, 52}, {'e', 0, 0}},
        "two wheel notches are two steps: " + show(sent));

  // A double-click: back to the default.
  x.click(ed, kKnobX, kKnobY);
  x.click(ed, kKnobX, kKnobY);
  s.idle(3);
  sent = s.takeSent();
  check(sent == std::vector<Sent>{{'b', 0, 0}, {'v', 0, 28}, {'e', 0, 0}},
        "a double-click sets 28 in a gesture: " + show(sent));
  check(s.value(0) == 28, "the plug-in has 28 again");

  // Keys, with the knob focused (by the clicks).
  struct KeyCase {
    unsigned long keysym;
    double expected;
  };
  for (const KeyCase& k : {KeyCase{XK_Up, 29}, KeyCase{XK_Page_Up, 39}, KeyCase{XK_Down, 38}, KeyCase{XK_Page_Down, 28},
                           KeyCase{XK_End, 100}, KeyCase{XK_Home, 0}, KeyCase{XK_Right, 1}}) {
    x.tap(k.keysym);
    s.idle(2);
    sent = s.takeSent();
    check(sent == std::vector<Sent>{{'b', 0, 0}, {'v', 0, k.expected}, {'e', 0, 0}},
          "key " + std::to_string(k.keysym) + " sets " + std::to_string(k.expected) + ": " + show(sent));
  }

  // Tab to Listen, Space turns it on; Tab to Bypass, Space; a click on
  // Listen turns it off.
  x.tap(XK_Tab);
  x.tap(XK_space);
  s.idle(2);
  sent = s.takeSent();
  check(sent == std::vector<Sent>{{'b', 1, 0}, {'v', 1, 1}, {'e', 1, 0}}, "Tab, Space: Listen on: " + show(sent));
  x.tap(XK_Tab);
  x.tap(XK_space);
  s.idle(2);
  sent = s.takeSent();
  check(sent == std::vector<Sent>{{'b', 2, 0}, {'v', 2, 1}, {'e', 2, 0}}, "Tab, Space: Bypass on: " + show(sent));
  x.click(ed, kListenX, kListenY);
  x.click(ed, kBypassX, kBypassY);
  s.idle(3);
  sent = s.takeSent();
  check(sent == std::vector<Sent>{{'b', 1, 0}, {'v', 1, 0}, {'e', 1, 0}, {'b', 2, 0}, {'v', 2, 0}, {'e', 2, 0}},
        "clicks turn Listen and Bypass off: " + show(sent));
  check(s.value(1) == 0 && s.value(2) == 0 && s.value(0) == 1, "the plug-in has what the editor set");

  // The host's own change (automation, its generic editor) shows in the
  // editor: the next step goes on from it.
  s.hostSets(0, 70);
  s.idle(2);
  x.click(ed, kKnobX, kKnobY);
  s.idle(2);
  sent = s.takeSent();
  check(sent.empty(), "a click on the knob that does not move it sends nothing: " + show(sent));
  x.tap(XK_Up);
  s.idle(2);
  sent = s.takeSent();
  check(sent == std::vector<Sent>{{'b', 0, 0}, {'v', 0, 71}, {'e', 0, 0}},
        "after the host set 70, Up sends 71: " + show(sent));

  // Back to the default, for what follows.
  x.click(ed, kKnobX, kKnobY);
  x.click(ed, kKnobX, kKnobY);
  s.idle(2);
  sent = s.takeSent();
  check(sent == std::vector<Sent>{{'b', 0, 0}, {'v', 0, 28}, {'e', 0, 0}}, "a double-click: 28 again: " + show(sent));
}

// Music moves the meters; silence brings them back to nothing. Processing
// with the editor open gives the bytes processing without it gives.
void checkMeters(EditorSession& s, EditorSession& closed, X11Session& x, const std::string& ppm) {
  const signals::Samples music = signals::musicalSignal(44100);
  bool same = true;
  for (size_t at = 0; at + 2 * 1024 <= music.size(); at += 2 * 1024) {
    const signals::Samples block(music.begin() + static_cast<long>(at), music.begin() + static_cast<long>(at + 2048));
    same = s.process(block) == closed.process(block) && same;
    s.idle(1);
  }
  check(same, "the output with the editor open is the output without it");
  if (guard::available()) {
    check(guard::violations() == 0, "processing with the editor open allocates and locks nothing: " +
                                        std::to_string(guard::violations()) + " calls");
  }
  // The meters fall by the clock: on a loaded machine the last idle can come
  // long after the last loud block, so a dark shot is retaken after a little
  // more music, a few times, before it counts as a fault.
  Image playing = x.capture(s.editor());
  uint32_t lit = meterPixels(playing, s.scale());
  for (int again = 0; again < 3 && lit <= 300; ++again) {
    const size_t middle = music.size() / 4 * 2;  // a frame's first sample
    for (size_t at = middle; at < middle + 8 * 1024; at += 2 * 1024)
      s.process(signals::Samples(music.begin() + static_cast<long>(at), music.begin() + static_cast<long>(at + 2048)));
    s.idle(1);
    playing = x.capture(s.editor());
    lit = meterPixels(playing, s.scale());
  }
  check(playing.width >= 360 && playing.height >= 200, "the screenshot has the editor's size");
  check(playing.writePpm(ppm), "the screenshot is written");
  check(lit > 300, "music lights the meters: " + std::to_string(lit) + " pixels");
  for (int i = 0; i < 60; ++i) {
    s.process(signals::constantFrames(1024, 0, 0));
    s.idle(1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  s.idle(3);
  const uint32_t dark = meterPixels(x.capture(s.editor()), s.scale());
  check(dark == 0, "after silence the meters are dark: " + std::to_string(dark) + " pixels");
}

void checkResized(EditorSession& s, X11Session& x, uint32_t width, uint32_t height, const std::string& ppm) {
  s.idle(4);
  const Window ed = s.editor();
  const std::string at = std::to_string(width) + " x " + std::to_string(height);
  if (!check(x.sizeOf(ed) == std::pair{width, height}, "the editor's window is " + at)) return;
  const Image shot = x.capture(ed);
  check(shot.writePpm(ppm), "the screenshot at " + at + " is written");
  // What a host that resizes the window itself reads (suil's wrapper keeps
  // the window within these): the smallest size, and no largest that
  // would hold it at this one.
  const SizeHints hints = x.sizeHints(ed);
  const editor::PixelSize smallest = editor::minimumSize(s.scale());
  check(hints.minWidth == smallest.width && hints.minHeight == smallest.height && hints.maxWidth == 0 &&
            hints.maxHeight == 0,
        "the window's size hints give the smallest size, " + std::to_string(hints.minWidth) + " x " +
            std::to_string(hints.minHeight) + ", and no largest: " + std::to_string(hints.maxWidth) + " x " +
            std::to_string(hints.maxHeight));

  // The dark columns of the meters and the gain, from the first meter's
  // left to the second gain's right, as the layout scaled to the window
  // places them.
  const double f = std::min(width / 400.0, height / 220.0);
  const double ox = (width - 400 * f) / 2, oy = (height - 220 * f) / 2;
  const Box dark = boxOf(shot, [](uint8_t r, uint8_t g, uint8_t b) {
    return std::abs(r - 16) <= 3 && std::abs(g - 17) <= 3 && std::abs(b - 21) <= 3;
  });
  const auto near = [](int got, double expected) { return std::abs(got - expected) <= 2.5; };
  check(near(dark.left, ox + 284 * f) && near(dark.right + 1, ox + 380 * f) && near(dark.top, oy + 58 * f) &&
            near(dark.bottom + 1, oy + 178 * f),
        "at " + at + " the meters are drawn scaled to the window: columns from (" + std::to_string(dark.left) + ", " +
            std::to_string(dark.top) + ") to (" + std::to_string(dark.right + 1) + ", " +
            std::to_string(dark.bottom + 1) + ")");

  // The knob where it is drawn now.
  const int kx = static_cast<int>(ox + kKnobX * f), ky = static_cast<int>(oy + kKnobY * f);
  std::vector<Sent> sent = dragUp(s, x, ed, kx, ky, f);
  check(oneGestureEndingAt(sent, 48),
        "at " + at + " a drag on the knob of 40 logical pixels up is one gesture ending at 48: " + show(sent));
  x.click(ed, kx, ky);
  x.click(ed, kx, ky);
  s.idle(3);
  sent = s.takeSent();
  check(sent == std::vector<Sent>{{'b', 0, 0}, {'v', 0, 28}, {'e', 0, 0}},
        "at " + at + " a double-click on the knob sets 28: " + show(sent));
}

}  // namespace luminaural::dawhost
