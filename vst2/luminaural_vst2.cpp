// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The effect as a VST2 plug-in: two inputs, two outputs and the stream's
// three controls. Everything a listener hears is decided by EnhancerStream;
// this file only translates the host's calls to it.
//
// VST2 hosts hand every parameter over as 0..1, mapped onto each control's
// range (Harmonics 0.28 is level 28) and shown as the control's text. The
// controls, the chunk's layout, the restarts (switching on, a new rate, the
// song position of the host's time information, asked for before each
// block) and the latency are the plug-in core's (daw_core/). Hosts set
// parameters and load chunks from threads other than the audio one; the
// core hands them over. The effect's initial delay is the latency at the
// host's rate, and a change is announced (audioMasterIOChanged) to hosts
// that say they accept such changes.
//
// The editor (X11 or HWND embedded) opens in the window effEditOpen hands
// over, on the host's GUI thread, at the scale of the monitor that window is
// on (VST2 hosts give none; 1 on Linux). It runs on the host's effEditIdle
// on Linux and on its own window's timer on Windows; its edits go to the
// host as audioMasterBeginEdit, audioMasterAutomate and audioMasterEndEdit,
// and to the controls at once, as a host's setParameter would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "daw_core/host_block.h"
#include "daw_core/parameters.h"
#include "daw_core/saved_state.h"
#include "luminaural_version.h"
#include "vst2/vst2_format.h"
#if defined(LUMINAURAL_EDITOR)
#include <cmath>
#include <memory>

#include "editor/editor.h"
#endif

#if defined(_WIN32)
#define LUMINAURAL_VST2_EXPORT
#else
#define LUMINAURAL_VST2_EXPORT __attribute__((visibility("default")))
#endif

namespace luminaural::vst2 {
namespace {

using namespace daw;

// Frozen: hosts find a saved project's plug-in by its unique id.
constexpr int32_t kUniqueId = ('L' << 24) | ('u' << 16) | ('m' << 8) | 'n';
constexpr char kName[] = "Luminaural";
constexpr char kProgramName[] = "Default";
constexpr int32_t kVersion =
    (LUMINAURAL_VERSION_MAJOR << 16) | (LUMINAURAL_VERSION_MINOR << 8) | LUMINAURAL_VERSION_PATCH;

// Copies text into a host's buffer of `size` bytes, always terminated.
void copyText(void* to, const char* text, size_t size) {
  if (!to) return;
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(to, text, n);
  static_cast<char*>(to)[n] = '\0';
}

class Plugin final
#if defined(LUMINAURAL_EDITOR)
    : editor::EditorHost
#endif
{
 public:
  explicit Plugin(HostCallback host) : host_(host) {
    effect_ = {};
    effect_.magic_number = kMagic;
    effect_.control = &Plugin::dispatchCallback;
    effect_.process = &Plugin::processCallback;
    effect_.set_parameter = &Plugin::setParameterCallback;
    effect_.get_parameter = &Plugin::getParameterCallback;
    effect_.num_programs = 1;
    effect_.num_params = kParameterCount;
    effect_.num_inputs = 2;
    effect_.num_outputs = 2;
    effect_.flags = kFlagCanReplacing | kFlagProgramChunks;
#if defined(LUMINAURAL_EDITOR)
    effect_.flags |= kFlagHasEditor;
#endif
    effect_.effect_internal = this;
    effect_.unique_id = kUniqueId;
    effect_.version = kVersion;
    effect_.process_float = &Plugin::processCallback;
  }

  vst_effect* effect() {
    return &effect_;
  }

 private:
  static Plugin* of(vst_effect* effect) {
    return effect ? static_cast<Plugin*>(effect->effect_internal) : nullptr;
  }

  static intptr_t VST_FUNCTION_INTERFACE dispatchCallback(vst_effect* effect, VST_EFFECT_OPCODE opcode, int32_t index,
                                                          intptr_t value, void* ptr, float opt) {
    Plugin* self = of(effect);
    if (!self) return 0;
    if (static_cast<int32_t>(opcode) == kClose) {
      delete self;
      return 1;
    }
    return self->dispatch(static_cast<int32_t>(opcode), index, value, ptr, opt);
  }
  static void VST_FUNCTION_INTERFACE processCallback(vst_effect* effect, const float* const* inputs, float** outputs,
                                                     int32_t frames) {
    if (Plugin* self = of(effect)) self->process(inputs, outputs, frames);
  }
  static void VST_FUNCTION_INTERFACE setParameterCallback(vst_effect* effect, uint32_t index, float value) {
    if (Plugin* self = of(effect)) self->setParameter(index, value);
  }
  static float VST_FUNCTION_INTERFACE getParameterCallback(vst_effect* effect, uint32_t index) {
    Plugin* self = of(effect);
    return self ? self->getParameter(index) : 0.0f;
  }

  static bool isParameter(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(kParameterCount);
  }

  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
      case kOpen:
        return 1;
      case kMainsChanged:
        if (value != 0) driver_.requestRestart();
        return 0;
      case kSetSampleRate:
        setSampleRate(static_cast<double>(opt));
        return 0;
      case kGetParamName:
        if (!ptr || !isParameter(index)) return 0;
        copyText(ptr, kParameters[index].name, 16);
        return 1;
      case kGetParamLabel:
        if (!ptr || !isParameter(index)) return 0;
        copyText(ptr, kParameters[index].unit, 8);
        return 1;
      case kGetParamDisplay:
        if (!ptr || !isParameter(index)) return 0;
        display(static_cast<uint32_t>(index), static_cast<char*>(ptr));
        return 1;
      case kGetParameterProperties:
        if (!ptr || !isParameter(index)) return 0;
        properties(static_cast<uint32_t>(index), static_cast<vst_parameter_properties*>(ptr));
        return 1;
      case kCanBeAutomated:
        return isParameter(index) ? 1 : 0;
      case kGetChunk:
        if (!ptr) return 0;
        chunk_ = encodeState(StateLayout::kChunk, driver_.controlsNow());
        *static_cast<void**>(ptr) = chunk_.data();
        return static_cast<intptr_t>(chunk_.size());
      case kSetChunk: {
        if (!ptr || value <= 0) return 0;
        StreamControls c = driver_.controlsNow();
        if (!decodeState(StateLayout::kChunk, static_cast<const uint8_t*>(ptr), static_cast<size_t>(value), c)) {
          return 0;
        }
        driver_.controls().store(c);
        return 1;
      }
      case kGetProgram:
        return 0;
      case kGetProgramName:
        copyText(ptr, kProgramName, 24);
        return ptr ? 1 : 0;
      case kGetProgramNameIndexed:
        if (!ptr || index != 0) return 0;
        copyText(ptr, kProgramName, 24);
        return 1;
      case kGetPlugCategory:
        return kCategoryEffect;
      case kGetEffectName:
      case kGetVendorString:
      case kGetProductString:
        if (!ptr) return 0;
        copyText(ptr, kName, 32);
        return 1;
      case kGetVendorVersion:
        return kVersion;
      case kGetVstVersion:
        return 2400;
      case kCanDo:
        return canDo(static_cast<const char*>(ptr));
#if defined(LUMINAURAL_EDITOR)
      case kEditGetRect:
        return editorRect(static_cast<vst_rect**>(ptr));
      case kEditOpen:
        return openEditor(ptr);
      case kEditClose:
        closeEditor();
        return 1;
      case kEditIdle:
        if (editor_) editor_->idle();
        return 1;
#endif
      default:
        // The block size changes nothing: the stream works in blocks of
        // any length.
        return 0;
    }
  }

  // What hosts ask; 1 yes, -1 no, 0 no opinion.
  static intptr_t canDo(const char* what) {
    if (!what) return 0;
    const std::string_view w(what);
    if (w == "receiveVstTimeInfo") return 1;
    if (w == "receiveVstEvents" || w == "receiveVstMidiEvent" || w == "sendVstEvents" || w == "sendVstMidiEvent" ||
        w == "offline") {
      return -1;
    }
    return 0;
  }

  void display(uint32_t index, char* text) const {
    char shown[16];
    copyText(text, textOfValue(index, plainValue(driver_.controlsNow(), index), shown, sizeof shown) ? shown : "", 8);
  }

  static void properties(uint32_t index, vst_parameter_properties* p) {
    *p = {};
    const Parameter& parameter = kParameters[index];
    copyText(p->name, parameter.name, sizeof p->name);
    if (!parameter.isSwitch) {
      // One level a step, in the host's own 0..1 (integer limits would
      // make hosts send levels where the format sends 0..1).
      p->flags = VST_PARAMETER_FLAGS_STEP_FLOAT;
      p->step_f32 = 1.0f / static_cast<float>(parameter.stepCount);
      p->step_small_f32 = p->step_f32;
      p->step_large_f32 = 10 * p->step_f32;
    } else {
      p->flags = VST_PARAMETER_FLAGS_SWITCH | VST_PARAMETER_FLAGS_INTEGER_LIMITS;
      p->min_value_i32 = 0;
      p->max_value_i32 = 1;
      if (parameter.isBypass) copyText(p->label, parameter.name, sizeof p->label);
    }
  }

  // Any thread: the stream takes the rate at its next block; the delay it
  // brings is reported at once.
  void setSampleRate(double rate) {
    if (!driver_.setSampleRate(rate)) return;
    effect_.delay = static_cast<int32_t>(driver_.latency());
    if (host_ && host_(&effect_, kHostCanDo, 0, 0, const_cast<char*>("acceptIOChanges"), 0.0f) == 1) {
      host_(&effect_, kHostIoChanged, 0, 0, nullptr, 0.0f);
    }
  }

  // Any thread.
  void setParameter(uint32_t index, float value) {
    if (isParameter(static_cast<int32_t>(index))) driver_.setParameter(index, plainFromNormalised(index, value));
  }
  float getParameter(uint32_t index) const {
    if (!isParameter(static_cast<int32_t>(index))) return 0.0f;
    return static_cast<float>(normalisedFromPlain(index, plainValue(driver_.controlsNow(), index)));
  }

  // Realtime: no allocation, no locks, no I/O.
  void process(const float* const* inputs, float** outputs, int32_t frames) {
    if (frames <= 0 || !inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0] || !outputs[1]) return;
    // The host's time information describes the block's first frame.
    const TimeInfo* time = nullptr;
    if (host_) time = reinterpret_cast<const TimeInfo*>(host_(&effect_, kHostGetTime, 0, 0, nullptr, 0.0f));
    driver_.process(inputs, outputs, static_cast<uint32_t>(frames), [&time](HostEvent& e) {
      if (!time) return false;
      e = HostEvent::transport(0, (time->flags & kTransportPlaying) != 0, time->samplePos);
      time = nullptr;
      return true;
    });
  }

#if defined(LUMINAURAL_EDITOR)
  // The editor: the host's GUI thread, all of it.
  intptr_t editorRect(vst_rect** rect) {
    if (!rect) return 0;
    rect_ = {};
    // Before it opens: its size on the screen's scale, which its monitor's
    // usually is.
    const double scale = editor_ ? editor_->scale() : editor::monitorScale(0);
    rect_.bottom = static_cast<int16_t>(std::lround(editor::kLogicalHeight * scale));
    rect_.right = static_cast<int16_t>(std::lround(editor::kLogicalWidth * scale));
    *rect = &rect_;
    return 1;
  }
  intptr_t openEditor(void* parent) {
    if (editor_ || !parent) return 0;
    const auto window = reinterpret_cast<uintptr_t>(parent);
    editor_ = editor::Editor::open(*this, window, editor::monitorScale(window));
    if (!editor_) return 0;
    driver_.meters().setWanted(true);
    return 1;
  }
  void closeEditor() {
    if (!editor_) return;
    editor_.reset();
    driver_.meters().setWanted(false);
  }
  void beginEdit(uint32_t id) override {
    host_(&effect_, kHostBeginEdit, static_cast<int32_t>(id), 0, nullptr, 0);
  }
  void performEdit(uint32_t id, double plain) override {
    driver_.setParameter(id, plain);
    host_(&effect_, kHostAutomate, static_cast<int32_t>(id), 0, nullptr,
          static_cast<float>(normalisedFromPlain(id, plain)));
  }
  void endEdit(uint32_t id) override {
    host_(&effect_, kHostEndEdit, static_cast<int32_t>(id), 0, nullptr, 0);
  }
  StreamControls controls() override {
    return driver_.controlsNow();
  }
  editor::MeterReading meters() override {
    return editor::readMeters(driver_.meters());
  }

  // Destroyed with the plug-in, even while open (a host may close the
  // effect without closing its editor first).
  std::unique_ptr<editor::Editor> editor_;
  vst_rect rect_ = {};
#endif

  vst_effect effect_;
  HostCallback host_;
  HostBlockDriver driver_;
  // The last chunk handed to the host, which keeps the pointer until the
  // next call (main thread).
  std::string chunk_;
};

}  // namespace
}  // namespace luminaural::vst2

extern "C" LUMINAURAL_VST2_EXPORT vst_effect* VST_FUNCTION_INTERFACE
VSTPluginMain(luminaural::vst2::HostCallback host) {
  auto* plugin = new (std::nothrow) luminaural::vst2::Plugin(host);
  return plugin ? plugin->effect() : nullptr;
}

// Linux hosts look for `main` as well (Windows gets it from the module
// definition file).
#if !defined(_WIN32)
extern "C" LUMINAURAL_VST2_EXPORT vst_effect* luminauralVst2Main(luminaural::vst2::HostCallback host) __asm__("main");
vst_effect* luminauralVst2Main(luminaural::vst2::HostCallback host) {
  return VSTPluginMain(host);
}
#endif
