// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The checks every format's editor goes through under a user's hand, on an
// X display, over what a format's test host offers of one plug-in instance
// with its editor open: the host's timer, the gestures and values the host
// received (as plain values: Harmonics 0..100, a switch 0 or 1), the
// plug-in's own view of its parameters, and its audio.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor_size.h"
#include "hosts/daw/x11_session.h"
#include "tests/test_signals.h"

namespace luminaural::dawhost {

// What the plug-in sent: a gesture's begin ('b') or end ('e'), or a value.
struct Sent {
  char kind;
  uint32_t id;
  double value;
  bool operator==(const Sent&) const = default;
};
std::string show(const std::vector<Sent>& sent);

class EditorSession {
 public:
  virtual ~EditorSession() = default;
  // The host's timer firing `times` times, a few milliseconds apart, and
  // whatever the host does then for the plug-in.
  virtual void idle(int times = 1) = 0;
  // What the plug-in sent since the last call.
  virtual std::vector<Sent> takeSent() = 0;
  // The plug-in's value of a parameter, plain.
  virtual double value(uint32_t id) = 0;
  // The host changes a parameter itself (automation, its generic editor).
  virtual void hostSets(uint32_t id, double plain) = 0;
  // One block of interleaved 16-bit frames through the plug-in: both
  // channels' output, left then right.
  virtual std::vector<float> process(const signals::Samples& frames) = 0;
  // The editor's window (the host window's one child), and its scale.
  virtual Window editor() = 0;
  virtual double scale() const { return 1; }
};

// Places in the editor, in logical pixels (the layout it draws).
inline constexpr int kKnobX = 92, kKnobY = 118;
inline constexpr int kListenX = 210, kListenY = 83, kBypassX = 210, kBypassY = 141;

// Prints a failure; returns the condition.
bool check(bool condition, const std::string& what);
// Whether every check so far passed.
bool allPassed();

// A drag, a fine drag with Shift, the wheel, a double-click, keys and
// Tab, clicks on the switches; the host's own change shown. Leaves the
// controls at their defaults.
void checkUserInput(EditorSession& s, X11Session& x);
// Music lights the meters and silence darkens them again, and the audio
// with the editor open is the audio of `closed`, a fresh instance without
// one (so `s` must be fresh too). The screenshot with music is written to
// `ppm`.
void checkMeters(EditorSession& s, EditorSession& closed, X11Session& x, const std::string& ppm);

// The editor at a new size, `width` x `height` window pixels, which the
// host has just given it through its format (and its own window with it):
// the window has that size, the layout fills it scaled (not cut off, not
// left in a corner; the screenshot goes to `ppm`), its size hints give
// the smallest size and no largest, and the hand finds the
// knob where it is drawn now: a drag there of 40 logical pixels up is +20
// from the default, a double-click there brings it back. Needs the meters
// dark (no music since the editor opened) and the controls at their
// defaults.
void checkResized(EditorSession& s, X11Session& x, uint32_t width, uint32_t height, const std::string& ppm);

// Resizes one after another, as a user dragging the host window's corner
// makes them, sizes within and beyond the limits: each through `resize`
// (the format's calls for a host's size, returning the size the plug-in
// then tells), idled between. Every size told keeps the aspect, stays
// within the limits at the session's scale and within what was asked
// where it can, and the window follows every one.
template <class Resize>
void checkRepeatedResizes(EditorSession& s, X11Session& x, Resize resize) {
  const editor::PixelSize smallest = editor::minimumSize(s.scale()), largest = editor::maximumSize(s.scale());
  bool all = true;
  std::string last;
  for (uint32_t i = 0; i < 60 && all; ++i) {
    const uint32_t w = 200 + (i * 397) % 1500, h = 100 + (i * 211) % 900;
    const editor::PixelSize got = resize(w, h);
    s.idle(1);
    last = std::to_string(w) + " x " + std::to_string(h) + " gave " + std::to_string(got.width) + " x " +
           std::to_string(got.height);
    const bool aspect = std::abs(int64_t{got.height} * editor::kLogicalWidth -
                                 int64_t{got.width} * editor::kLogicalHeight) <= editor::kLogicalWidth / 2;
    const bool limits = got.width >= smallest.width && got.width <= largest.width;
    const bool within = (got.width <= w && got.height <= h) || got == smallest || got.width == largest.width;
    all = aspect && limits && within && x.sizeOf(s.editor()) == std::pair{got.width, got.height};
  }
  check(all,
        "60 resizes in a row, each the aspect kept, within the limits and the size asked, the window "
        "following: last " +
            last);
}

// Whether a click in `b`'s editor reached `b`'s host alone: nothing sent
// to `a`'s, and `b`'s got the switch's gesture whole (begin, value, end).
bool onlyItsOwnHostHeard(EditorSession& a, EditorSession& b);
// The last checks (no X errors) and the line the tests look for; returns
// the process's exit code.
int finish(const std::string& format);

// How a format's host names its editor in the checks' messages.
struct EditorWords {
  std::string editor;      // "editor", "view", "UI"
  std::string ownClick;    // what the click in one of two editors shows
  std::string neverIdled;  // an editor opened for a host that never idles it
};

// What every editor must survive beyond one user's hand, with `Session` a
// format's session made from `source` (its module, bundle or factory):
// 200 opens and closes, two editors at once where a click reaches only its
// own (`onlyItsOwn(a, b)`), the plug-in going with its editor open
// (`gone(s)`, the format's way of going and what its host does after), and
// a host that never idles the editor it opened. A session with a
// timerRunning() must have given its timer back after every close, and one
// with a parent() must leave that window empty; formats whose hosts offer
// neither have no such promise to check.
template <class Session, class Source, class Gone, class OnlyItsOwn>
void checkEditorLife(Source& source, X11Session& x, const EditorWords& w, Gone gone, OnlyItsOwn onlyItsOwn) {
  {
    Session s(source, x);
    bool all = true;
    for (int i = 0; i < 200 && all; ++i) {
      all = s.open() && s.editor() != 0;
      s.idle(1);
      s.close();
      if constexpr (requires { s.timerRunning(); }) all = all && !s.timerRunning();
    }
    check(all, "the " + w.editor + " opens and closes 200 times");
    if constexpr (requires { s.parent(); }) check(x.childCount(s.parent()) == 0, "closing leaves no window behind");
  }
  {
    Session a(source, x), b(source, x);
    check(a.open() && b.open(), "two " + w.editor + "s open at once");
    a.idle(3);
    b.idle(3);
    a.takeSent();
    b.takeSent();
    x.click(b.editor(), kListenX, kListenY);
    a.idle(2);
    b.idle(2);
    check(onlyItsOwn(a, b), w.ownClick);
  }
  {
    Session s(source, x);
    check(s.open(), "the " + w.editor + " opens");
    s.idle(2);
    gone(s);
    Session t(source, x);
    check(t.open(), w.neverIdled);
    for (int i = 0; i < 20; ++i) t.process(signals::musicalSignal(512));
    t.close();
  }
}

}  // namespace luminaural::dawhost
