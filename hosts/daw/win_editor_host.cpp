// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// A format's editor as a Windows host and a user meet it (under Wine in the
// tests): opened in a top-level window of the host's own, with the host's
// message loop the only thing that runs it (no host timer, no idle), so the
// editor's own window timer must show what the host changes. The Harmonics
// knob is dragged and double-clicked by mouse messages, and the gestures
// and values the host received are checked; then the host's scale where
// the format has one, and the editor closed with its window gone; then 10
// opens and closes, and two editors at once.
//
//   win_editor_host clap|vst3|vst2 MODULE [MONITOR_SCALE]
//
// With MONITOR_SCALE, only the editor where the host gives no scale, which
// must take that one from its monitor (the display's DPI over 96).
#include <windows.h>

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <travesty/edit_controller.h>
#include <travesty/view.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts/daw/clap_adapter.h"
#include "hosts/daw/vst2_adapter.h"
#include "hosts/daw/vst3_adapter.h"

namespace luminaural::dawhost {
namespace {

constexpr uint32_t kHarmonics = 0;
constexpr double kHarmonicsDefault = 28;
// The knob's centre in the editor's layout, in logical pixels.
constexpr int kKnobX = 92, kKnobY = 118;

bool allPassed = true;
bool expect(bool condition, const std::string& what) {
  std::printf("%s: %s\n", condition ? "ok" : "FAILED", what.c_str());
  allPassed = allPassed && condition;
  return condition;
}

// What the plug-in sent: a gesture's begin ('b') or end ('e'), or a value
// (plain: Harmonics 0..100).
struct Sent {
  char kind;
  uint32_t id;
  double value;
};
std::string show(const std::vector<Sent>& sent) {
  std::string s;
  for (const Sent& e : sent) {
    char one[48];
    std::snprintf(one, sizeof one, e.kind == 'v' ? " %c%u=%g" : " %c%u", e.kind, e.id, e.value);
    s += one;
  }
  return s.empty() ? " nothing" : s;
}

// One plug-in instance as a format's host has it, with its editor.
class Session {
 public:
  virtual ~Session() = default;
  virtual bool ready() const = 0;
  // The size the editor asks for at the host's `scale` (0: the host gives
  // none); false when it cannot be had.
  virtual bool size(double scale, uint32_t& width, uint32_t& height) = 0;
  virtual bool attach(HWND parent) = 0;
  virtual void close() = 0;
  // What the host does on each turn of its loop for the plug-in (CLAP: a
  // flush where one was asked for).
  virtual void turn() {}
  virtual double value(uint32_t id) = 0;
  // The host changes a parameter itself (automation, its generic editor).
  virtual void hostSets(uint32_t id, double plain) = 0;
  std::vector<Sent> takeSent() {
    std::vector<Sent> s;
    s.swap(sent_);
    return s;
  }

 protected:
  std::vector<Sent> sent_;
};

// ---- CLAP: a host with params (request_flush) and gui (request_resize), and no timer.
class ClapSession final : public Session {
 public:
  explicit ClapSession(const clap_plugin_factory_t* factory) {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "luminaural windows editor test";
    host_.vendor = "Luminaural";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = extension;
    host_.request_restart = [](const clap_host_t*) {};
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t*) {};
    plugin_ = factory->create_plugin(factory, &host_, kClapPluginId);
    if (!expect(plugin_ && plugin_->init(plugin_), "the CLAP plug-in initialises")) return;
    gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    expect(gui_ && params_, "clap.gui and clap.params are offered");
    expect(plugin_->activate(plugin_, 44100, 1, 4096), "the plug-in activates");
  }
  ~ClapSession() override {
    if (plugin_) plugin_->destroy(plugin_);
  }
  bool ready() const override { return plugin_ && gui_ && params_; }

  bool size(double scale, uint32_t& width, uint32_t& height) override {
    if (!gui_->is_api_supported(plugin_, CLAP_WINDOW_API_WIN32, false) ||
        gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false) ||
        !gui_->create(plugin_, CLAP_WINDOW_API_WIN32, false))
      return false;
    if (scale > 0 && !gui_->set_scale(plugin_, scale)) return false;
    return gui_->get_size(plugin_, &width, &height);
  }
  bool attach(HWND parent) override {
    clap_window_t w = {};
    w.api = CLAP_WINDOW_API_WIN32;
    w.win32 = parent;
    return gui_->set_parent(plugin_, &w) && gui_->show(plugin_);
  }
  void close() override { gui_->destroy(plugin_); }
  void turn() override {
    if (!flushRequested_) return;
    flushRequested_ = false;
    params_->flush(plugin_, &kNoEvents, &out_);
  }
  double value(uint32_t id) override {
    double v = -1;
    params_->get_value(plugin_, id, &v);
    return v;
  }
  void hostSets(uint32_t id, double plain) override {
    clap_event_param_value_t e = {};
    e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = e.port_index = e.channel = e.key = -1;
    e.value = plain;
    set_ = &e;
    const clap_input_events_t in = {
        this, [](const clap_input_events_t* l) -> uint32_t { return ctx(l)->set_ ? 1 : 0; },
        [](const clap_input_events_t* l, uint32_t) -> const clap_event_header_t* { return &ctx(l)->set_->header; }};
    params_->flush(plugin_, &in, &out_);
    set_ = nullptr;
  }
  int resizesAsked() const { return resizesAsked_; }

 private:
  static ClapSession* ctx(const clap_input_events_t* l) { return static_cast<ClapSession*>(l->ctx); }
  static ClapSession* self(const clap_host_t* h) { return static_cast<ClapSession*>(h->host_data); }
  static const void* CLAP_ABI extension(const clap_host_t*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    return nullptr;
  }
  static bool CLAP_ABI push(const clap_output_events_t* l, const clap_event_header_t* h) {
    auto* s = static_cast<ClapSession*>(l->ctx);
    if (h->type == CLAP_EVENT_PARAM_VALUE) {
      const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
      s->sent_.push_back({'v', v->param_id, v->value});
    } else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) {
      const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
      s->sent_.push_back({h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 'b' : 'e', g->param_id, 0});
    }
    return true;
  }
  static constexpr clap_input_events_t kNoEvents = {
      nullptr, [](const clap_input_events_t*) -> uint32_t { return 0; },
      [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; }};
  static const clap_host_params_t kParams;
  static const clap_host_gui_t kGui;

  clap_host_t host_ = {};
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_gui_t* gui_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  clap_output_events_t out_ = {this, push};
  const clap_event_param_value_t* set_ = nullptr;
  bool flushRequested_ = false;
  int resizesAsked_ = 0;
};
const clap_host_params_t ClapSession::kParams = {[](const clap_host_t*, clap_param_rescan_flags) {},
                                                 [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                                 [](const clap_host_t* h) { self(h)->flushRequested_ = true; }};
const clap_host_gui_t ClapSession::kGui = {[](const clap_host_t*) {},
                                           [](const clap_host_t* h, uint32_t, uint32_t) {
                                             ++self(h)->resizesAsked_;
                                             return true;
                                           },
                                           [](const clap_host_t*) { return false; },
                                           [](const clap_host_t*) { return false; }, [](const clap_host_t*, bool) {}};

// ---- VST3: a component handler that records the edits and a frame without a run loop.
bool same(const v3_tuid a, const v3_tuid b) {
  return std::memcmp(a, b, sizeof(v3_tuid)) == 0;
}
template <class Owner>
struct HostFace {
  const void* table;
  Owner* owner;
};

class Vst3Session final : public Session {
 public:
  explicit Vst3Session(Vst3Module& module) {
    instance_ = module.createVst3();
    if (!expect(instance_ != nullptr, "the VST3 plug-in is made")) return;
    v3_edit_controller** c = instance_->controller();
    expect(v3_cpp_obj(c)->set_component_handler(c, reinterpret_cast<v3_component_handler**>(&handler_)) == V3_OK,
           "the controller takes a component handler");
  }
  ~Vst3Session() override {
    close();
    instance_.reset();
  }
  bool ready() const override { return instance_ != nullptr; }

  bool size(double scale, uint32_t& width, uint32_t& height) override {
    v3_edit_controller** c = instance_->controller();
    view_ = v3_cpp_obj(c)->create_view(c, "editor");
    if (!view_) return false;
    auto* v = v3_cpp_obj(view_);
    if (v->is_platform_type_supported(view_, V3_VIEW_PLATFORM_TYPE_HWND) != V3_OK ||
        v->is_platform_type_supported(view_, V3_VIEW_PLATFORM_TYPE_X11) == V3_OK)
      return false;
    if (scale > 0) {
      v3_plugin_view_content_scale** support = nullptr;
      if (v3_cpp_obj_query_interface(view_, v3_plugin_view_content_scale_iid, &support) != V3_OK || !support)
        return false;
      const bool scaled = v3_cpp_obj(support)->set_content_scale_factor(support, static_cast<float>(scale)) == V3_OK;
      v3_cpp_obj_unref(support);
      if (!scaled) return false;
    }
    v3_view_rect r = {};
    if (v->get_size(view_, &r) != V3_OK) return false;
    width = static_cast<uint32_t>(r.right - r.left);
    height = static_cast<uint32_t>(r.bottom - r.top);
    return v->set_frame(view_, reinterpret_cast<v3_plugin_frame**>(&frame_)) == V3_OK;
  }
  bool attach(HWND parent) override {
    return v3_cpp_obj(view_)->attached(view_, parent, V3_VIEW_PLATFORM_TYPE_HWND) == V3_OK;
  }
  void close() override {
    if (!view_) return;
    v3_cpp_obj(view_)->removed(view_);
    v3_cpp_obj(view_)->set_frame(view_, nullptr);
    v3_cpp_obj_unref(view_);
    view_ = nullptr;
  }
  double value(uint32_t id) override {
    // What the host sent with its blocks, applied.
    float in[16] = {}, out[2][16] = {};
    instance_->process(in, in, out[0], out[1], 16, true);
    return instance_->parameterValue(id);
  }
  void hostSets(uint32_t id, double plain) override {
    instance_->queueParameter(id, plain);
    value(id);
    // As hosts do: the controller is told too, and the editor shows it.
    v3_edit_controller** c = instance_->controller();
    v3_cpp_obj(c)->set_parameter_normalised(c, id, id == kHarmonics ? plain / 100 : plain);
  }

 private:
  static Vst3Session* owner(void* self) { return static_cast<HostFace<Vst3Session>*>(self)->owner; }
  static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) {
    if (same(iid, v3_funknown_iid) || same(iid, v3_component_handler_iid) || same(iid, v3_plugin_frame_iid)) {
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return static_cast<v3_result>(static_cast<int64_t>(V3_NO_INTERFACE));
  }
  static uint32_t V3_API keep(void*) { return 1; }
  static double plainOf(uint32_t id, double normalised) {
    return id == kHarmonics ? std::round(normalised * 100) : normalised;
  }
  static v3_result V3_API beginEdit(void* self, v3_param_id id) {
    owner(self)->sent_.push_back({'b', id, 0});
    return V3_OK;
  }
  static v3_result V3_API performEdit(void* self, v3_param_id id, double normalised) {
    Vst3Session* s = owner(self);
    s->sent_.push_back({'v', id, plainOf(id, normalised)});
    s->instance_->queueParameter(id, plainOf(id, normalised));
    return V3_OK;
  }
  static v3_result V3_API endEdit(void* self, v3_param_id id) {
    owner(self)->sent_.push_back({'e', id, 0});
    return V3_OK;
  }
  static v3_result V3_API restartComponent(void*, int32_t) { return V3_OK; }
  static v3_result V3_API resizeView(void*, v3_plugin_view**, v3_view_rect*) { return V3_OK; }

  struct HandlerTable {
    v3_funknown unknown;
    v3_component_handler handler;
  };
  static constexpr HandlerTable kHandler = {{query, keep, keep}, {beginEdit, performEdit, endEdit, restartComponent}};
  static constexpr v3_plugin_frame_cpp kFrame = {{query, keep, keep}, {resizeView}};

  std::unique_ptr<Vst3Instance> instance_;
  HostFace<Vst3Session> handler_{&kHandler, this};
  HostFace<Vst3Session> frame_{&kFrame, this};
  v3_plugin_view** view_ = nullptr;
};

// ---- VST2: a host callback that records the edits; no effEditIdle.
class Vst2Session final : public Session {
 public:
  explicit Vst2Session(const Vst2Module& module) {
    using namespace vst2;
    effect_ = module.entry()(hostCallback);
    if (!expect(effect_ && effect_->magic_number == kMagic, "the VST2 effect is made")) {
      effect_ = nullptr;
      return;
    }
    effect_->host_internal = this;
    expect((effect_->flags & kFlagHasEditor) != 0, "the effect says it has an editor");
    dispatch(kOpen);
    dispatch(kSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(kSetBlockSize, 0, 4096);
    dispatch(kMainsChanged, 0, 1);
  }
  ~Vst2Session() override {
    if (!effect_) return;
    dispatch(vst2::kMainsChanged, 0, 0);
    dispatch(vst2::kClose);
  }
  bool ready() const override { return effect_ != nullptr; }

  // VST2 hosts give no scale: the editor takes its monitor's.
  bool size(double scale, uint32_t& width, uint32_t& height) override {
    vst_rect* r = nullptr;
    if (scale > 0 || dispatch(vst2::kEditGetRect, 0, 0, &r) != 1 || !r) return false;
    width = static_cast<uint32_t>(r->right - r->left);
    height = static_cast<uint32_t>(r->bottom - r->top);
    return true;
  }
  bool attach(HWND parent) override { return dispatch(vst2::kEditOpen, 0, 0, parent) == 1; }
  void close() override { dispatch(vst2::kEditClose); }
  double value(uint32_t id) override {
    const double v = effect_->get_parameter(effect_, id);
    return id == kHarmonics ? std::round(v * 100) : v;
  }
  void hostSets(uint32_t id, double plain) override {
    effect_->set_parameter(effect_, id, static_cast<float>(id == kHarmonics ? plain / 100 : plain));
  }

 private:
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
    return effect_->control(effect_, static_cast<VST_EFFECT_OPCODE>(opcode), index, value, ptr, opt);
  }
  static intptr_t VST_FUNCTION_INTERFACE hostCallback(vst_effect* effect, int32_t opcode, int32_t index, intptr_t,
                                                      void*, float opt) {
    using namespace vst2;
    auto* self = effect ? static_cast<Vst2Session*>(effect->host_internal) : nullptr;
    const auto id = static_cast<uint32_t>(index);
    switch (opcode) {
      case kHostVersion:
        return 2400;
      case kHostAutomate:
        if (self) self->sent_.push_back({'v', id, id == kHarmonics ? std::round(opt * 100) : opt});
        return 0;
      case kHostBeginEdit:
        if (self) self->sent_.push_back({'b', id, 0});
        return 1;
      case kHostEndEdit:
        if (self) self->sent_.push_back({'e', id, 0});
        return 1;
      default:
        return 0;
    }
  }
  vst_effect* effect_ = nullptr;
};

// ---- The host's window, its message loop, and the user's hand.
LRESULT CALLBACK hostWindowProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(w, message, wp, lp);
}

constexpr LONG kHostStrip = 32;

HWND makeHostWindow(uint32_t width, uint32_t height) {
  static const bool registered = [] {
    WNDCLASSW c = {};
    c.lpfnWndProc = hostWindowProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursor(nullptr, IDC_ARROW);
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    c.lpszClassName = L"LuminauralEditorTestHost";
    return RegisterClassW(&c) != 0;
  }();
  if (!registered) return nullptr;
  // Larger than the editor, as a DAW's window with its own strip of
  // controls is. (Wine 8 also flushes a top-level window's own pixels over
  // a GL child that covers all of it.)
  RECT r = {0, 0, static_cast<LONG>(width) + kHostStrip, static_cast<LONG>(height) + kHostStrip};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND w =
      CreateWindowExW(0, L"LuminauralEditorTestHost", L"Luminaural editor test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                      40, 40, r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (w) ShowWindow(w, SW_SHOWNORMAL);
  return w;
}

// The host's message loop for `ms` milliseconds, the plug-in's turn on
// each pass.
void pump(Session& s, int ms) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  do {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    s.turn();
    Sleep(5);
  } while (static_cast<LONG>(GetTickCount() - end) < 0);
}

// The mouse as the editor's window receives it, at window pixels.
void mouse(HWND w, UINT message, WPARAM buttons, int x, int y) {
  PostMessageW(w, message, buttons, MAKELPARAM(x, y));
}

// The editor's window timer alone: only WM_TIMER messages dispatched for
// `ms` milliseconds, everything else (its paint too) left queued. Whether
// the editor then wants painting shows what its timer made of the plug-in.
bool timerAloneInvalidates(HWND editor, int ms) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  do {
    MSG m;
    while (PeekMessageW(&m, editor, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(5);
  } while (static_cast<LONG>(GetTickCount() - end) < 0);
  return GetUpdateRect(editor, nullptr, FALSE) != 0;
}

// Whether `sent` is one Harmonics gesture whole: a begin, values, an end,
// the last value `last` (any above `above` where `last` is negative).
bool oneGesture(const std::vector<Sent>& sent, double last, double above = -1) {
  if (sent.size() < 3 || sent.front().kind != 'b' || sent.back().kind != 'e') return false;
  for (size_t i = 1; i + 1 < sent.size(); ++i)
    if (sent[i].kind != 'v') return false;
  for (const Sent& e : sent)
    if (e.id != kHarmonics) return false;
  const double v = sent[sent.size() - 2].value;
  return last >= 0 ? v == last : v > above;
}

// The editor opened at the host's `scale` (0: none given), used by hand
// and closed; `expected` is the scale it must have taken.
void checkEditor(Session& s, double scale, double expected) {
  const std::string at = scale > 0 ? " at the host's scale " + std::to_string(scale).substr(0, 3) : "";
  uint32_t width = 0, height = 0;
  if (!expect(s.size(scale, width, height), std::string("the editor gives its size") + at)) return;
  const auto logical = [&](double v) { return static_cast<int>(std::lround(v * expected)); };
  expect(static_cast<int>(width) == logical(400) && static_cast<int>(height) == logical(220),
         "the editor asks for " + std::to_string(logical(400)) + " x " + std::to_string(logical(220)) + at +
             " (asked " + std::to_string(width) + " x " + std::to_string(height) + ")");
  HWND parent = makeHostWindow(width, height);
  if (!expect(parent != nullptr, "the host's window opens")) return;
  const bool attached = expect(s.attach(parent), std::string("the editor opens in the host's HWND") + at);
  HWND editor = attached ? GetWindow(parent, GW_CHILD) : nullptr;
  if (attached && expect(editor != nullptr, "the editor is a child window of the host's")) {
    RECT r = {};
    GetClientRect(editor, &r);
    expect(r.right == logical(400) && r.bottom == logical(220),
           "its window is the size it asked for (" + std::to_string(r.right) + " x " + std::to_string(r.bottom) + ")");
    pump(s, 300);
    s.takeSent();
    expect(GetUpdateRect(editor, nullptr, FALSE) == 0, "the editor paints its window");

    // A drag up on the knob: one gesture, Harmonics raised.
    const int x = logical(kKnobX), y = logical(kKnobY);
    mouse(editor, WM_MOUSEMOVE, 0, x, y);
    mouse(editor, WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    for (int step = 1; step <= 8; ++step) mouse(editor, WM_MOUSEMOVE, MK_LBUTTON, x, y - logical(5 * step));
    mouse(editor, WM_LBUTTONUP, 0, x, y - logical(40));
    pump(s, 200);
    std::vector<Sent> sent = s.takeSent();
    const double raised = s.value(kHarmonics);
    expect(
        oneGesture(sent, -1, kHarmonicsDefault) && raised > kHarmonicsDefault && raised == sent[sent.size() - 2].value,
        "a drag up on the knob is one gesture raising Harmonics to " + std::to_string(raised) + ":" + show(sent));

    // A double-click: back to the default.
    pump(s, 500);
    mouse(editor, WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    mouse(editor, WM_LBUTTONUP, 0, x, y);
    mouse(editor, WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    mouse(editor, WM_LBUTTONUP, 0, x, y);
    pump(s, 200);
    sent = s.takeSent();
    expect(oneGesture(sent, kHarmonicsDefault) && s.value(kHarmonics) == kHarmonicsDefault,
           "a double-click sets Harmonics back to 28:" + show(sent));

    // The host's own change shows by the editor's timer alone (no host
    // timer, no idle, in any format), and is not sent back; with nothing
    // changed (silence, the same controls) the timer paints nothing.
    pump(s, 100);
    expect(!timerAloneInvalidates(editor, 200), "with nothing changed the editor's timer repaints nothing");
    s.hostSets(kHarmonics, 90);
    expect(timerAloneInvalidates(editor, 200), "the host's change reaches the editor by its own window timer");
    pump(s, 100);
    expect(s.takeSent().empty(), "the host's change is not sent back");
    s.hostSets(kHarmonics, kHarmonicsDefault);
  }
  s.close();
  expect(GetWindow(parent, GW_CHILD) == nullptr, "closing leaves no window in the host's");
  pump(s, 50);
  DestroyWindow(parent);
}

// The editor opened in a host window of its own at scale 1: that window,
// or null.
HWND openInOwnWindow(Session& s) {
  uint32_t width = 0, height = 0;
  if (!s.size(0, width, height)) return nullptr;
  HWND parent = makeHostWindow(width, height);
  if (parent && s.attach(parent) && GetWindow(parent, GW_CHILD)) return parent;
  if (parent) DestroyWindow(parent);
  return nullptr;
}

// A drag up on the knob of the editor in `parent`, and the host's turns.
void dragKnob(Session& s, HWND parent) {
  HWND editor = GetWindow(parent, GW_CHILD);
  RECT r = {};
  GetClientRect(editor, &r);
  // Window pixels, at the editor's scale.
  const auto at = [&](int logical) { return logical * r.right / 400; };
  mouse(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(kKnobX), at(kKnobY));
  for (int step = 1; step <= 4; ++step) mouse(editor, WM_MOUSEMOVE, MK_LBUTTON, at(kKnobX), at(kKnobY - 5 * step));
  mouse(editor, WM_LBUTTONUP, 0, at(kKnobX), at(kKnobY - 20));
  pump(s, 100);
}

// Opened and closed 10 times with its timer running between (each open
// costs Wine about two seconds; the Linux tests open the same editor 200
// times), and two editors at once where a drag reaches only its own host.
void checkEditorLife(const std::function<std::unique_ptr<Session>()>& make) {
  {
    auto s = make();
    bool all = s->ready();
    for (int i = 0; i < 10 && all; ++i) {
      HWND parent = openInOwnWindow(*s);
      all = parent != nullptr;
      pump(*s, 40);
      s->close();
      if (!parent) break;
      all = GetWindow(parent, GW_CHILD) == nullptr;
      pump(*s, 5);
      DestroyWindow(parent);
    }
    expect(all, "the editor opens and closes 10 times, its window gone each time");
  }
  auto a = make(), b = make();
  HWND pa = a->ready() ? openInOwnWindow(*a) : nullptr, pb = b->ready() ? openInOwnWindow(*b) : nullptr;
  if (expect(pa && pb, "two editors open at once")) {
    pump(*a, 100);
    a->takeSent();
    b->takeSent();
    dragKnob(*b, pb);
    a->turn();
    const std::vector<Sent> toA = a->takeSent(), toB = b->takeSent();
    expect(toA.empty() && oneGesture(toB, -1, kHarmonicsDefault),
           "a drag in one of two editors reaches only its own host:" + show(toA) + " /" + show(toB));
  }
  a->close();
  b->close();
  if (pa) DestroyWindow(pa);
  if (pb) DestroyWindow(pb);
}

// One format's checks: the editor at its monitor's scale; unless only that
// is asked for, at the host's scale (none where hostScale is 0), then
// opened and closed, and two at once.
void checkFormat(const std::function<std::unique_ptr<Session>()>& make, double monitor, bool monitorOnly,
                 double hostScale) {
  {
    const std::unique_ptr<Session> s = make();
    if (s->ready()) checkEditor(*s, 0, monitor);
  }
  if (monitorOnly) return;
  if (hostScale > 0) {
    const std::unique_ptr<Session> s = make();
    if (s->ready()) checkEditor(*s, hostScale, hostScale);
  }
  checkEditorLife(make);
}

int finish(const std::string& format) {
  std::printf(allPassed ? "%s windows editor checks passed\n" : "%s windows editor checks FAILED\n", format.c_str());
  return allPassed ? 0 : 1;
}

int run(const std::string& format, const std::string& path, double monitor, bool monitorOnly) {
  // As DPI-aware hosts are: the editor sees its monitor's real DPI.
  using Aware = BOOL(WINAPI*)(HANDLE);
  if (auto aware = reinterpret_cast<Aware>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"))))
    aware(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)));  // per monitor, v2
  if (format == "clap") {
    ClapModule module(path);
    if (!expect(module.error().empty(), "the module loads: " + module.error())) return 1;
    checkFormat([&] { return std::make_unique<ClapSession>(module.factory()); }, monitor, monitorOnly, 2);
  } else if (format == "vst3") {
    Vst3Module module(path);
    if (!expect(module.error().empty(), "the module loads: " + module.error())) return 1;
    checkFormat([&] { return std::make_unique<Vst3Session>(module); }, monitor, monitorOnly, 1.5);
  } else if (format == "vst2") {
    // VST2 hosts give no scale.
    Vst2Module module(path);
    if (!expect(module.error().empty(), "the module loads: " + module.error())) return 1;
    checkFormat([&] { return std::make_unique<Vst2Session>(module); }, monitor, monitorOnly, 0);
  } else {
    std::fprintf(stderr, "unknown format %s\n", format.c_str());
    return 2;
  }
  return finish(format);
}

}  // namespace
}  // namespace luminaural::dawhost

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s clap|vst3|vst2 MODULE [MONITOR_SCALE]\n", argv[0]);
    return 2;
  }
  return luminaural::dawhost::run(argv[1], argv[2], argc == 4 ? std::atof(argv[3]) : 1, argc == 4);
}
