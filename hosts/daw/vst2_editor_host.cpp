// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The VST2 editor as a host and a user meet it, on an X display (Xvfb in
// the tests): opened with effEditOpen in the host's window, driven by
// effEditIdle, with a host callback that records audioMasterBeginEdit,
// audioMasterAutomate and audioMasterEndEdit. Then the shared editor
// checks, 200 opens, two effects, and an effect closed with its editor
// open.
//
//   vst2_editor_host PLUGIN.so OUTPUT_DIR
//
// Writes OUTPUT_DIR/vst2-editor.ppm (the editor with music playing).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "hosts/daw/editor_checks.h"
#include "hosts/daw/vst2_adapter.h"
#include "hosts/daw/x11_session.h"

namespace luminaural::dawhost {
namespace {

using namespace vst2;

// Plays the host for an effect's editor with a callback of its own, apart from the adapter's
// instance class. A Session makes and sets up the effect, opens the editor in a parent window, and
// collects the edits that come back through hostCallback until takeSent hands them on. Values
// cross that border in plain units: for parameter 0 a host value of 0.73 becomes 73, the others
// pass unchanged. run() goes through the checks in scopes, so one stage's effects and windows are
// gone before the next begins.
double plainOf(int32_t id, double normalised) {
  return id == 0 ? std::round(normalised * 100) : normalised;
}

class Session final : public EditorSession {
 public:
  Session(const Vst2Module& module, X11Session& x) : x_(x) {
    effect_ = module.entry()(hostCallback);
    if (!check(effect_ && effect_->magic_number == kMagic, "the effect is made")) {
      // Left null, so ready() is false and the destructor does not try to close an effect that was
      // never made.
      effect_ = nullptr;
      return;
    }
    // Must precede kOpen: the callback finds the session through this pointer and drops edits
    // without it.
    effect_->host_internal = this;
    check((effect_->flags & kFlagHasEditor) != 0, "the effect says it has an editor");
    dispatch(kOpen);
    dispatch(kSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(kSetBlockSize, 0, 4096);
    dispatch(kMainsChanged, 0, 1);
  }
  ~Session() override {
    // The effect goes first, while the window its editor may still sit in exists. closeEffect()
    // clears effect_, so an effect closed earlier is not closed twice.
    if (effect_) closeEffect();
    if (parent_) x_.destroy(parent_);
  }
  bool ready() const { return effect_ != nullptr; }

  bool open() {
    vst_rect* r = nullptr;
    // The size is asked before opening, as the parent window is made to fit it. The rectangle
    // belongs to the effect and is only read.
    if (dispatch(kEditGetRect, 0, 0, &r) != 1 || !r) return false;
    width_ = static_cast<uint32_t>(r->right - r->left);
    height_ = static_cast<uint32_t>(r->bottom - r->top);
    // Made once and kept, so a repeated open() offers the effect the same window again.
    if (!parent_) parent_ = x_.makeParent(width_, height_);
    // The window's id itself travels in the pointer argument; it is not an address to read from.
    return dispatch(kEditOpen, 0, 0, reinterpret_cast<void*>(parent_)) == 1;
  }
  void close() { dispatch(kEditClose); }
  // The host closes the effect (whatever is open).
  void closeEffect() {
    dispatch(kMainsChanged, 0, 0);
    dispatch(kClose);
    effect_ = nullptr;
  }

  void idle(int times = 1) override {
    for (int i = 0; i < times; ++i) {
      dispatch(kEditIdle);
      x_.sync();
      // Gives the editor real time to pass between idles: idle(5) lasts at least 25 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::vector<Sent> takeSent() override {
    std::vector<Sent> s;
    // The swap leaves sent_ empty, so each edit is handed over once.
    s.swap(sent_);
    return s;
  }
  double value(uint32_t id) override { return plainOf(static_cast<int32_t>(id), effect_->get_parameter(effect_, id)); }
  void hostSets(uint32_t id, double plain) override {
    effect_->set_parameter(effect_, id, static_cast<float>(id == 0 ? plain / 100 : plain));
  }
  std::vector<float> process(const signals::Samples& frames) override {
    const auto n = static_cast<uint32_t>(frames.size() / 2);
    std::vector<float> in[2] = {std::vector<float>(n), std::vector<float>(n)};
    std::vector<float> out(2 * n);
    for (uint32_t i = 0; i < n; ++i) {
      // Full scale is 32768: a sample of 16384 becomes 0.5 and -32768 becomes -1.
      in[0][i] = static_cast<float>(frames[2 * i]) / 32768.0f;
      in[1][i] = static_cast<float>(frames[2 * i + 1]) / 32768.0f;
    }
    const float* ins[2] = {in[0].data(), in[1].data()};
    // The result is not interleaved: the first n floats are the left channel, the next n the
    // right.
    float* outs[2] = {out.data(), out.data() + n};
    // Only the effect's own call runs inside the guard; the buffers are allocated before it.
    guard::enter();
    effect_->process_float(effect_, ins, outs, static_cast<int32_t>(n));
    guard::leave();
    return out;
  }
  Window editor() override { return x_.childOf(parent_); }
  Window parent() const { return parent_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
    return effect_->control(effect_, static_cast<VST_EFFECT_OPCODE>(opcode), index, value, ptr, opt);
  }
  static intptr_t VST_FUNCTION_INTERFACE hostCallback(vst_effect* effect, int32_t opcode, int32_t index, intptr_t,
                                                      void*, float opt) {
    auto* self = effect ? static_cast<Session*>(effect->host_internal) : nullptr;
    switch (opcode) {
      case kHostVersion:
        return 2400;
      case kHostAutomate:
        // Edits are kept in order of arrival, so a begin, its values and its end can be checked as
        // a sequence.
        if (self) self->sent_.push_back({'v', static_cast<uint32_t>(index), plainOf(index, opt)});
        return 0;
      case kHostBeginEdit:
        if (self) self->sent_.push_back({'b', static_cast<uint32_t>(index), 0});
        return 1;
      case kHostEndEdit:
        if (self) self->sent_.push_back({'e', static_cast<uint32_t>(index), 0});
        return 1;
      default:
        return 0;
    }
  }

  X11Session& x_;
  vst_effect* effect_ = nullptr;
  Window parent_ = 0;
  uint32_t width_ = 0, height_ = 0;
  std::vector<Sent> sent_;
};

int run(const std::string& path, const std::string& outDir) {
  X11Session x;
  if (!x.ok()) {
    std::printf("no X display\n");
    return 1;
  }
  Vst2Module module(path);
  if (!check(module.error().empty(), "the module loads: " + module.error())) return 1;
  guard::reset();
  {
    Session s(module, x);
    if (!s.ready()) return 1;
    check(s.open(), "the editor opens in the host's window");
    check(s.width() >= 360 && s.height() >= 200, "the editor is at least 360 x 200");
    check(!s.open(), "a second effEditOpen while open is refused");
    s.idle(5);
    // No host resizes a VST2 editor: its window says its size is the only one.
    const SizeHints hints = x.sizeHints(s.editor());
    check(hints.minWidth == s.width() && hints.maxWidth == s.width() && hints.minHeight == s.height() &&
              hints.maxHeight == s.height(),
          "the editor's size hints hold it at its size");
    checkUserInput(s, x);
    s.close();
  }
  {
    // Two effects from one module at once; only the first has its editor opened here.
    Session s(module, x), closed(module, x);
    check(s.open(), "the editor opens again");
    s.idle(2);
    checkMeters(s, closed, x, outDir + "/vst2-editor.ppm");
  }
  // The closing step ends the effect with its editor still open. The session's destructor then
  // finds effect_ null and only removes the parent window.
  checkEditorLife<Session>(
      module, x,
      {"editor", "a click in one editor reaches only its effect's host",
       "the editor opens for a host that never idles it"},
      // Closed with the editor open; and a host that never sends effEditIdle.
      [](Session& s) { s.closeEffect(); }, onlyItsOwnHostHeard);
  return finish("vst2");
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
