// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The LV2 editor as a host and a user meet it, on an X display (Xvfb in
// the tests): the bundle's plug-in and its X11 UI loaded as a host loads
// them, the UI embedded in the host's window (ui:parent) and idled
// (ui:idleInterface), its port writes and ui:touch gestures recorded and
// written to the plug-in's control ports, and the plug-in's control and
// meter ports told to the UI (port events) after every run. Then the
// shared editor checks, the meter ports themselves, 200 opens, two
// instances, a plug-in gone while its UI is open.
//
//   lv2_editor_host BUNDLE_DIR OUTPUT_DIR
//
// Writes OUTPUT_DIR/lv2-editor.ppm (the editor with music playing).
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hosts/daw/checks.h"
#include "hosts/daw/editor_checks.h"
#include "hosts/daw/module.h"
#include "hosts/daw/x11_session.h"

namespace luminaural::dawhost {
namespace {

constexpr char kPluginUri[] = "urn:luminaural:enhancer";
constexpr uint32_t kPorts = 13, kMaxFrames = 4096;
constexpr uint32_t kHarmonics = 4, kEnabled = 6, kTransport = 7, kFirstMeter = 9;

// The URIDs both sides ask for.
class Map {
 public:
  LV2_URID_Map* feature() { return &map_; }

 private:
  static LV2_URID map(LV2_URID_Map_Handle h, const char* uri) {
    auto& ids = static_cast<Map*>(h)->ids_;
    const auto it = ids.find(uri);
    if (it != ids.end()) return it->second;
    const auto id = static_cast<LV2_URID>(ids.size() + 1);
    ids.emplace(uri, id);
    return id;
  }
  std::map<std::string, LV2_URID> ids_;
  LV2_URID_Map map_{this, map};
};

struct Bundle {
  explicit Bundle(const std::string& dir)
      : path(dir + "/"), dsp(path + "luminaural.so"), ui(path + "luminaural_ui.so") {
    auto dspEntry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dsp.symbol("lv2_descriptor"));
    auto uiEntry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(ui.symbol("lv2ui_descriptor"));
    plugin = dspEntry ? dspEntry(0) : nullptr;
    editor = uiEntry ? uiEntry(0) : nullptr;
  }
  std::string path;
  Module dsp, ui;
  const LV2_Descriptor* plugin = nullptr;
  const LV2UI_Descriptor* editor = nullptr;
};

class Session final : public EditorSession {
 public:
  Session(Bundle& b, X11Session& x) : b_(b), x_(x) {
    const LV2_Feature mapFeature = {LV2_URID__map, map_.feature()};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    dsp_ = b.plugin->instantiate(b.plugin, 44100, b.path.c_str(), features);
    if (!check(dsp_ != nullptr, "the plug-in is made")) return;
    ports_[kHarmonics] = 28;
    ports_[kEnabled] = 1;
    for (uint32_t p = 0; p < kPorts; ++p) {
      if (p < 4) {
        b.plugin->connect_port(dsp_, p, audio_[p].data());
      } else if (p != kTransport) {
        b.plugin->connect_port(dsp_, p, &ports_[p]);
      }
    }
    b.plugin->activate(dsp_);
  }
  ~Session() override {
    close();
    closePlugin();
    if (parent_) x_.destroy(parent_);
  }
  bool ready() const { return dsp_ != nullptr; }

  bool open(float scale = 1) {
    if (ui_) return false;
    if (!parent_) parent_ = x_.makeParent(800, 440);
    scale_ = scale;
    const LV2_URID floatType = map_.feature()->map(map_.feature()->handle, "http://lv2plug.in/ns/ext/atom#Float");
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, map_.feature()->map(map_.feature()->handle, LV2_UI__scaleFactor), sizeof(float),
         floatType, &scale_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature parent = {LV2_UI__parent, reinterpret_cast<void*>(parent_)};
    const LV2_Feature idle = {LV2_UI__idleInterface, nullptr};
    const LV2_Feature touch = {LV2_UI__touch, &touch_};
    const LV2_Feature map = {LV2_URID__map, map_.feature()};
    const LV2_Feature opts = {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature resize = {LV2_UI__resize, &hostResize_};
    const LV2_Feature* features[] = {&parent, &idle, &touch, &map, &opts, &resize, nullptr};
    told_ = {};
    LV2UI_Widget widget = nullptr;
    ui_ = b_.editor->instantiate(b_.editor, kPluginUri, b_.path.c_str(), write, this, &widget, features);
    if (!ui_) return false;
    idle_ = static_cast<const LV2UI_Idle_Interface*>(b_.editor->extension_data(LV2_UI__idleInterface));
    uiResize_ = static_cast<const LV2UI_Resize*>(b_.editor->extension_data(LV2_UI__resize));
    // As hosts do on opening: every control port's value.
    for (uint32_t p = kHarmonics; p <= kEnabled; ++p) tell(p);
    return widget != nullptr && reinterpret_cast<uintptr_t>(widget) == x_.childOf(parent_) && idle_;
  }
  void close() {
    if (ui_) b_.editor->cleanup(ui_);
    ui_ = nullptr;
  }
  // As a host resizes a UI: the UI told the host's size, then the host's
  // window made the size the UI says it took (or the one asked, where it
  // says nothing); that size.
  editor::PixelSize resize(uint32_t width, uint32_t height) {
    told_ = {};
    if (!uiResize_ || !uiResize_->ui_resize ||
        uiResize_->ui_resize(ui_, static_cast<int>(width), static_cast<int>(height)) != 0)
      return {};
    const editor::PixelSize got = told_ == editor::PixelSize{} ? editor::PixelSize{width, height} : told_;
    x_.resize(parent_, got.width, got.height);
    return got;
  }
  // The size the UI last told the host through ui:resize, if any since the
  // last open or resize; how many times it told one.
  editor::PixelSize told() const { return told_; }
  int tellings() const { return tellings_; }
  void closePlugin() {
    if (dsp_) b_.plugin->cleanup(dsp_);
    dsp_ = nullptr;
  }

  void idle(int times = 1) override {
    for (int i = 0; i < times; ++i) {
      if (ui_ && idle_) idle_->idle(ui_);
      x_.sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::vector<Sent> takeSent() override {
    std::vector<Sent> s;
    s.swap(sent_);
    return s;
  }
  double value(uint32_t id) override { return plainOf(kHarmonics + id, ports_[kHarmonics + id]); }
  void hostSets(uint32_t id, double plain) override {
    const uint32_t port = kHarmonics + id;
    ports_[port] = static_cast<float>(port == kEnabled ? 1 - plain : plain);
    tell(port);
  }
  std::vector<float> process(const signals::Samples& frames) override {
    const auto n = static_cast<uint32_t>(frames.size() / 2);
    std::vector<float> out;
    for (uint32_t at = 0; at < n; at += kMaxFrames) {
      const uint32_t k = std::min(kMaxFrames, n - at);
      for (uint32_t i = 0; i < k; ++i) {
        audio_[0][i] = static_cast<float>(frames[2 * (at + i)]) / 32768.0f;
        audio_[1][i] = static_cast<float>(frames[2 * (at + i) + 1]) / 32768.0f;
      }
      guard::enter();
      b_.plugin->run(dsp_, k);
      guard::leave();
      out.insert(out.end(), audio_[2].begin(), audio_[2].begin() + k);
      outRight_.insert(outRight_.end(), audio_[3].begin(), audio_[3].begin() + k);
      for (uint32_t p = kFirstMeter; p < kPorts; ++p) tell(p);
    }
    out.insert(out.end(), outRight_.begin(), outRight_.end());
    outRight_.clear();
    return out;
  }
  Window editor() override { return x_.childOf(parent_); }
  double scale() const override { return scale_; }
  Window parent() const { return parent_; }
  float port(uint32_t p) const { return ports_[p]; }

 private:
  // A control port's value as a plain parameter value: `enabled` is
  // Bypass turned round.
  static double plainOf(uint32_t port, float value) {
    return port == kEnabled ? (value > 0.5f ? 0.0 : 1.0) : static_cast<double>(value);
  }
  // The host tells the UI a port's value.
  void tell(uint32_t port) {
    if (ui_) b_.editor->port_event(ui_, port, sizeof(float), 0, &ports_[port]);
  }
  static void write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    auto* s = static_cast<Session*>(c);
    if (format != 0 || size != sizeof(float) || port < kHarmonics || port > kEnabled) {
      check(false, "the UI writes only its control ports, as floats");
      return;
    }
    std::memcpy(&s->ports_[port], buffer, sizeof(float));
    s->sent_.push_back({'v', port - kHarmonics, plainOf(port, s->ports_[port])});
  }
  static int toldSize(LV2UI_Feature_Handle h, int width, int height) {
    auto* s = static_cast<Session*>(h);
    s->told_ = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    ++s->tellings_;
    return 0;
  }
  static void touched(LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
    static_cast<Session*>(h)->sent_.push_back({grabbed ? 'b' : 'e', port - kHarmonics, 0});
  }

  Bundle& b_;
  X11Session& x_;
  Map map_;
  LV2_Handle dsp_ = nullptr;
  LV2UI_Handle ui_ = nullptr;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  LV2UI_Touch touch_{this, touched};
  LV2UI_Resize hostResize_{this, toldSize};
  const LV2UI_Resize* uiResize_ = nullptr;
  editor::PixelSize told_;
  int tellings_ = 0;
  std::vector<float> audio_[4] = {std::vector<float>(kMaxFrames), std::vector<float>(kMaxFrames),
                                  std::vector<float>(kMaxFrames), std::vector<float>(kMaxFrames)};
  std::vector<float> outRight_;
  float ports_[kPorts] = {};
  float scale_ = 1;
  Window parent_ = 0;
  std::vector<Sent> sent_;
};

// The host resizing the UI through its ui:resize interface: the UI takes
// the nearest size it can and tells the host where that is not the size
// asked; the editor at a new size under the hand; resizes one after another.
void checkResizing(Bundle& b, X11Session& x, const std::string& outDir) {
  Session s(b, x);
  if (!check(s.open(), "the UI opens")) return;
  s.idle(2);
  const int before = s.tellings();
  check(s.resize(1000, 1000) == editor::PixelSize{1000, 550} && s.tellings() == before + 1,
        "asked for 1000 x 1000, the UI takes 1000 x 550 and tells the host");
  check(s.resize(1000, 550) == editor::PixelSize{1000, 550} && s.tellings() == before + 1,
        "asked for 1000 x 550, it takes it and has nothing to tell");
  checkResized(s, x, 1000, 550, outDir + "/lv2-editor-1000x550.ppm");
  // A host that resizes the window it embedded itself, to another aspect:
  // the layout fills it centred. Then the UI's own size again.
  x.resize(s.parent(), 1000, 700);
  x.resize(s.editor(), 1000, 700);
  checkResized(s, x, 1000, 700, outDir + "/lv2-editor-1000x700.ppm");
  check(s.resize(1000, 550) == editor::PixelSize{1000, 550} && x.sizeOf(s.editor()) == std::pair{1000u, 550u},
        "asked for its size again, the UI takes it back");
  check(s.resize(100, 100) == editor::PixelSize{400, 220}, "below the smallest it takes 400 x 220");
  checkRepeatedResizes(s, x, [&s](uint32_t w, uint32_t h) { return s.resize(w, h); });
  s.close();
}

int run(const std::string& bundle, const std::string& outDir) {
  X11Session x;
  if (!x.ok()) {
    std::printf("no X display\n");
    return 1;
  }
  Bundle b(bundle);
  if (!check(b.plugin && b.editor, "the bundle's plug-in and UI load")) return 1;
  check(std::strcmp(b.editor->URI, "urn:luminaural:enhancer#editor") == 0, "the UI's URI");
  guard::reset();
  {
    Session s(b, x);
    if (!s.ready()) return 1;
    check(s.open(), "the UI opens in the host's window, its widget the editor's window");
    check(s.told() == editor::PixelSize{400, 220}, "the UI tells the host its size, 400 x 220");
    s.idle(5);
    checkUserInput(s, x);
    s.close();
    check(s.open(2.0f) && s.told() == editor::PixelSize{800, 440}, "the UI opens at the host's scale 2, 800 x 440");
    s.idle(2);
    const Image big = x.capture(s.editor());
    check(big.width == 800 && big.height == 440, "at scale 2 the UI is 800 x 440");
    s.close();
  }
  {
    Session s(b, x), closed(b, x);
    check(s.open(), "the UI opens again");
    s.idle(2);
    checkMeters(s, closed, x, outDir + "/lv2-editor.ppm");
    // The meter ports themselves, as a host's generic controls show them.
    s.process(signals::musicalSignal(4096));
    const bool moving = s.port(kFirstMeter) > -60 && s.port(kFirstMeter) <= 0 && s.port(kFirstMeter + 2) > -120;
    s.process(signals::constantFrames(4096, 0, 0));
    s.process(signals::constantFrames(4096, 0, 0));
    check(moving && s.port(kFirstMeter) == -120 && s.port(kFirstMeter + 1) == -120,
          "the meter ports read the added part's level with music and -120 at silence");
  }
  checkResizing(b, x, outDir);
  checkEditorLife<Session>(
      b, x, {"UI", "a click in one UI reaches only its own host", "the UI opens for a host that never idles it"},
      // The plug-in goes while its UI is open.
      [](Session& s) {
        s.closePlugin();
        s.idle(2);
        s.close();
      },
      onlyItsOwnHostHeard);
  return finish("lv2");
}

}  // namespace
}  // namespace luminaural::dawhost

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BUNDLE_DIR OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  return luminaural::dawhost::run(argv[1], argv[2]);
}
