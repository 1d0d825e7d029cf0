// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The VST3 editor as a host and a user meet it, on an X display (Xvfb in
// the tests): the controller's view in the host's window, with a frame
// whose run loop gives the timer, and a component handler that records
// beginEdit / performEdit / endEdit and, as hosts do, sends each value to
// the processor with the next block. Then the shared editor checks, the
// content scale, 200 opens, two instances, and a view outliving the host's
// hold on the plug-in.
//
//   vst3_editor_host PLUGIN.so OUTPUT_DIR
//
// Writes OUTPUT_DIR/vst3-editor.ppm (the editor with music playing).
#include <travesty/edit_controller.h>
#include <travesty/view.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hosts/daw/editor_checks.h"
#include "hosts/daw/vst3_adapter.h"
#include "hosts/daw/x11_session.h"

namespace luminaural::dawhost {
namespace {

bool same(const v3_tuid a, const v3_tuid b) {
  return std::memcmp(a, b, sizeof(v3_tuid)) == 0;
}

// A plain value as the table's ranges give it (Harmonics 0..100, switches
// 0..1), from the host's normalised one.
double plainOf(uint32_t id, double normalised) {
  return id == 0 ? std::round(normalised * 100) : normalised;
}

// One COM object of the host's: an interface table first, then its owner.
template <class Owner>
struct HostFace {
  const void* table;
  Owner* owner;
};

class Session final : public EditorSession {
 public:
  Session(Vst3Module& module, X11Session& x) : x_(x) {
    instance_ = module.createVst3();
    if (!check(instance_ != nullptr, "the plug-in is made")) return;
    v3_edit_controller** c = instance_->controller();
    check(v3_cpp_obj(c)->set_component_handler(c, reinterpret_cast<v3_component_handler**>(&handler_)) == V3_OK,
          "the controller takes a component handler");
  }
  ~Session() override {
    close();
    instance_.reset();
    if (parent_) x_.destroy(parent_);
  }
  bool ready() const { return instance_ != nullptr; }

  bool open(float scale = 1) {
    v3_edit_controller** c = instance_->controller();
    view_ = v3_cpp_obj(c)->create_view(c, "editor");
    if (!view_) return false;
    auto* v = v3_cpp_obj(view_);
    if (v->is_platform_type_supported(view_, V3_VIEW_PLATFORM_TYPE_X11) != V3_OK ||
        v->is_platform_type_supported(view_, "HWND") == V3_OK)
      return false;
    v3_plugin_view_content_scale** scaleSupport = nullptr;
    if (v3_cpp_obj_query_interface(view_, v3_plugin_view_content_scale_iid, &scaleSupport) != V3_OK || !scaleSupport)
      return false;
    const bool scaled = v3_cpp_obj(scaleSupport)->set_content_scale_factor(scaleSupport, scale) == V3_OK;
    v3_cpp_obj_unref(scaleSupport);
    if (!scaled) return false;
    scale_ = scale;
    v3_view_rect r = {};
    if (v->get_size(view_, &r) != V3_OK) return false;
    width_ = static_cast<uint32_t>(r.right - r.left);
    height_ = static_cast<uint32_t>(r.bottom - r.top);
    if (!parent_) parent_ = x_.makeParent(width_, height_);
    if (v->set_frame(view_, reinterpret_cast<v3_plugin_frame**>(&frame_)) != V3_OK) return false;
    return v->attached(view_, reinterpret_cast<void*>(parent_), V3_VIEW_PLATFORM_TYPE_X11) == V3_OK;
  }
  // As hosts close an editor: removed, the frame taken back, released.
  void close() {
    if (!view_) return;
    v3_cpp_obj(view_)->removed(view_);
    v3_cpp_obj(view_)->set_frame(view_, nullptr);
    v3_cpp_obj_unref(view_);
    view_ = nullptr;
  }
  // As a host resizes a view: the size constrained, set, its own window
  // made that size; the size the view then tells.
  editor::PixelSize resize(uint32_t width, uint32_t height) {
    v3_view_rect r = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    auto* v = v3_cpp_obj(view_);
    if (v->check_size_constraint(view_, &r) != V3_OK || v->on_size(view_, &r) != V3_OK) return {};
    x_.resize(parent_, static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top));
    return size();
  }
  editor::PixelSize size() {
    v3_view_rect r = {};
    if (v3_cpp_obj(view_)->get_size(view_, &r) != V3_OK) return {};
    return {static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top)};
  }
  // The host lets go of the plug-in (the view may still hold it).
  void releasePlugin() { instance_.reset(); }
  v3_plugin_view** view() const { return view_; }

  void idle(int times = 1) override {
    for (int i = 0; i < times; ++i) {
      if (timer_) v3_cpp_obj(timer_)->on_timer(timer_);
      x_.sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::vector<Sent> takeSent() override {
    std::vector<Sent> s;
    s.swap(sent_);
    return s;
  }
  double value(uint32_t id) override {
    // What the host sent with its blocks, applied.
    process(signals::constantFrames(16, 0, 0));
    return instance_->parameterValue(id);
  }
  void hostSets(uint32_t id, double plain) override {
    instance_->queueParameter(id, plain);
    process(signals::constantFrames(64, 0, 0));
  }
  std::vector<float> process(const signals::Samples& frames) override {
    const auto n = static_cast<uint32_t>(frames.size() / 2);
    std::vector<float> in[2] = {std::vector<float>(n), std::vector<float>(n)};
    std::vector<float> out(2 * n);
    for (uint32_t i = 0; i < n; ++i) {
      in[0][i] = static_cast<float>(frames[2 * i]) / 32768.0f;
      in[1][i] = static_cast<float>(frames[2 * i + 1]) / 32768.0f;
    }
    for (uint32_t id = 0; id < 3; ++id) {
      if (hasPending_[id]) instance_->queueParameter(id, pending_[id]);
      hasPending_[id] = false;
    }
    guard::enter();
    instance_->process(in[0].data(), in[1].data(), out.data(), out.data() + n, n, true);
    guard::leave();
    return out;
  }
  Window editor() override { return x_.childOf(parent_); }
  double scale() const override { return scale_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool timerRunning() const { return timer_ != nullptr; }
  int resizes() const { return resizes_; }

 private:
  // The component handler: what the editor sends, recorded and passed on
  // to the processor as the host's next change.
  static Session* handlerOwner(void* self) { return static_cast<HostFace<Session>*>(self)->owner; }
  static v3_result V3_API handlerQuery(void* self, const v3_tuid iid, void** obj) {
    if (same(iid, v3_funknown_iid) || same(iid, v3_component_handler_iid)) {
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static uint32_t V3_API keep(void*) { return 1; }
  static v3_result V3_API beginEdit(void* self, v3_param_id id) {
    handlerOwner(self)->sent_.push_back({'b', id, 0});
    return V3_OK;
  }
  static v3_result V3_API performEdit(void* self, v3_param_id id, double normalised) {
    Session* s = handlerOwner(self);
    s->sent_.push_back({'v', id, plainOf(id, normalised)});
    if (id < 3) {
      s->pending_[id] = plainOf(id, normalised);
      s->hasPending_[id] = true;
    }
    return V3_OK;
  }
  static v3_result V3_API endEdit(void* self, v3_param_id id) {
    handlerOwner(self)->sent_.push_back({'e', id, 0});
    return V3_OK;
  }
  static v3_result V3_API restartComponent(void*, int32_t) { return V3_OK; }

  // The frame, which offers the run loop; the run loop keeps one timer.
  static Session* frameOwner(void* self) { return static_cast<HostFace<Session>*>(self)->owner; }
  static v3_result V3_API frameQuery(void* self, const v3_tuid iid, void** obj) {
    Session* s = frameOwner(self);
    if (same(iid, v3_funknown_iid) || same(iid, v3_plugin_frame_iid)) {
      *obj = self;
      return V3_OK;
    }
    if (same(iid, v3_run_loop_iid)) {
      *obj = &s->loop_;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_result V3_API resizeView(void* self, v3_plugin_view**, v3_view_rect*) {
    ++frameOwner(self)->resizes_;
    return V3_OK;
  }
  static v3_result V3_API registerHandler(void*, v3_event_handler**, int) { return V3_NOT_IMPLEMENTED; }
  static v3_result V3_API unregisterHandler(void*, v3_event_handler**) { return V3_NOT_IMPLEMENTED; }
  static v3_result V3_API registerTimer(void* self, v3_timer_handler** timer, uint64_t ms) {
    Session* s = frameOwner(self);
    if (s->timer_ || !timer || ms == 0 || ms > 50) return V3_FALSE;
    v3_cpp_obj_ref(timer);
    s->timer_ = timer;
    return V3_OK;
  }
  static v3_result V3_API unregisterTimer(void* self, v3_timer_handler** timer) {
    Session* s = frameOwner(self);
    if (!s->timer_ || timer != s->timer_) return V3_FALSE;
    v3_cpp_obj_unref(s->timer_);
    s->timer_ = nullptr;
    return V3_OK;
  }

  // The interface's table: FUnknown's calls, then its own.
  struct HandlerTable {
    v3_funknown unknown;
    v3_component_handler handler;
  };
  static constexpr HandlerTable kHandler = {{handlerQuery, keep, keep},
                                            {beginEdit, performEdit, endEdit, restartComponent}};
  static constexpr v3_plugin_frame_cpp kFrame = {{frameQuery, keep, keep}, {resizeView}};
  static constexpr v3_run_loop_cpp kLoop = {{frameQuery, keep, keep},
                                            {registerHandler, unregisterHandler, registerTimer, unregisterTimer}};

  X11Session& x_;
  std::unique_ptr<Vst3Instance> instance_;
  HostFace<Session> handler_{&kHandler, this};
  HostFace<Session> frame_{&kFrame, this};
  HostFace<Session> loop_{&kLoop, this};
  v3_plugin_view** view_ = nullptr;
  v3_timer_handler** timer_ = nullptr;
  Window parent_ = 0;
  uint32_t width_ = 0, height_ = 0;
  float scale_ = 1;
  int resizes_ = 0;
  std::vector<Sent> sent_;
  // The newest value of each parameter the editor set, for the next block.
  double pending_[3] = {};
  bool hasPending_[3] = {};
};

// What the view tells a host of the sizes it takes, and the editor at a new
// size under the hand; the content scale and the size together; the size
// kept for the plug-in's next view; resizes one after another.
void checkResizing(Vst3Module& module, X11Session& x, const std::string& outDir) {
  Session s(module, x);
  if (!check(s.open(), "the view opens")) return;
  s.idle(2);
  v3_plugin_view** view = s.view();
  auto* v = v3_cpp_obj(view);
  check(v->can_resize(view) == V3_TRUE, "the view can be resized");
  struct Case {
    int32_t left, top, right, bottom, width, height;
  };
  for (const Case& c : {Case{0, 0, 1000, 1000, 1000, 550}, Case{10, 20, 110, 120, 400, 220},
                        Case{5, 5, 9000, 9000, 1600, 880}, Case{0, 0, -5, -5, 400, 220}}) {
    v3_view_rect r = {c.left, c.top, c.right, c.bottom};
    const bool constrained = v->check_size_constraint(view, &r) == V3_OK;
    char what[128];
    std::snprintf(what, sizeof what, "(%d, %d, %d, %d) is constrained to %d x %d at its place: (%d, %d, %d, %d)",
                  c.left, c.top, c.right, c.bottom, c.width, c.height, r.left, r.top, r.right, r.bottom);
    check(constrained && r.left == c.left && r.top == c.top && r.right - r.left == c.width &&
              r.bottom - r.top == c.height,
          what);
  }
  check(s.size() == editor::PixelSize{400, 220}, "constraining sizes changed none");
  v3_view_rect odd = {0, 0, 1000, 1000};
  check(v->on_size(view, &odd) == V3_FALSE && s.size() == editor::PixelSize{1000, 550},
        "a size out of aspect is answered false, and the view takes the nearest");
  check(s.resize(1000, 550) == editor::PixelSize{1000, 550}, "1000 x 550 is taken");
  checkResized(s, x, 1000, 550, outDir + "/vst3-editor-1000x550.ppm");
  // The content scale on top of the user's size: the same size for the eye,
  // the frame asked for it.
  auto* scaleSupport = static_cast<v3_plugin_view_content_scale**>(nullptr);
  v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &scaleSupport);
  const int resizes = s.resizes();
  check(scaleSupport && v3_cpp_obj(scaleSupport)->set_content_scale_factor(scaleSupport, 2.0f) == V3_OK &&
            s.size() == editor::PixelSize{2000, 1100} && s.resizes() == resizes + 1,
        "at scale 2 the view is 2000 x 1100 and asks the frame for it");
  s.idle(2);
  check(x.sizeOf(s.editor()) == std::pair{2000u, 1100u}, "and so is its window");
  check(scaleSupport && v3_cpp_obj(scaleSupport)->set_content_scale_factor(scaleSupport, 1.0f) == V3_OK &&
            s.size() == editor::PixelSize{1000, 550},
        "back at scale 1, 1000 x 550");
  if (scaleSupport) v3_cpp_obj_unref(scaleSupport);
  s.close();
  check(s.open() && s.size() == editor::PixelSize{1000, 550}, "the plug-in's next view opens at 1000 x 550");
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
  Vst3Module module(path);
  if (!check(module.error().empty(), "the module loads: " + module.error())) return 1;
  guard::reset();
  {
    Session s(module, x);
    if (!s.ready()) return 1;
    check(s.open(), "the view opens in the host's window");
    check(s.width() >= 360 && s.height() >= 200, "the view is at least 360 x 200 at scale 1");
    check(s.timerRunning(), "the view runs on the run loop's timer");
    s.idle(5);
    checkUserInput(s, x);
    // The content scale while open: the view asks the frame for its size.
    auto* scaleSupport = static_cast<v3_plugin_view_content_scale**>(nullptr);
    v3_cpp_obj_query_interface(s.view(), v3_plugin_view_content_scale_iid, &scaleSupport);
    check(scaleSupport && v3_cpp_obj(scaleSupport)->set_content_scale_factor(scaleSupport, 2.0f) == V3_OK,
          "the content scale is taken while open");
    if (scaleSupport) v3_cpp_obj_unref(scaleSupport);
    v3_view_rect r = {};
    v3_cpp_obj(s.view())->get_size(s.view(), &r);
    check(r.right - r.left == 800 && r.bottom - r.top == 440 && s.resizes() == 1,
          "at scale 2 the view is 800 x 440 and asks the frame once");
    s.close();
    check(!s.timerRunning(), "closing gives the timer back");
  }
  {
    Session s(module, x), closed(module, x);
    check(s.open(), "the view opens again");
    s.idle(2);
    checkMeters(s, closed, x, outDir + "/vst3-editor.ppm");
  }
  checkResizing(module, x, outDir);
  checkEditorLife<Session>(
      module, x,
      {"view", "a click in one view reaches only its host handler",
       "the view opens for a host that never runs its timer"},
      // The host lets go of the plug-in with its view open, then closes it.
      [](Session& s) {
        s.releasePlugin();
        s.idle(2);
        s.close();
      },
      onlyItsOwnHostHeard);
  return finish("vst3");
}

}  // namespace
}  // namespace luminaural::dawhost

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PLUGIN OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  return luminaural::dawhost::run(argv[1], argv[2]);
}
