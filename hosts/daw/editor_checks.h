// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The checks every format's editor goes through under a user's hand, on an
// X display, over what a format's test host offers of one plug-in instance
// with its editor open: the host's timer, the gestures and values the host
// received (as plain values: Harmonics 0..100, a switch 0 or 1), the
// plug-in's own view of its parameters, and its audio.
#pragma once

#include <string>
#include <vector>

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

// Places in the editor, in logical pixels (the layout it draws).
inline constexpr int kKnobX = 92, kKnobY = 118;
inline constexpr int kListenX = 210, kListenY = 83, kBypassX = 210, kBypassY = 141;

}  // namespace luminaural::dawhost
