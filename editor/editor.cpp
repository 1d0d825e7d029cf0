// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The editor drawn with DGL: one top-level NanoVG widget in a window
// embedded in the host's. Drawing is in logical pixels (kLogicalWidth by
// kLogicalHeight), scaled to fill the window whatever size it has, centred
// where a host gives it another aspect; events come in window pixels and
// are mapped back the same way.
#include "editor/editor.h"

#include <Application.hpp>
#include <NanoVG.hpp>
#include <Window.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "daw_core/parameters.h"
#include "editor/meter_ballistics.h"
#include "luminaural_version.h"

namespace luminaural::editor {
namespace {

using namespace LuminauralDGL;
using daw::kBypass;
using daw::kHarmonics;
using daw::kListen;
using daw::kParameters;

// Where things are, in logical pixels.
constexpr float kKnobX = 92, kKnobY = 118, kKnobRadius = 46;
constexpr float kSwitchX = 176, kSwitchWidth = 86, kSwitchHeight = 34;
constexpr float kListenY = 66, kBypassY = 124;
constexpr float kMeterTop = 58, kMeterBottom = 178, kMeterWidth = 18;
constexpr float kMeterX[2] = {284, 308};
constexpr float kGainX[2] = {350, 368};
constexpr float kGainWidth = 12;
constexpr double kMeterFloorDb = -60;
constexpr double kGainFloorDb = -40, kGainTopDb = 6;
// The knob's sweep: from 7:30 to 4:30 o'clock.
constexpr float kSweepStart = 0.75f * static_cast<float>(M_PI), kSweep = 1.5f * static_cast<float>(M_PI);

// Dragging: the whole range over 200 logical pixels, a tenth of that with
// Shift.
constexpr double kLevelsPerPixel = 0.5, kFineFactor = 0.1;
constexpr uint32_t kDoubleClickMs = 400;

enum Control { kKnob = 0, kListenSwitch = 1, kBypassSwitch = 2, kControlCount = 3 };
constexpr uint32_t kParameterOf[kControlCount] = {kHarmonics, kListen, kBypass};

double levelMinimum() {
  return kParameters[kHarmonics].minimum;
}
double levelMaximum() {
  return kParameters[kHarmonics].maximum;
}
double levelDefault() {
  return kParameters[kHarmonics].defaultValue;
}

class EditorWidget : public NanoTopLevelWidget {
 public:
  EditorWidget(Window& window, EditorHost& host) : NanoTopLevelWidget(window), host_(host), shown_(host.controls()) {
    loadSharedResources();
    lastIdle_ = std::chrono::steady_clock::now();
  }

  // Host timer.
  void tick() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - lastIdle_).count();
    lastIdle_ = now;
    const MeterReading r = host_.meters();
    bool changed = false;
    for (int c = 0; c < 2; ++c) {
      const double was = meters_[c].level(), held = meters_[c].hold();
      meters_[c].advance(r.peak[c], seconds);
      changed = changed || meters_[c].level() != was || meters_[c].hold() != held || gain_[c] != r.gain[c];
      gain_[c] = r.gain[c];
    }
    // What the host or a preset changed shows at once; a control under the
    // hand keeps the value the hand gives it.
    const StreamControls now_ = host_.controls();
    StreamControls next = shown_;
    if (dragging_ != kKnob) next.harmonicLevel = now_.harmonicLevel;
    next.listen = now_.listen;
    next.bypass = now_.bypass;
    if (!(next == shown_)) {
      shown_ = next;
      changed = true;
    }
    if (changed) repaint();
  }

 protected:
  void onNanoDisplay() override {
    // What a host's other aspect leaves either side, in the background's
    // colour.
    beginPath();
    rect(0, 0, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    fillColor(kBackground);
    fill();
    const Placement p = placement();
    translate(static_cast<float>(p.x), static_cast<float>(p.y));
    scale(static_cast<float>(p.factor), static_cast<float>(p.factor));
    drawBackground();
    drawKnob();
    drawSwitch(kListenSwitch, kListenY, "Listen", shown_.listen, Color(64, 170, 255));
    drawSwitch(kBypassSwitch, kBypassY, "Bypass", shown_.bypass, Color(255, 170, 40));
    drawMeters();
  }

  // The window's size changed (ours or the host's doing): drawn anew at it.
  void onResize(const ResizeEvent& ev) override {
    NanoTopLevelWidget::onResize(ev);
    repaint();
  }

  bool onMouse(const MouseEvent& ev) override {
    const double x = logicalX(ev.pos.getX()), y = logicalY(ev.pos.getY());
    if (ev.button != 1) return false;
    if (!ev.press) {
      if (dragging_ == kKnob && dragBegun_) host_.endEdit(kHarmonics);
      dragging_ = -1;
      return true;
    }
    const int hit = controlAt(x, y);
    if (hit < 0) return false;
    getWindow().focus();
    focus_ = hit;
    if (hit == kKnob) {
      const bool doubleClick = lastPressControl_ == kKnob && ev.time - lastPressTime_ <= kDoubleClickMs;
      lastPressControl_ = kKnob;
      lastPressTime_ = ev.time;
      if (doubleClick) {
        lastPressControl_ = -1;
        edit(kHarmonics, levelDefault());
      } else {
        // The gesture begins with the first step the drag makes: a click
        // that moves nothing is no edit.
        dragBegun_ = false;
        dragging_ = kKnob;
        dragY_ = y;
        dragValue_ = shown_.harmonicLevel;
      }
    } else {
      lastPressControl_ = hit;
      toggle(hit);
    }
    repaint();
    return true;
  }

  bool onMotion(const MotionEvent& ev) override {
    if (dragging_ != kKnob) return false;
    const double y = logicalY(ev.pos.getY());
    const double perPixel = kLevelsPerPixel * ((ev.mod & kModifierShift) ? kFineFactor : 1.0);
    dragValue_ = std::clamp(dragValue_ + (dragY_ - y) * perPixel, levelMinimum(), levelMaximum());
    dragY_ = y;
    // A press that moved the knob was a drag, not the first click of a
    // double-click.
    if (setLevel(dragValue_)) lastPressControl_ = -1;
    return true;
  }

  bool onScroll(const ScrollEvent& ev) override {
    const double x = logicalX(ev.pos.getX()), y = logicalY(ev.pos.getY());
    if (controlAt(x, y) != kKnob || dragging_ == kKnob || ev.delta.getY() == 0) return false;
    edit(kHarmonics, shown_.harmonicLevel + (ev.delta.getY() > 0 ? 1 : -1));
    return true;
  }

  bool onKeyboard(const KeyboardEvent& ev) override {
    if (!ev.press) return false;
    if (ev.key == '\t') {
      focus_ = (focus_ + ((ev.mod & kModifierShift) ? kControlCount - 1 : 1)) % kControlCount;
      repaint();
      return true;
    }
    if (focus_ != kKnob) {
      if (ev.key == ' ' || ev.key == '\r' || ev.key == '\n') {
        toggle(focus_);
        return true;
      }
      return false;
    }
    if (dragging_ == kKnob) return true;
    const double level = shown_.harmonicLevel;
    switch (ev.key) {
      case kKeyUp:
      case kKeyRight:
        edit(kHarmonics, level + 1);
        return true;
      case kKeyDown:
      case kKeyLeft:
        edit(kHarmonics, level - 1);
        return true;
      case kKeyPageUp:
        edit(kHarmonics, level + 10);
        return true;
      case kKeyPageDown:
        edit(kHarmonics, level - 10);
        return true;
      case kKeyHome:
        edit(kHarmonics, levelMinimum());
        return true;
      case kKeyEnd:
        edit(kHarmonics, levelMaximum());
        return true;
      default:
        return false;
    }
  }

 private:
  // Where the logical layout lies in the window: window pixels per logical
  // pixel (at least the smallest the window can be, so never zero), and
  // its top left corner.
  struct Placement {
    double factor, x, y;
  };
  Placement placement() const {
    const double w = getWidth(), h = getHeight();
    const double factor = std::max(std::min(w / kLogicalWidth, h / kLogicalHeight), 0.1);
    return {factor, (w - factor * kLogicalWidth) / 2, (h - factor * kLogicalHeight) / 2};
  }
  double logicalX(double x) const {
    const Placement p = placement();
    return (x - p.x) / p.factor;
  }
  double logicalY(double y) const {
    const Placement p = placement();
    return (y - p.y) / p.factor;
  }

  static int controlAt(double x, double y) {
    if (std::hypot(x - kKnobX, y - kKnobY) <= kKnobRadius + 8) return kKnob;
    if (x >= kSwitchX && x <= kSwitchX + kSwitchWidth) {
      if (y >= kListenY && y <= kListenY + kSwitchHeight) return kListenSwitch;
      if (y >= kBypassY && y <= kBypassY + kSwitchHeight) return kBypassSwitch;
    }
    return -1;
  }

  // A whole gesture of one value.
  void edit(uint32_t id, double plain) {
    const double v = daw::quantisedValue(id, plain);
    if (id == kHarmonics && v == shown_.harmonicLevel) return;
    host_.beginEdit(id);
    host_.performEdit(id, v);
    host_.endEdit(id);
    daw::setPlainValue(shown_, id, v);
    repaint();
  }
  void toggle(int control) {
    const uint32_t id = kParameterOf[control];
    edit(id, daw::plainValue(shown_, id) > 0 ? 0.0 : 1.0);
  }
  // Within a drag's gesture; whether the level changed.
  bool setLevel(double plain) {
    const double v = daw::quantisedValue(kHarmonics, plain);
    if (v == shown_.harmonicLevel) return false;
    if (!dragBegun_) host_.beginEdit(kHarmonics);
    dragBegun_ = true;
    host_.performEdit(kHarmonics, v);
    daw::setPlainValue(shown_, kHarmonics, v);
    repaint();
    return true;
  }

  void drawBackground() {
    beginPath();
    rect(0, 0, kLogicalWidth, kLogicalHeight);
    fillColor(kBackground);
    fill();
    beginPath();
    rect(0, 0, kLogicalWidth, 34);
    fillColor(Color(40, 43, 52));
    fill();
    fontSize(19);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    fillColor(Color(235, 235, 240));
    text(14, 17, "Luminaural", nullptr);
    fontSize(13);
    textAlign(ALIGN_RIGHT | ALIGN_MIDDLE);
    fillColor(Color(150, 155, 170));
    text(kLogicalWidth - 14, 17, "version " LUMINAURAL_VERSION, nullptr);
  }

  void drawFocus(float x, float y, float w, float h, float r) {
    beginPath();
    roundedRect(x - 3, y - 3, w + 6, h + 6, r + 3);
    strokeColor(Color(120, 200, 255, 200));
    strokeWidth(1.5f);
    stroke();
  }

  float angleOf(double level) const {
    return kSweepStart + kSweep * static_cast<float>((level - levelMinimum()) / (levelMaximum() - levelMinimum()));
  }

  void drawKnob() {
    const double level = shown_.harmonicLevel;
    // The track, the part set, and the default's mark.
    beginPath();
    arc(kKnobX, kKnobY, kKnobRadius, kSweepStart, kSweepStart + kSweep, CW);
    strokeColor(Color(60, 64, 76));
    strokeWidth(7);
    lineCap(ROUND);
    stroke();
    if (level > levelMinimum()) {
      beginPath();
      arc(kKnobX, kKnobY, kKnobRadius, kSweepStart, angleOf(level), CW);
      strokeColor(Color(120, 220, 120));
      strokeWidth(7);
      stroke();
    }
    const float d = angleOf(levelDefault());
    beginPath();
    moveTo(kKnobX + (kKnobRadius + 6) * std::cos(d), kKnobY + (kKnobRadius + 6) * std::sin(d));
    lineTo(kKnobX + (kKnobRadius + 13) * std::cos(d), kKnobY + (kKnobRadius + 13) * std::sin(d));
    strokeColor(Color(235, 235, 240));
    strokeWidth(2);
    lineCap(BUTT);
    stroke();
    // The knob and its pointer.
    beginPath();
    circle(kKnobX, kKnobY, kKnobRadius - 10);
    fillColor(Color(52, 56, 68));
    fill();
    const float a = angleOf(level);
    beginPath();
    moveTo(kKnobX + 12 * std::cos(a), kKnobY + 12 * std::sin(a));
    lineTo(kKnobX + (kKnobRadius - 14) * std::cos(a), kKnobY + (kKnobRadius - 14) * std::sin(a));
    strokeColor(Color(235, 235, 240));
    strokeWidth(3);
    lineCap(ROUND);
    stroke();
    if (focus_ == kKnob)
      drawFocus(kKnobX - kKnobRadius - 14, kKnobY - kKnobRadius - 14, 2 * kKnobRadius + 28, 2 * kKnobRadius + 28,
                kKnobRadius + 14);
    char value[16];
    std::snprintf(value, sizeof value, "%d", shown_.harmonicLevel);
    fontSize(22);
    textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
    fillColor(Color(235, 235, 240));
    text(kKnobX, kKnobY, value, nullptr);
    fontSize(13);
    fillColor(Color(170, 175, 190));
    text(kKnobX, kKnobY + kKnobRadius + 24, kParameters[kHarmonics].name, nullptr);
    fontSize(10);
    fillColor(Color(120, 125, 140));
    std::snprintf(value, sizeof value, "default %d", static_cast<int>(levelDefault()));
    text(kKnobX, kKnobY + kKnobRadius + 38, value, nullptr);
  }

  void drawSwitch(int control, float y, const char* label, bool on, const Color& lit) {
    beginPath();
    roundedRect(kSwitchX, y, kSwitchWidth, kSwitchHeight, 6);
    fillColor(on ? Color(lit, Color(40, 43, 52), 0.35f) : Color(44, 47, 58));
    fill();
    strokeColor(on ? lit : Color(80, 85, 100));
    strokeWidth(1.5f);
    stroke();
    // The lamp: lit when on.
    beginPath();
    circle(kSwitchX + 16, y + kSwitchHeight / 2, 5);
    fillColor(on ? lit : Color(70, 74, 86));
    fill();
    fontSize(14);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    fillColor(on ? Color(245, 245, 250) : Color(170, 175, 190));
    text(kSwitchX + 30, y + kSwitchHeight / 2, label, nullptr);
    if (focus_ == control) drawFocus(kSwitchX, y, kSwitchWidth, kSwitchHeight, 6);
  }

  static float heightOf(double db, double floorDb, double topDb) {
    if (!(db > floorDb)) return 0;
    return static_cast<float>((std::min(db, topDb) - floorDb) / (topDb - floorDb)) * (kMeterBottom - kMeterTop);
  }

  void drawMeters() {
    fontSize(10);
    textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
    fillColor(Color(170, 175, 190));
    text((kMeterX[0] + kMeterX[1] + kMeterWidth) / 2, 46, "Added dBFS", nullptr);
    text((kGainX[0] + kGainX[1] + kGainWidth) / 2, 46, "Gain", nullptr);
    // The scale: every 12 dB.
    for (double db = 0; db >= kMeterFloorDb; db -= 12) {
      const float y = kMeterBottom - heightOf(db, kMeterFloorDb - 1e-9, 0);
      beginPath();
      moveTo(kMeterX[0] - 4, y);
      lineTo(kMeterX[1] + kMeterWidth + 4, y);
      strokeColor(Color(60, 64, 76));
      strokeWidth(1);
      stroke();
    }
    const char* names[2] = {"L", "R"};
    for (int c = 0; c < 2; ++c) {
      beginPath();
      rect(kMeterX[c], kMeterTop, kMeterWidth, kMeterBottom - kMeterTop);
      fillColor(Color(16, 17, 21));
      fill();
      const double db = MeterBallistics::decibels(meters_[c].level());
      const float h = heightOf(db, kMeterFloorDb, 0);
      if (h > 0) {
        beginPath();
        rect(kMeterX[c], kMeterBottom - h, kMeterWidth, h);
        fillColor(db > -6 ? Color(240, 200, 60) : Color(70, 210, 110));
        fill();
      }
      const float hold = heightOf(MeterBallistics::decibels(meters_[c].hold()), kMeterFloorDb, 0);
      if (hold > 0) {
        beginPath();
        rect(kMeterX[c], kMeterBottom - hold - 1, kMeterWidth, 2);
        fillColor(Color(235, 235, 240));
        fill();
      }
      fillColor(Color(170, 175, 190));
      text(kMeterX[c] + kMeterWidth / 2, kMeterBottom + 10, names[c], nullptr);
      char value[16];
      if (std::isinf(db)) {
        std::snprintf(value, sizeof value, "-inf");
      } else {
        std::snprintf(value, sizeof value, "%.0f", db);
      }
      text(kMeterX[c] + kMeterWidth / 2, kMeterBottom + 24, value, nullptr);
      // The gain, in dB of the shifted part's weight.
      beginPath();
      rect(kGainX[c], kMeterTop, kGainWidth, kMeterBottom - kMeterTop);
      fillColor(Color(16, 17, 21));
      fill();
      const double g = gain_[c] > 0 ? 20.0 * std::log10(gain_[c]) : -INFINITY;
      const float gh = heightOf(g, kGainFloorDb, kGainTopDb);
      if (gh > 0) {
        beginPath();
        rect(kGainX[c], kMeterBottom - gh, kGainWidth, gh);
        fillColor(Color(64, 170, 255));
        fill();
      }
      fillColor(Color(170, 175, 190));
      text(kGainX[c] + kGainWidth / 2, kMeterBottom + 10, names[c], nullptr);
    }
    const double g = std::max(gain_[0], gain_[1]);
    char value[24];
    if (g > 0) {
      std::snprintf(value, sizeof value, "%+.1f dB", 20.0 * std::log10(g));
    } else {
      std::snprintf(value, sizeof value, "off");
    }
    text((kGainX[0] + kGainX[1] + kGainWidth) / 2, kMeterBottom + 24, value, nullptr);
  }

  static inline const Color kBackground{28, 30, 36};

  EditorHost& host_;
  StreamControls shown_;
  MeterBallistics meters_[2];
  float gain_[2] = {0, 0};
  std::chrono::steady_clock::time_point lastIdle_;
  int focus_ = kKnob;
  int dragging_ = -1;
  bool dragBegun_ = false;
  double dragY_ = 0, dragValue_ = 0;
  int lastPressControl_ = -1;
  uint32_t lastPressTime_ = 0;
};

// How often the meters and the controls are read where the editor has its
// own timer, as the formats ask their hosts' timers.
constexpr uint32_t kTimerMs = 33;

class DglEditor final : public Editor, IdleCallback {
 public:
  DglEditor(EditorHost& host, uintptr_t parent, double scale, bool resizable)
      : app_(false),
        window_(app_, parent, minimumSize(scale).width, minimumSize(scale).height, scale, resizable && kHintsResizable),
        scale_(scale),
        size_(minimumSize(scale)),
        resizable_(resizable && kHintsResizable) {
    // A window DGL could not make (no OpenGL there: a display without GLX,
    // a Windows without a GL driver) has no view, and its GL context must
    // not be entered; it reads as 0 wide.
    if (window_.getWidth() == 0) return;
    {
      // The widget's NanoVG context is made in the window's GL context.
      const Window::ScopedGraphicsContext context(window_);
      widget_ = new (std::nothrow) EditorWidget(window_, host);
    }
    if (!widget_) return;
    tellWidgetSize();
    limitSize();
    // The window's timer (WM_TIMER on Windows): it goes with the window, and
    // is stopped before the widget it reaches.
    if constexpr (kOwnTimer) timerRunning_ = window_.addIdleCallback(this, kTimerMs);
    window_.show();
  }
  ~DglEditor() override {
    if (timerRunning_) window_.removeIdleCallback(this);
    if (widget_) {
      const Window::ScopedGraphicsContext context(window_);
      delete widget_;
    }
    window_.close();
  }
  bool ready() const {
    return widget_ != nullptr && window_.getNativeWindowHandle() != 0 && (timerRunning_ || !kOwnTimer);
  }

  void idle() override {
    if constexpr (!kOwnTimer) {
      widget_->tick();
      app_.idle();
    }
  }
  // The window's timer, from the host's message loop.
  void idleCallback() override { widget_->tick(); }
  bool setScale(double scale) override {
    if (!(scale >= 0.5 && scale <= 4)) return false;
    const PixelSize size = rescaled(size_, scale_, scale);
    scale_ = scale;
    // The smallest size first: the window takes none below it.
    limitSize();
    resize(size);
    return true;
  }
  double scale() const override { return scale_; }
  void setSize(uint32_t width, uint32_t height) override { resize(fitSize(width, height, scale_)); }
  uint32_t width() const override { return size_.width; }
  uint32_t height() const override { return size_.height; }
  uintptr_t nativeWindow() const override { return window_.getNativeWindowHandle(); }

 private:
  // Even at the size it had: a host may have resized the window itself.
  void resize(PixelSize size) {
    size_ = size;
    window_.setSize(size.width, size.height);
    tellWidgetSize();
  }
  // The widget's size, which it draws and reads the mouse by, set as DGL
  // sets it from the window's configure event: on Windows pugl sends none
  // for a child window's first size, nor for a size it already has.
  void tellWidgetSize() { static_cast<Widget*>(widget_)->setSize(size_.width, size_.height); }
  // The smallest size at the scale, as the resizable window's size hints
  // (hosts that resize the window themselves go no smaller). No aspect is
  // given to DGL: it would round our sizes again its own way.
  void limitSize() {
    if (resizable_) window_.setGeometryConstraints(minimumSize(scale_).width, minimumSize(scale_).height, false, false);
  }

  // On X11 a window's resizability is only its size hints, which hosts
  // embedding it may read (a fixed window's give its size as smallest and
  // largest alike); on Windows it would give the child window a sizing
  // border of its own, which a host that resizes it has no use for.
#if defined(_WIN32)
  static constexpr bool kHintsResizable = false;
#else
  static constexpr bool kHintsResizable = true;
#endif

  Application app_;
  Window window_;
  EditorWidget* widget_ = nullptr;
  double scale_;
  PixelSize size_;
  bool resizable_;
  bool timerRunning_ = false;
};

}  // namespace

#if defined(_WIN32)
double monitorScale(uintptr_t parent) {
  // GetDpiForWindow is Windows 10's (1607): looked up, so that older
  // Windows still loads the module and gets the screen's DPI instead.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = 0;
  if (dpiForWindow && parent) dpi = dpiForWindow(reinterpret_cast<HWND>(parent));
  if (dpi == 0) {
    if (HDC screen = GetDC(nullptr)) {
      dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
      ReleaseDC(nullptr, screen);
    }
  }
  const double scale = dpi > 0 ? dpi / 96.0 : 1;
  return scale >= 0.5 && scale <= 4 ? scale : 1;
}
#else
double monitorScale(uintptr_t) {
  return 1;
}
#endif

std::unique_ptr<Editor> Editor::open(EditorHost& host, uintptr_t parent, double scale, bool resizable) {
  if (!(scale >= 0.5 && scale <= 4)) scale = 1;
  std::unique_ptr<DglEditor> editor(new (std::nothrow) DglEditor(host, parent, scale, resizable));
  if (!editor || !editor->ready()) return nullptr;
  return editor;
}

}  // namespace luminaural::editor
