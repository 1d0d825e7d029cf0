// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The editor as an LV2 UI (ui:X11UI, in the plug-in's bundle): embedded in
// the window the host gives (ui:parent), at the host's ui:scaleFactor when
// it tells one, and driven by the host's idle calls (ui:idleInterface). It
// knows the plug-in only through its ports: edits are port writes through
// the host's write function, bracketed by ui:touch where the host offers
// it (LV2's gesture); the controls and the meters arrive as the host's
// port events. The host may resize it (the UI's ui:resize interface); it
// tells the host the size it takes where the host offers ui:resize as a
// feature. Everything here runs on the host's UI thread.
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "daw_core/meter_values.h"
#include "daw_core/parameters.h"
#include "editor/editor.h"

namespace {

using namespace luminaural;

constexpr char kUiUri[] = "urn:luminaural:enhancer#editor";
// The plug-in's ports (luminaural_lv2.cpp).
constexpr uint32_t kHarmonicsPort = 4, kListenPort = 5, kEnabledPort = 6;
constexpr uint32_t kAddedPort[2] = {9, 10}, kGainPort[2] = {11, 12};

uint32_t portOf(uint32_t id) {
  return id == daw::kHarmonics ? kHarmonicsPort : id == daw::kListen ? kListenPort : kEnabledPort;
}

class Ui final : public editor::EditorHost {
 public:
  Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch, const LV2UI_Resize* hostResize)
      : write_(write), controller_(controller), touch_(touch), hostResize_(hostResize) {}

  bool open(uintptr_t parent, double scale) {
    editor_ = editor::Editor::open(*this, parent, scale, true);
    if (!editor_) return false;
    tellSize();
    return true;
  }
  LV2UI_Widget widget() const { return reinterpret_cast<LV2UI_Widget>(editor_->nativeWindow()); }
  void idle() { editor_->idle(); }
  // The host's new size: the editor takes the nearest it can, and the host
  // hears of it where that is another.
  void resize(int width, int height) {
    const auto extent = [](int v) { return v > 0 ? static_cast<uint32_t>(v) : 0u; };
    editor_->setSize(extent(width), extent(height));
    if (editor_->width() != extent(width) || editor_->height() != extent(height)) tellSize();
  }

  // The host's news of a port.
  void portEvent(uint32_t port, float value) {
    if (port == kHarmonicsPort) daw::setPlainValue(controls_, daw::kHarmonics, value);
    if (port == kListenPort) daw::setPlainValue(controls_, daw::kListen, value);
    // `enabled` is Bypass turned round.
    if (port == kEnabledPort) controls_.bypass = !daw::switchFromValue(value);
    for (int c = 0; c < 2; ++c) {
      // The peaks since the editor last read them: the host may send
      // several between two idles.
      if (port == kAddedPort[c]) peak_[c] = std::max(peak_[c], daw::meterLinear(value));
      if (port == kGainPort[c]) gain_[c] = daw::meterLinear(value);
    }
  }

  void beginEdit(uint32_t id) override {
    if (touch_ && touch_->touch) touch_->touch(touch_->handle, portOf(id), true);
  }
  void performEdit(uint32_t id, double plain) override {
    const float value = id == daw::kBypass ? (plain > 0.5 ? 0.0f : 1.0f) : static_cast<float>(plain);
    portEvent(portOf(id), value);
    write_(controller_, portOf(id), sizeof value, 0, &value);
  }
  void endEdit(uint32_t id) override {
    if (touch_ && touch_->touch) touch_->touch(touch_->handle, portOf(id), false);
  }
  StreamControls controls() override { return controls_; }
  editor::MeterReading meters() override {
    editor::MeterReading r;
    for (int c = 0; c < 2; ++c) {
      r.peak[c] = peak_[c];
      r.gain[c] = gain_[c];
      peak_[c] = 0;
    }
    return r;
  }

 private:
  void tellSize() {
    if (hostResize_ && hostResize_->ui_resize) {
      hostResize_->ui_resize(hostResize_->handle, static_cast<int>(editor_->width()),
                             static_cast<int>(editor_->height()));
    }
  }

  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  const LV2UI_Touch* touch_;
  const LV2UI_Resize* hostResize_;
  StreamControls controls_;
  float peak_[2] = {0, 0};
  float gain_[2] = {0, 0};
  std::unique_ptr<editor::Editor> editor_;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
  if (!pluginUri || std::strcmp(pluginUri, "urn:luminaural:enhancer") != 0 || !write || !widget) return nullptr;
  void* parent = nullptr;
  const LV2UI_Touch* touch = nullptr;
  const LV2UI_Resize* hostResize = nullptr;
  const LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* options = nullptr;
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    if (std::strcmp((*f)->URI, LV2_UI__parent) == 0) parent = (*f)->data;
    if (std::strcmp((*f)->URI, LV2_UI__touch) == 0) touch = static_cast<const LV2UI_Touch*>((*f)->data);
    if (std::strcmp((*f)->URI, LV2_UI__resize) == 0) hostResize = static_cast<const LV2UI_Resize*>((*f)->data);
    if (std::strcmp((*f)->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>((*f)->data);
    if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0) options = static_cast<const LV2_Options_Option*>((*f)->data);
  }
  if (!parent) return nullptr;
  // The scale, where the host tells it (a float option).
  double scale = 1;
  if (map && options) {
    const LV2_URID scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID atomFloat = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Float");
    for (const LV2_Options_Option* o = options; o->key; ++o) {
      if (o->key == scaleFactor && o->type == atomFloat && o->size == sizeof(float) && o->value) {
        scale = *static_cast<const float*>(o->value);
      }
    }
  }
  auto* ui = new (std::nothrow) Ui(write, controller, touch, hostResize);
  if (!ui) return nullptr;
  if (!ui->open(reinterpret_cast<uintptr_t>(parent), scale)) {
    delete ui;
    return nullptr;
  }
  *widget = ui->widget();
  return ui;
}

void cleanup(LV2UI_Handle handle) {
  delete static_cast<Ui*>(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  if (format != 0 || size != sizeof(float) || !buffer) return;
  float value = 0;
  std::memcpy(&value, buffer, sizeof value);
  static_cast<Ui*>(handle)->portEvent(port, value);
}

int idle(LV2UI_Handle handle) {
  static_cast<Ui*>(handle)->idle();
  return 0;
}
const LV2UI_Idle_Interface kIdle = {idle};

// Called by the host with the UI's own handle.
int resize(LV2UI_Feature_Handle handle, int width, int height) {
  static_cast<Ui*>(handle)->resize(width, height);
  return 0;
}
const LV2UI_Resize kResize = {nullptr, resize};

const void* extensionData(const char* uri) {
  if (!uri) return nullptr;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
  if (std::strcmp(uri, LV2_UI__resize) == 0) return &kResize;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
