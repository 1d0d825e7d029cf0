// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The plug-in's editor, drawn once for every DAW format: Harmonics as a
// knob, Listen and Bypass as switches, a meter per channel of what the
// effect adds and the effect's gain, the product's name and version.
//
// Threads. Everything here runs on the host's editor thread (its main or
// GUI thread): open, idle, setScale, setSize and the destructor, and every call the
// editor makes back into EditorHost. The editor owns a child window of the
// host's window and handles its events only inside idle(), which the
// format's glue calls from the host's timer; it never starts a thread.
#pragma once

#include <cstdint>
#include <memory>

#include "daw_core/meter_values.h"
#include "editor/editor_size.h"
#include "enhancer/enhancer_stream.h"

namespace luminaural::editor {

#if defined(_WIN32)
inline constexpr bool kOwnTimer = true;
#else
inline constexpr bool kOwnTimer = false;
#endif

// The scale of the monitor the window `parent` is on (Windows' per-monitor
// DPI, over 96), for formats whose host gives none; 1 where the system has
// no such thing, or the host process is not DPI-aware (Windows then
// stretches the window itself).
double monitorScale(uintptr_t parent);

// What the editor shows of the effect at work, read on each idle.
struct MeterReading {
  float peak[2] = {0, 0};  // of what was added since the last reading, full scale 1.0
  float gain[2] = {0, 0};  // the weight of the shifted part
};

// The host's side of the editor, which each format's glue implements.
class EditorHost {
 public:
  // An edit of parameter `id` (parameters.h), as a host gesture: begin,
  // any number of values, end. Values are plain and already quantised.
  virtual void beginEdit(uint32_t id) = 0;
  virtual void performEdit(uint32_t id, double plain) = 0;
  virtual void endEdit(uint32_t id) = 0;
  // The controls as the plug-in has them now (automation, the host's
  // generic editor and loaded presets show through this).
  virtual StreamControls controls() = 0;
  // The meters since the last call.
  virtual MeterReading meters() = 0;

 protected:
  ~EditorHost() = default;
};

// The reading of an in-process plug-in's meters.
inline MeterReading readMeters(daw::MeterValues& values) {
  MeterReading r;
  for (int c = 0; c < 2; ++c) {
    r.peak[c] = values.takePeak(c);
    r.gain[c] = values.gain(c);
  }
  return r;
}

class Editor {
 public:
  // An editor inside the host's window `parent` (an X11 Window or an HWND)
  // at `scale` (1 for none), or null when no window can be made there.
  // `resizable` where the format lets the host resize it: on X11 the
  // window then tells hosts that read its size hints the smallest size
  // only, not its size as the only one.
  static std::unique_ptr<Editor> open(EditorHost& host, uintptr_t parent, double scale, bool resizable = false);
  virtual ~Editor() = default;

  // Events, the controls, the meters and a redraw where anything changed
  // (nothing where the editor has its own timer, kOwnTimer).
  virtual void idle() = 0;
  // A new scale (the window's size follows, the same size for the eye);
  // false for one out of 0.5..4.
  virtual bool setScale(double scale) = 0;
  virtual double scale() const = 0;
  // A new size in window pixels, fitted (fitSize) at the scale; the window
  // takes it and the drawing fills it.
  virtual void setSize(uint32_t width, uint32_t height) = 0;
  // The window's size in pixels (the minimum at the scale until a size is
  // set).
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  virtual uintptr_t nativeWindow() const = 0;
};

}  // namespace luminaural::editor
