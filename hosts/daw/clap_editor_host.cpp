// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The CLAP editor as a host and a user meet it, on an X display (Xvfb in
// the tests): embedded in the host's window, photographed, driven by
// synthesized input (a drag, a fine drag with Shift, the wheel, a
// double-click, keys and Tab, clicks on the switches), with the gestures
// and values the host receives checked; the meters with music and after
// it; then opened and closed 200 times, two instances at once, a plug-in
// destroyed with its editor open, and a host that never runs the timer.
//
//   clap_editor_host PLUGIN.clap OUTPUT_DIR
//
// Writes OUTPUT_DIR/clap-editor.ppm (the editor with music playing).
#include <X11/keysym.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hosts/daw/clap_adapter.h"
#include "hosts/daw/editor_checks.h"
#include "hosts/daw/x11_session.h"

namespace luminaural::dawhost {
namespace {

// A host with what an editor needs: params (request_flush), timer-support.
class Host {
 public:
  Host() {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "luminaural editor test";
    host_.vendor = "Luminaural";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = extension;
    host_.request_restart = [](const clap_host_t*) {};
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t*) {};
  }
  const clap_host_t* clap() const { return &host_; }

  bool flushRequested = false;
  bool timerOn = false;
  clap_id timerId = CLAP_INVALID_ID;
  uint32_t timerPeriod = 0;
  int timersRegistered = 0;

 private:
  static Host* self(const clap_host_t* h) { return static_cast<Host*>(h->host_data); }
  static const void* CLAP_ABI extension(const clap_host_t*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimer;
    return nullptr;
  }
  static bool CLAP_ABI registerTimer(const clap_host_t* h, uint32_t period, clap_id* id) {
    Host* s = self(h);
    if (s->timerOn) return false;  // one is all the editor needs
    s->timerOn = true;
    s->timerPeriod = period;
    s->timerId = static_cast<clap_id>(++s->timersRegistered);
    *id = s->timerId;
    return true;
  }
  static bool CLAP_ABI unregisterTimer(const clap_host_t* h, clap_id id) {
    Host* s = self(h);
    if (!s->timerOn || id != s->timerId) return false;
    s->timerOn = false;
    return true;
  }
  static void CLAP_ABI rescan(const clap_host_t*, clap_param_rescan_flags) {}
  static void CLAP_ABI clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
  static void CLAP_ABI requestFlush(const clap_host_t* h) { self(h)->flushRequested = true; }
  static const clap_host_params_t kParams;
  static const clap_host_timer_support_t kTimer;
  clap_host_t host_ = {};
};
const clap_host_params_t Host::kParams = {rescan, clear, requestFlush};
const clap_host_timer_support_t Host::kTimer = {registerTimer, unregisterTimer};

// One plug-in instance with its editor, as a host drives it.
class Session final : public EditorSession {
 public:
  Session(const clap_plugin_factory_t* factory, X11Session& x) : x_(x) {
    plugin_ = factory->create_plugin(factory, host_.clap(), kClapPluginId);
    if (!check(plugin_ && plugin_->init(plugin_), "the plug-in initialises")) return;
    gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
    timer_ = static_cast<const clap_plugin_timer_support_t*>(plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    check(gui_ && timer_ && params_, "clap.gui, clap.timer-support and clap.params are offered");
    check(plugin_->activate(plugin_, 44100, 1, 4096) && plugin_->start_processing(plugin_), "the plug-in activates");
  }
  ~Session() {
    if (plugin_) plugin_->destroy(plugin_);
    if (parent_) x_.destroy(parent_);
  }
  bool ready() const { return plugin_ && gui_ && timer_ && params_; }

  bool open(double scale = 1) {
    if (!gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false) ||
        gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, true) ||
        !gui_->create(plugin_, CLAP_WINDOW_API_X11, false))
      return false;
    if (!gui_->set_scale(plugin_, scale) || !gui_->get_size(plugin_, &width_, &height_)) return false;
    scale_ = scale;
    if (!parent_) parent_ = x_.makeParent(width_, height_);
    clap_window_t w = {};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = parent_;
    return gui_->set_parent(plugin_, &w) && gui_->show(plugin_);
  }
  void close() { gui_->destroy(plugin_); }
  // As a host resizes an editor: the size adjusted, set, its own window
  // made that size; the size the plug-in then tells.
  editor::PixelSize resize(uint32_t width, uint32_t height) {
    uint32_t w = width, h = height;
    if (!gui_->adjust_size(plugin_, &w, &h) || !gui_->set_size(plugin_, w, h)) return {};
    x_.resize(parent_, w, h);
    return size();
  }
  editor::PixelSize size() {
    editor::PixelSize got;
    return gui_->get_size(plugin_, &got.width, &got.height) ? got : editor::PixelSize{};
  }
  const clap_plugin_gui_t* gui() const { return gui_; }
  const clap_plugin_t* plugin() const { return plugin_; }
  // The host deactivates (main thread, not processing) and activates again.
  void deactivate() {
    plugin_->stop_processing(plugin_);
    plugin_->deactivate(plugin_);
  }
  bool activate() { return plugin_->activate(plugin_, 44100, 1, 4096) && plugin_->start_processing(plugin_); }
  // While another thread processes: the host does not flush.
  void setProcessingElsewhere(bool on) { processing_ = on; }
  void destroyPlugin() {
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
  }

  // The host's timer firing, and what it sends the plug-in then.
  void idle(int times = 1) override {
    for (int i = 0; i < times; ++i) {
      if (host_.timerOn) timer_->on_timer(plugin_, host_.timerId);
      x_.sync();
      if (host_.flushRequested && !processing_) flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // params.flush, outside processing.
  void flush() {
    host_.flushRequested = false;
    params_->flush(plugin_, &kNoEvents, outEvents());
  }
  // A block of interleaved 16-bit frames through process(), with the host's
  // parameter events at its start.
  std::vector<float> process(const signals::Samples& frames) override { return process(frames, {}); }
  void hostSets(uint32_t id, double plain) override { process(signals::constantFrames(64, 0, 0), {{id, plain}}); }
  std::vector<float> process(const signals::Samples& frames, const std::vector<std::pair<uint32_t, double>>& set) {
    const uint32_t n = static_cast<uint32_t>(frames.size() / 2);
    std::vector<float> in[2] = {std::vector<float>(n), std::vector<float>(n)};
    std::vector<float> out[2] = {std::vector<float>(n), std::vector<float>(n)};
    for (uint32_t i = 0; i < n; ++i) {
      in[0][i] = static_cast<float>(frames[2 * i]) / 32768.0f;
      in[1][i] = static_cast<float>(frames[2 * i + 1]) / 32768.0f;
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    clap_audio_buffer_t ib = {}, ob = {};
    ib.data32 = ins;
    ib.channel_count = 2;
    ob.data32 = outs;
    ob.channel_count = 2;
    inEvents_.clear();
    for (const auto& [id, value] : set) {
      clap_event_param_value_t e = {};
      e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      e.param_id = id;
      e.note_id = e.port_index = e.channel = e.key = -1;
      e.value = value;
      inEvents_.push_back(e);
    }
    const clap_input_events_t events = {this, inSize, inGet};
    clap_process_t p = {};
    p.steady_time = -1;
    p.frames_count = n;
    p.audio_inputs = &ib;
    p.audio_outputs = &ob;
    p.audio_inputs_count = p.audio_outputs_count = 1;
    p.in_events = &events;
    p.out_events = outEvents();
    const bool elsewhere = processing_;
    processing_ = true;
    sent_.reserve(sent_.size() + 1024);  // so that recording what is sent allocates nothing in there
    guard::enter();
    plugin_->process(plugin_, &p);
    guard::leave();
    processing_ = elsewhere;
    std::vector<float> both;
    both.insert(both.end(), out[0].begin(), out[0].end());
    both.insert(both.end(), out[1].begin(), out[1].end());
    return both;
  }
  double value(uint32_t id) override {
    double v = -1;
    params_->get_value(plugin_, id, &v);
    return v;
  }
  // What the plug-in sent since the last call.
  std::vector<Sent> takeSent() override {
    std::vector<Sent> s;
    s.swap(sent_);
    return s;
  }

  Window parent() const { return parent_; }
  Window editor() override { return x_.childOf(parent_); }
  double scale() const override { return scale_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  Host& host() { return host_; }
  bool timerRunning() const { return host_.timerOn; }

 private:
  static uint32_t CLAP_ABI inSize(const clap_input_events_t* l) {
    return static_cast<uint32_t>(static_cast<Session*>(l->ctx)->inEvents_.size());
  }
  static const clap_event_header_t* CLAP_ABI inGet(const clap_input_events_t* l, uint32_t i) {
    auto& e = static_cast<Session*>(l->ctx)->inEvents_;
    return i < e.size() ? &e[i].header : nullptr;
  }
  static bool CLAP_ABI push(const clap_output_events_t* l, const clap_event_header_t* h) {
    auto* s = static_cast<Session*>(l->ctx);
    if (h->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    if (h->type == CLAP_EVENT_PARAM_VALUE) {
      const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
      s->sent_.push_back({'v', v->param_id, v->value});
    } else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) {
      const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
      s->sent_.push_back({h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 'b' : 'e', g->param_id, 0});
    }
    return true;
  }
  const clap_output_events_t* outEvents() {
    out_ = {this, push};
    return &out_;
  }
  static constexpr clap_input_events_t kNoEvents = {
      nullptr, [](const clap_input_events_t*) -> uint32_t { return 0; },
      [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; }};

  X11Session& x_;
  Host host_;
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_gui_t* gui_ = nullptr;
  const clap_plugin_timer_support_t* timer_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  Window parent_ = 0;
  uint32_t width_ = 0, height_ = 0;
  double scale_ = 1;
  // Set by whichever thread runs process(), read by the main thread's idle.
  std::atomic<bool> processing_{false};
  clap_output_events_t out_ = {};
  std::vector<clap_event_param_value_t> inEvents_;
  std::vector<Sent> sent_;
};

// While the host processes, the editor's edits come through process().
void checkProcessCarries(Session& s, X11Session& x) {
  s.takeSent();
  x.tap(XK_Down);
  s.idle(1);
  s.host().flushRequested = false;
  s.process(signals::constantFrames(64, 0, 0));
  const std::vector<Sent> sent = s.takeSent();
  check(sent == std::vector<Sent>{{'b', 0, 0}, {'v', 0, 27}, {'e', 0, 0}}, "edits reach process(): " + show(sent));
}

// The editor opened, used and closed while the audio thread processes all
// the time, as in a playing session: every gesture arrives whole, through
// process() alone. Then the host deactivates with the editor open.
void checkWhileProcessing(const clap_plugin_factory_t* factory, X11Session& x) {
  Session s(factory, x);
  s.setProcessingElsewhere(true);
  std::atomic<bool> stop{false};
  const signals::Samples music = signals::musicalSignal(512);
  std::thread audio([&] {
    while (!stop) s.process(music);
  });
  bool all = true;
  constexpr int kTimes = 20;
  for (int i = 0; i < kTimes; ++i) {
    all = s.open() && all;
    s.idle(2);
    x.click(s.editor(), kListenX, kListenY);
    s.idle(3);
    s.close();
  }
  stop = true;
  audio.join();
  s.setProcessingElsewhere(false);
  s.process(signals::constantFrames(64, 0, 0));  // what is still queued
  const std::vector<Sent> sent = s.takeSent();
  int begins = 0, ends = 0, values = 0;
  for (const Sent& e : sent) {
    begins += e.kind == 'b' && e.id == 1;
    ends += e.kind == 'e' && e.id == 1;
    values += e.kind == 'v' && e.id == 1;
  }
  check(all && begins == kTimes && ends == kTimes && values == kTimes && s.value(1) == 0,
        "20 opens and clicks while processing: every gesture arrives whole (" + std::to_string(begins) + " begun, " +
            std::to_string(values) + " values, " + std::to_string(ends) + " ended)");
  check(s.open(), "the editor opens");
  s.idle(2);
  s.deactivate();
  s.idle(2);
  s.close();
  check(s.activate(), "the plug-in activates again after deactivating with its editor open");
}

// What the plug-in tells a host of the sizes it takes, and the editor at a
// new size under the hand; the scale and the size together; the size kept
// from one editor to the next; resizes one after another.
void checkResizing(const clap_plugin_factory_t* factory, X11Session& x, const std::string& outDir) {
  Session s(factory, x);
  if (!check(s.open(), "the editor opens")) return;
  s.idle(2);
  const clap_plugin_gui_t* gui = s.gui();
  const clap_plugin_t* p = s.plugin();
  clap_gui_resize_hints_t hints = {};
  check(gui->can_resize(p) && gui->get_resize_hints(p, &hints) && hints.can_resize_horizontally &&
            hints.can_resize_vertically && hints.preserve_aspect_ratio &&
            hints.aspect_ratio_width * 220 == hints.aspect_ratio_height * 400,
        "the editor is resizable, its aspect 400:220 kept");
  struct Case {
    uint32_t width, height, scale, fittedWidth, fittedHeight;
  };
  for (const Case& c : {Case{1000, 1000, 1, 1000, 550}, Case{1000, 300, 1, 546, 300}, Case{100, 100, 1, 400, 220},
                        Case{5000, 5000, 1, 1600, 880}, Case{100, 100, 2, 800, 440}, Case{9000, 9000, 2, 3200, 1760}}) {
    gui->set_scale(p, c.scale);
    uint32_t w = c.width, h = c.height;
    const bool adjusted = gui->adjust_size(p, &w, &h);
    check(adjusted && w == c.fittedWidth && h == c.fittedHeight,
          "at scale " + std::to_string(c.scale) + " " + std::to_string(c.width) + " x " + std::to_string(c.height) +
              " is adjusted to " + std::to_string(c.fittedWidth) + " x " + std::to_string(c.fittedHeight) + ": " +
              std::to_string(w) + " x " + std::to_string(h));
  }
  check(gui->set_scale(p, 1) && s.size() == editor::PixelSize{400, 220}, "trying sizes changed none");
  check(!gui->set_size(p, 1000, 1000) && s.size() == editor::PixelSize{400, 220}, "a size not adjusted is refused");
  check(s.resize(1000, 550) == editor::PixelSize{1000, 550}, "1000 x 550 is taken");
  checkResized(s, x, 1000, 550, outDir + "/clap-editor-1000x550.ppm");
  // The host's scale on top of the user's size: the same size for the eye.
  check(gui->set_scale(p, 2) && s.size() == editor::PixelSize{2000, 1100}, "at scale 2 the editor is 2000 x 1100");
  s.idle(2);
  check(x.sizeOf(s.editor()) == std::pair{2000u, 1100u}, "and so is its window");
  check(gui->set_scale(p, 1) && s.size() == editor::PixelSize{1000, 550}, "back at scale 1, 1000 x 550");
  s.close();
  check(s.open() && s.size() == editor::PixelSize{1000, 550}, "the editor opens again at 1000 x 550");
  s.idle(2);
  check(x.sizeOf(s.editor()) == std::pair{1000u, 550u}, "and so does its window");
  checkRepeatedResizes(s, x, [&s](uint32_t w, uint32_t h) { return s.resize(w, h); });
  s.close();
}

int run(const std::string& path, const std::string& outDir) {
  X11Session x;
  if (!x.ok()) {
    std::printf("no X display\n");
    return 1;
  }
  ClapModule module(path);
  if (!check(module.error().empty(), "the module loads: " + module.error())) return 1;
  const clap_plugin_factory_t* factory = module.factory();
  guard::reset();
  {
    Session s(factory, x);
    if (!s.ready()) return 1;
    check(s.open(), "the editor opens in the host's window");
    check(s.width() >= 360 && s.height() >= 200, "the editor is at least 360 x 200 at scale 1");
    check(s.host().timerOn && s.host().timerPeriod > 0 && s.host().timerPeriod <= 50,
          "the editor asks for the host's timer");
    s.idle(5);
    checkUserInput(s, x);
    checkProcessCarries(s, x);
  }
  {
    Session s(factory, x), closed(factory, x);
    check(s.open(), "the editor opens again");
    s.idle(2);
    checkMeters(s, closed, x, outDir + "/clap-editor.ppm");
    // The scale: the window follows.
    check(s.open() == false, "a second create while open is refused");
    s.close();
    check(!s.host().timerOn, "closing gives the timer back");
    check(s.open(2.0) && s.width() == 800 && s.height() == 440, "at scale 2 the editor is 800 x 440");
    s.idle(3);
    const Image big = x.capture(s.editor());
    check(big.width == 800 && big.height == 440, "the window is drawn at scale 2");
    s.close();
  }
  checkResizing(factory, x, outDir);
  checkWhileProcessing(factory, x);
  checkEditorLife<Session>(
      factory, x,
      {"editor", "a click in one editor reaches only its plug-in", "the editor opens for a host without a timer"},
      // Destroyed with the editor open.
      [](Session& s) { s.destroyPlugin(); },
      // The click's value reached b's plug-in and not a's.
      [](Session& a, Session& b) { return a.takeSent().empty() && b.value(1) == 1 && a.value(1) == 0; });
  return finish("clap");
}

}  // namespace
}  // namespace luminaural::dawhost

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PLUGIN.clap OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  return luminaural::dawhost::run(argv[1], argv[2]);
}
