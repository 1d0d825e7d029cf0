// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The effect as a VST2 plug-in: two inputs, two outputs and the stream's
// three controls. Everything a listener hears is decided by EnhancerStream;
// this file only translates the host's calls to it.
//
// Values. VST2 hosts hand every parameter over as 0..1. Harmonics is the
// level divided by 100 (0.28 is level 28), shown as the level's text; the
// switches are on above one half and show as "On" and "Off".
//
// Threads. Hosts set parameters and load chunks from threads other than the
// audio one, so the controls live in SharedControls and become the
// stream's at each block. Switching on asks the audio thread for a restart
// the same way.
//
// Restarts. The stream starts again from its load state when the host
// switches the plug-in on or gives it another sample rate, and follows the
// host's transport (its time information, asked for before each block): a
// playing block at another song position than the one the stream expects
// next restarts it there.
//
// Sample rate and latency. The host's rate reaches the stream at its next
// block. Above 50 kHz the stream delays its output by a fixed number of
// frames (none at and below): the effect's initial delay says how many, set
// with the rate, and a change is announced to the host (audioMasterIOChanged)
// so it compensates anew, where the host says it accepts such changes.
//
// Saved projects. Hosts store the chunk (the plug-in says it has one):
// NUL-separated text, an empty section of state keys, then each
// parameter's symbol and plain value. Chunks saved by earlier builds load
// to the same controls, and ours have the same bytes.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "enhancer/enhancer_stream.h"
#include "enhancer/rate_view.h"
#include "luminaural_version.h"
#include "vst2/vst2_format.h"

#if defined(_WIN32)
#define LUMINAURAL_VST2_EXPORT
#else
#define LUMINAURAL_VST2_EXPORT __attribute__((visibility("default")))
#endif

namespace luminaural::vst2 {
namespace {

enum Parameter : uint32_t { kHarmonics = 0, kListen, kBypass, kParameterCount };

// Frozen: hosts find a saved project's plug-in by its unique id, and a
// chunk's values by the parameters' symbols.
constexpr int32_t kUniqueId = ('L' << 24) | ('u' << 16) | ('m' << 8) | 'n';
constexpr const char* kNames[kParameterCount] = {"Harmonics", "Listen", "Bypass"};
constexpr const char* kSymbols[kParameterCount] = {"harmonics", "listen", "dpf_bypass"};
constexpr char kName[] = "Luminaural";
constexpr char kProgramName[] = "Default";
constexpr int32_t kVersion = (LUMINAURAL_VERSION_MAJOR << 16) | (LUMINAURAL_VERSION_MINOR << 8) |
                             LUMINAURAL_VERSION_PATCH;

// Copies text into a host's buffer of `size` bytes, always terminated.
void copyText(void* to, const char* text, size_t size) {
  if (!to) return;
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(to, text, n);
  static_cast<char*>(to)[n] = '\0';
}

// A chunk as NUL-terminated strings, read only within its size.
class ChunkReader {
 public:
  ChunkReader(const char* data, size_t size) : data_(data), size_(size) {}
  bool atEnd() const { return at_ >= size_; }
  bool next(std::string_view& out) {
    if (atEnd()) return false;
    const void* end = std::memchr(data_ + at_, '\0', size_ - at_);
    if (!end) return false;
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - (data_ + at_));
    out = std::string_view(data_ + at_, length);
    at_ += length + 1;
    return true;
  }

 private:
  const char* data_;
  size_t size_;
  size_t at_ = 0;
};

bool parseNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The controls a chunk names, or false for a chunk that is not one of
// ours: every string terminated inside it, every value a number, each
// parameter named. Unknown state keys and symbols are passed over.
bool parseChunk(const char* data, size_t size, StreamControls& controls) {
  ChunkReader reader(data, size);
  std::string_view key, value;
  for (;;) {
    if (!reader.next(key)) return false;
    if (key.empty()) break;
    if (!reader.next(value)) return false;
  }
  bool named[kParameterCount] = {};
  while (!reader.atEnd()) {
    if (!reader.next(key)) return false;
    if (key.empty()) break;
    double v = 0;
    if (!reader.next(value) || !parseNumber(value, v)) return false;
    // The plain values, taken as the plug-in always took them.
    if (key == kSymbols[kHarmonics]) {
      controls.harmonicLevel = harmonicLevelFrom(v);
      named[kHarmonics] = true;
    } else if (key == kSymbols[kListen]) {
      controls.listen = switchFrom(v);
      named[kListen] = true;
    } else if (key == kSymbols[kBypass]) {
      controls.bypass = static_cast<float>(v) > 0.5f;
      named[kBypass] = true;
    }
  }
  return named[kHarmonics] && named[kListen] && named[kBypass];
}

class Plugin {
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
    effect_.effect_internal = this;
    effect_.unique_id = kUniqueId;
    effect_.version = kVersion;
    effect_.process_float = &Plugin::processCallback;
  }

  vst_effect* effect() { return &effect_; }

 private:
  static Plugin* of(vst_effect* effect) { return effect ? static_cast<Plugin*>(effect->effect_internal) : nullptr; }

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

  static bool isParameter(int32_t index) { return index >= 0 && index < static_cast<int32_t>(kParameterCount); }

  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
      case kOpen:
        return 1;
      case kMainsChanged:
        if (value != 0) restartPending_.store(true, std::memory_order_release);
        return 0;
      case kSetSampleRate:
        setSampleRate(static_cast<double>(opt));
        return 0;
      case kGetParamName:
        if (!ptr || !isParameter(index)) return 0;
        copyText(ptr, kNames[index], 16);
        return 1;
      case kGetParamLabel:
        if (!ptr || !isParameter(index)) return 0;
        copyText(ptr, "", 8);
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
        *static_cast<void**>(ptr) = chunk_;
        return static_cast<intptr_t>(writeChunk());
      case kSetChunk: {
        if (!ptr || value <= 0) return 0;
        StreamControls c = controls_.load();
        if (!parseChunk(static_cast<const char*>(ptr), static_cast<size_t>(value), c)) return 0;
        controls_.store(c);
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
    const StreamControls c = controls_.load();
    if (index == kHarmonics) {
      char digits[8];
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits - 1, c.harmonicLevel);
      *end = '\0';
      copyText(text, error == std::errc() ? digits : "", 8);
    } else {
      copyText(text, (index == kListen ? c.listen : c.bypass) ? "On" : "Off", 8);
    }
  }

  static void properties(uint32_t index, vst_parameter_properties* p) {
    *p = {};
    copyText(p->name, kNames[index], sizeof p->name);
    if (index == kHarmonics) {
      // One level a step, in the host's own 0..1 (integer limits would
      // make hosts send levels where the format sends 0..1).
      p->flags = VST_PARAMETER_FLAGS_STEP_FLOAT;
      p->step_f32 = 0.01f;
      p->step_small_f32 = 0.01f;
      p->step_large_f32 = 0.1f;
    } else {
      p->flags = VST_PARAMETER_FLAGS_SWITCH | VST_PARAMETER_FLAGS_INTEGER_LIMITS;
      p->min_value_i32 = 0;
      p->max_value_i32 = 1;
      if (index == kBypass) copyText(p->label, kNames[kBypass], sizeof p->label);
    }
  }

  // The host's rate, for the stream's next block; the delay it brings is
  // reported at once.
  void setSampleRate(double rate) {
    const double before = sampleRate_.load(std::memory_order_relaxed);
    if (rate == before) return;
    sampleRate_.store(rate, std::memory_order_relaxed);
    restartPending_.store(true, std::memory_order_release);
    const auto delay = static_cast<int32_t>(viewLatency(viewStagesFor(rate)));
    if (delay == effect_.delay) return;
    effect_.delay = delay;
    if (host_ && host_(&effect_, kHostCanDo, 0, 0, const_cast<char*>("acceptIOChanges"), 0.0f) == 1) {
      host_(&effect_, kHostIoChanged, 0, 0, nullptr, 0.0f);
    }
  }

  // Any thread.
  void setParameter(uint32_t index, float value) {
    switch (index) {
      case kHarmonics:
        controls_.setHarmonicLevel(harmonicLevelFrom(static_cast<double>(value) * 100.0));
        break;
      case kListen:
        controls_.setListen(value > 0.5f);
        break;
      case kBypass:
        controls_.setBypass(value > 0.5f);
        break;
      default:
        break;
    }
  }
  float getParameter(uint32_t index) const {
    const StreamControls c = controls_.load();
    switch (index) {
      case kHarmonics:
        return static_cast<float>(c.harmonicLevel) / 100.0f;
      case kListen:
        return c.listen ? 1.0f : 0.0f;
      case kBypass:
        return c.bypass ? 1.0f : 0.0f;
      default:
        return 0.0f;
    }
  }

  // The chunk of the controls as they are, in chunk_; returns its size.
  size_t writeChunk() {
    const StreamControls c = controls_.load();
    char* at = chunk_;
    const auto put = [&](std::string_view text) {
      std::memcpy(at, text.data(), text.size());
      at += text.size();
      *at++ = '\0';
    };
    const auto putNumber = [&](int32_t n) {
      at = std::to_chars(at, chunk_ + sizeof chunk_, n).ptr;
      *at++ = '\0';
    };
    put("");  // no state keys
    put(kSymbols[kHarmonics]);
    putNumber(c.harmonicLevel);
    put(kSymbols[kListen]);
    putNumber(c.listen ? 1 : 0);
    put(kSymbols[kBypass]);
    putNumber(c.bypass ? 1 : 0);
    put("");
    return static_cast<size_t>(at - chunk_);
  }

  // Realtime: no allocation, no locks, no I/O.
  void process(const float* const* inputs, float** outputs, int32_t frames) {
    if (frames <= 0 || !inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0] || !outputs[1]) return;
    if (restartPending_.exchange(false, std::memory_order_acquire)) {
      const double rate = sampleRate_.load(std::memory_order_relaxed);
      if (rate != streamRate_) {
        streamRate_ = rate;
        stream_.setSampleRate(rate);  // restarts it
      } else {
        stream_.restart();
      }
    }
    followHostTransport();
    stream_.setControls(controls_.load());
    stream_.processFloat(inputs[0], inputs[1], outputs[0], outputs[1], static_cast<uint32_t>(frames));
  }

  void followHostTransport() {
    if (!host_) return;
    const intptr_t answer = host_(&effect_, kHostGetTime, 0, 0, nullptr, 0.0f);
    if (answer == 0) return;
    const auto* time = reinterpret_cast<const TimeInfo*>(answer);
    // A position no frame count can be is no position.
    const double position = std::nearbyint(time->samplePos);
    if (!(position >= -9.0e18 && position <= 9.0e18)) return;
    stream_.followTransport((time->flags & kTransportPlaying) != 0, static_cast<int64_t>(position));
  }

  vst_effect effect_;
  HostCallback host_;
  EnhancerStream stream_;
  SharedControls controls_;
  std::atomic<bool> restartPending_{false};
  std::atomic<double> sampleRate_{44100};  // the host's, for the stream's next restart
  double streamRate_ = 44100;              // audio thread: the stream's own
  // The last chunk handed to the host, which keeps the pointer until the
  // next call.
  char chunk_[64];
};

}  // namespace
}  // namespace luminaural::vst2

extern "C" LUMINAURAL_VST2_EXPORT vst_effect* VST_FUNCTION_INTERFACE VSTPluginMain(luminaural::vst2::HostCallback host) {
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
