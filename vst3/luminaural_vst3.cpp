// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The effect as a VST3 plug-in: one class that is component, audio
// processor and edit controller in one object (hosts ask the component for
// the controller), two stereo buses, the stream's three controls and no
// window. Everything a listener hears is decided by the stream; this file
// only translates the host's calls, through the C description of the VST3
// interfaces that DPF ships (travesty).
//
// Identifiers are frozen: hosts find a saved project's plug-in by its class
// id, its parameters by their ids, and read back states in the byte layout
// the earlier builds (made with DPF's wrapper) wrote.
//
// Parameters. The controller keeps the normalised values the host gave it
// (setParamNormalized, state loads, and every change the processor applies,
// so a host that only automates still reads the values back). The processor
// keeps its own controls, which only process() changes (at each change's
// sample offset: the block is split there) and state loads. A saved state
// holds the controller's values, the newest of both. Both live in atomics,
// so any thread may load a state while audio runs.
//
// Restarts. The stream starts again from its load state when the host
// activates the component, when setupProcessing gives it another sample
// rate, and where the host's transport is playing at another song position
// than the one the stream expects next (a start, a locate, a loop, a new
// export).
//
// Sample rate and latency. setupProcessing's rate reaches the stream at its
// next restart. Above 50 kHz the stream delays its output by a fixed number
// of frames (none at and below); getLatencySamples reports it for the rate
// set up, and a setup that changes it tells the host through the component
// handler (restartComponent with kLatencyChanged), so it compensates anew.
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "enhancer/enhancer_stream.h"
#include "enhancer/rate_view.h"
#include "luminaural_version.h"

namespace {

using namespace luminaural;

// Frozen. The 16 bytes 20465044 73616C63 6E6D754C 00000000 as hosts read
// them on every platform: V3_ID lays the words out in order where hosts
// read bytes, and as a COM GUID where they read one (Windows).
constexpr v3_tuid kClassId = V3_ID(0x20465044, 0x73616C63, 0x6E6D754C, 0x00000000);
constexpr char kName[] = "Luminaural";
constexpr char kVendor[] = "Luminaural";
constexpr char kSubCategories[] = "Fx|Stereo";
constexpr char kSdkVersion[] = "Travesty 3.7.4";

enum ParameterId : v3_param_id { kHarmonics = 0, kListen = 1, kBypass = 2, kParameterCount = 3 };

// The earlier builds' state: key and value strings, each ended by a zero
// byte, between markers, then 0xfe and a zero. The keys are the parameters'
// symbols.
constexpr char kStateBegin[] = "__dpf_parameters_begin__";
constexpr char kStateEnd[] = "__dpf_parameters_end__";
constexpr char kStateTerminator = '\xfe';
constexpr const char* kStateKeys[kParameterCount] = {"harmonics", "listen", "dpf_bypass"};
// Far beyond any state of ours; a longer stream is not one.
constexpr size_t kMaxStateBytes = 64 * 1024;

// The COM-style error codes do not fit v3_result's int as enumerators.
template <class E>
constexpr v3_result result(E code) {
  return static_cast<v3_result>(code);
}

bool same(const v3_tuid a, const v3_tuid b) {
  return std::memcmp(a, b, sizeof(v3_tuid)) == 0;
}

void copyUtf16(int16_t* to, const char* from, size_t size) {
  size_t i = 0;
  for (; i + 1 < size && from[i]; ++i) to[i] = static_cast<int16_t>(static_cast<unsigned char>(from[i]));
  to[i] = 0;
}

void copyText(char* to, const char* from, size_t size) {
  std::snprintf(to, size, "%s", from);
}

// Host values. A normalised Harmonics value spans the levels 0..100; the
// switches are on above one half, as the earlier builds read them.
int32_t levelFromNormalised(double normalised) {
  return harmonicLevelFrom(normalised * kMaxHarmonicLevel);
}
bool switchFromNormalised(double normalised) {
  return normalised > 0.5;
}
double normalisedOf(const StreamControls& c, v3_param_id id) {
  switch (id) {
    case kHarmonics:
      return c.harmonicLevel / double{kMaxHarmonicLevel};
    case kListen:
      return c.listen ? 1.0 : 0.0;
    default:
      return c.bypass ? 1.0 : 0.0;
  }
}
void applyNormalised(StreamControls& c, v3_param_id id, double normalised) {
  switch (id) {
    case kHarmonics:
      c.harmonicLevel = levelFromNormalised(normalised);
      break;
    case kListen:
      c.listen = switchFromNormalised(normalised);
      break;
    default:
      c.bypass = switchFromNormalised(normalised);
      break;
  }
}

std::string stateOf(const StreamControls& c) {
  std::string s;
  auto add = [&s](const std::string& token) {
    s += token;
    s.push_back('\0');
  };
  add(kStateBegin);
  const int values[kParameterCount] = {c.harmonicLevel, c.listen ? 1 : 0, c.bypass ? 1 : 0};
  for (uint32_t i = 0; i < kParameterCount; ++i) {
    add(kStateKeys[i]);
    add(std::to_string(values[i]));
  }
  add(kStateEnd);
  s.push_back(kStateTerminator);
  s.push_back('\0');
  return s;
}

// A saved value: an integer, perhaps with a fraction, which is dropped (the
// earlier builds read every value of ours with atoi).
std::optional<int64_t> stateValue(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits = i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 40);
  }
  if (i == digits) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9';) ++i;
  }
  if (i != text.size()) return std::nullopt;
  return negative ? -value : value;
}

// The controls a saved state gives, starting from `c` (a key the state
// lacks keeps its control); nothing for a damaged state. Sections of the
// earlier layout that this plug-in never wrote (a program, state keys) and
// unknown keys are passed over.
std::optional<StreamControls> controlsFromState(const std::string& bytes, StreamControls c) {
  size_t at = 0;
  auto next = [&](std::string& token) {
    if (at >= bytes.size() || bytes[at] == kStateTerminator) return false;
    const size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return false;
    token.assign(bytes, at, end - at);
    at = end + 1;
    return true;
  };
  std::string token, value;
  bool parameters = false;
  while (next(token)) {
    if (token == "__dpf_program__") {
      if (!next(value)) return std::nullopt;
    } else if (token == "__dpf_state_begin__") {
      while (true) {
        if (!next(token)) return std::nullopt;
        if (token == "__dpf_state_end__") break;
        if (!next(value)) return std::nullopt;
      }
    } else if (token == kStateBegin && !parameters) {
      while (true) {
        if (!next(token)) return std::nullopt;
        if (token == kStateEnd) break;
        if (!next(value)) return std::nullopt;
        const std::optional<int64_t> v = stateValue(value);
        if (!v) return std::nullopt;
        if (token == kStateKeys[kHarmonics]) c.harmonicLevel = clampHarmonicLevel(*v);
        if (token == kStateKeys[kListen]) c.listen = *v > 0;
        if (token == kStateKeys[kBypass]) c.bypass = *v > 0;
      }
      parameters = true;
    } else {
      return std::nullopt;
    }
  }
  if (!parameters || at >= bytes.size() || bytes[at] != kStateTerminator) return std::nullopt;
  return c;
}

// Reads a state through whatever pieces the host's stream hands over, up to
// the terminator or the stream's end.
bool readState(v3_bstream** stream, std::string& bytes) {
  char buffer[512];
  while (bytes.size() < kMaxStateBytes) {
    int32_t got = 0;
    if (v3_cpp_obj(stream)->read(stream, buffer, sizeof buffer, &got) != V3_OK || got <= 0) break;
    const size_t n = std::min(static_cast<size_t>(got), sizeof buffer);
    bytes.append(buffer, n);
    if (std::memchr(buffer, kStateTerminator, n)) break;
  }
  return bytes.size() < kMaxStateBytes;
}

bool writeState(v3_bstream** stream, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    int32_t wrote = 0;
    const v3_result r = v3_cpp_obj(stream)->write(stream, const_cast<char*>(bytes.data() + done),
                                                  static_cast<int32_t>(bytes.size() - done), &wrote);
    if (r != V3_OK || wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// What an interface pointer points to: the table of calls first (which the
// host reads), then the object it belongs to.
struct Plugin;
struct Face {
  const void* table;
  Plugin* plugin;
};

Plugin* pluginOf(void* self) {
  return static_cast<Face*>(self)->plugin;
}

static_assert(std::atomic<double>::is_always_lock_free, "the controller's values must not lock");

// The frames a stream at `sampleRate` delays its output by (its latency()).
uint32_t latencyAt(double sampleRate) {
  return static_cast<uint32_t>(viewLatency(viewStagesFor(sampleRate)));
}

struct Plugin {
  Face component, processor, controller, contextRequirements;
  std::atomic<uint32_t> references{0};

  // The controller's values, normalised.
  std::atomic<double> values[kParameterCount];
  // The processor's controls.
  SharedControls controls;
  std::atomic<bool> restartPending{true};
  // The rate setupProcessing gave; the stream takes it at its next restart.
  std::atomic<double> sampleRate{44100};
  v3_component_handler** handler = nullptr;  // main thread

  // Audio thread only.
  EnhancerStream stream;
  double streamRate = 44100;  // the stream's own
  static constexpr uint32_t kScratchFrames = 512;
  float zeros[kScratchFrames] = {};
  float scratch[2][kScratchFrames] = {};

  Plugin();
  ~Plugin() {
    if (handler) v3_cpp_obj_unref(handler);
  }

  void* face(const v3_tuid iid, const Face* asked) {
    if (same(iid, v3_funknown_iid) || same(iid, v3_component_iid)) return &component;
    if (same(iid, v3_plugin_base_iid)) return asked == &controller ? &controller : &component;
    if (same(iid, v3_audio_processor_iid)) return &processor;
    if (same(iid, v3_edit_controller_iid)) return &controller;
    if (same(iid, v3_process_context_requirements_iid)) return &contextRequirements;
    return nullptr;
  }

  void setValuesFrom(const StreamControls& c) {
    for (v3_param_id id = 0; id < kParameterCount; ++id) values[id].store(normalisedOf(c, id), std::memory_order_relaxed);
  }
  // The controls the controller shows.
  StreamControls shownControls() const {
    StreamControls c;
    for (v3_param_id id = 0; id < kParameterCount; ++id) {
      applyNormalised(c, id, values[id].load(std::memory_order_relaxed));
    }
    return c;
  }

  // The stream over frames [from, to) of the host's buffers; missing buffers
  // read as silence and write nowhere.
  void run(v3_process_data* data, int32_t from, int32_t to);
};

// ---- FUnknown, for every face of the plug-in

v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj) {
  Plugin* p = pluginOf(self);
  void* face = p->face(iid, static_cast<Face*>(self));
  *obj = face;
  if (!face) return result(V3_NO_INTERFACE);
  p->references.fetch_add(1, std::memory_order_relaxed);
  return V3_OK;
}
uint32_t V3_API ref(void* self) {
  return pluginOf(self)->references.fetch_add(1, std::memory_order_relaxed) + 1;
}
uint32_t V3_API unref(void* self) {
  Plugin* p = pluginOf(self);
  const uint32_t left = p->references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete p;
  return left;
}

// Initialisation holds nothing: the object works from its creation.
v3_result V3_API initialize(void*, v3_funknown**) {
  return V3_OK;
}
v3_result V3_API terminate(void*) {
  return V3_OK;
}

// ---- IComponent

v3_result V3_API getControllerClassId(void*, v3_tuid) {
  // No controller class of its own: the component is the controller.
  return result(V3_NOT_IMPLEMENTED);
}
v3_result V3_API setIoMode(void*, int32_t) {
  return result(V3_NOT_IMPLEMENTED);
}
int32_t V3_API busCount(void*, int32_t mediaType, int32_t direction) {
  return mediaType == V3_AUDIO && (direction == V3_INPUT || direction == V3_OUTPUT) ? 1 : 0;
}
v3_result V3_API busInfo(void*, int32_t mediaType, int32_t direction, int32_t index, v3_bus_info* info) {
  if (mediaType != V3_AUDIO || (direction != V3_INPUT && direction != V3_OUTPUT) || index != 0 || !info) {
    return result(V3_INVALID_ARG);
  }
  *info = {};
  info->media_type = V3_AUDIO;
  info->direction = direction;
  info->channel_count = 2;
  copyUtf16(info->bus_name, direction == V3_INPUT ? "Audio Input" : "Audio Output", 128);
  info->bus_type = V3_MAIN;
  info->flags = V3_DEFAULT_ACTIVE;
  return V3_OK;
}
v3_result V3_API routingInfo(void*, v3_routing_info*, v3_routing_info*) {
  return result(V3_NOT_IMPLEMENTED);
}
v3_result V3_API activateBus(void*, int32_t mediaType, int32_t direction, int32_t index, v3_bool) {
  const bool ours = mediaType == V3_AUDIO && (direction == V3_INPUT || direction == V3_OUTPUT) && index == 0;
  return ours ? result(V3_OK) : result(V3_INVALID_ARG);
}
v3_result V3_API setActive(void* self, v3_bool active) {
  if (active) pluginOf(self)->restartPending.store(true, std::memory_order_release);
  return V3_OK;
}
// Any thread: the processor takes the new controls at its next block or
// piece, the controller reports them at once.
v3_result V3_API setComponentStateOnComponent(void* self, v3_bstream** stream) {
  if (!stream) return result(V3_INVALID_ARG);
  Plugin* p = pluginOf(self);
  std::string bytes;
  if (!readState(stream, bytes)) return V3_FALSE;
  const std::optional<StreamControls> c = controlsFromState(bytes, p->controls.load());
  if (!c) return V3_FALSE;
  p->controls.store(*c);
  p->setValuesFrom(*c);
  if (p->handler) v3_cpp_obj(p->handler)->restart_component(p->handler, V3_RESTART_PARAM_VALUES_CHANGED);
  return V3_OK;
}
v3_result V3_API getComponentState(void* self, v3_bstream** stream) {
  if (!stream) return result(V3_INVALID_ARG);
  // What the controller shows: the newest value of each control, whether
  // the processor has applied it yet or the host set it on the controller
  // and will send it with a later block (a host may save in between).
  return writeState(stream, stateOf(pluginOf(self)->shownControls())) ? result(V3_OK) : result(V3_FALSE);
}

// ---- IAudioProcessor

v3_result V3_API setBusArrangements(void*, v3_speaker_arrangement* inputs, int32_t inputCount,
                                    v3_speaker_arrangement* outputs, int32_t outputCount) {
  constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;
  const bool stereo = inputCount == 1 && outputCount == 1 && inputs && outputs && inputs[0] == kStereo &&
                      outputs[0] == kStereo;
  return stereo ? result(V3_OK) : result(V3_FALSE);
}
v3_result V3_API busArrangement(void*, int32_t direction, int32_t index, v3_speaker_arrangement* arrangement) {
  if ((direction != V3_INPUT && direction != V3_OUTPUT) || index != 0 || !arrangement) return result(V3_INVALID_ARG);
  *arrangement = V3_SPEAKER_L | V3_SPEAKER_R;
  return V3_OK;
}
v3_result V3_API canProcessSampleSize(void*, int32_t size) {
  return size == V3_SAMPLE_32 ? result(V3_OK) : result(V3_FALSE);
}
uint32_t V3_API latencySamples(void* self) {
  return latencyAt(pluginOf(self)->sampleRate.load(std::memory_order_relaxed));
}
// Main thread, while the component is inactive.
v3_result V3_API setupProcessing(void* self, v3_process_setup* setup) {
  if (!setup || setup->symbolic_sample_size != V3_SAMPLE_32) return result(V3_FALSE);
  Plugin* p = pluginOf(self);
  const double before = p->sampleRate.load(std::memory_order_relaxed);
  if (setup->sample_rate == before) return V3_OK;
  p->sampleRate.store(setup->sample_rate, std::memory_order_relaxed);
  p->restartPending.store(true, std::memory_order_release);
  if (latencyAt(setup->sample_rate) != latencyAt(before) && p->handler) {
    v3_cpp_obj(p->handler)->restart_component(p->handler, V3_RESTART_LATENCY_CHANGED);
  }
  return V3_OK;
}
v3_result V3_API setProcessing(void*, v3_bool) {
  return V3_OK;
}
uint32_t V3_API tailSamples(void*) {
  return 0;
}

// The parameter changes of one process call in time order: a cursor into
// each queue of ours, merged by sample offset.
class Changes {
 public:
  Changes(v3_param_changes** changes, int32_t frames) : frames_(frames) {
    if (!changes) return;
    const int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
    for (int32_t i = 0; i < count && used_ < kMaxQueues; ++i) {
      v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, i);
      if (!queue) continue;
      Cursor& c = cursors_[used_];
      c.queue = queue;
      c.id = v3_cpp_obj(queue)->get_param_id(queue);
      if (c.id >= kParameterCount) continue;
      c.count = v3_cpp_obj(queue)->get_point_count(queue);
      c.index = 0;
      c.offset = 0;
      if (load(c)) ++used_;
    }
  }

  // The offset of the next change, or the block's length when none is left.
  int32_t nextOffset() const {
    int32_t next = frames_;
    for (int32_t i = 0; i < used_; ++i) {
      if (cursors_[i].index < cursors_[i].count) next = std::min(next, cursors_[i].offset);
    }
    return next;
  }
  bool pending() const {
    for (int32_t i = 0; i < used_; ++i) {
      if (cursors_[i].index < cursors_[i].count) return true;
    }
    return false;
  }
  // Every change at `offset`, in each queue's order.
  template <class Apply>
  void applyAt(int32_t offset, Apply apply) {
    for (int32_t i = 0; i < used_; ++i) {
      Cursor& c = cursors_[i];
      while (c.index < c.count && c.offset == offset) {
        apply(c.id, c.value);
        ++c.index;
        if (!load(c)) break;
      }
    }
  }

 private:
  static constexpr int32_t kMaxQueues = 8;
  struct Cursor {
    v3_param_value_queue** queue;
    v3_param_id id;
    int32_t count, index, offset;
    double value;
  };
  // The point at the cursor, its offset kept within the block and never
  // before the one it follows.
  bool load(Cursor& c) const {
    if (c.index >= c.count) return false;
    int32_t offset = 0;
    double value = 0;
    if (v3_cpp_obj(c.queue)->get_point(c.queue, c.index, &offset, &value) != V3_OK) {
      c.count = c.index;
      return false;
    }
    c.offset = std::clamp(offset, c.offset, frames_);
    c.value = value;
    return true;
  }

  Cursor cursors_[kMaxQueues] = {};
  int32_t used_ = 0;
  int32_t frames_;
};

void Plugin::run(v3_process_data* data, int32_t from, int32_t to) {
  auto channels = [](v3_audio_bus_buffers* buses, int32_t count, float*& left, float*& right) {
    left = right = nullptr;
    if (!buses || count < 1 || buses[0].num_channels < 2 || !buses[0].channel_buffers_32) return false;
    left = buses[0].channel_buffers_32[0];
    right = buses[0].channel_buffers_32[1];
    return left && right;
  };
  float *inLeft, *inRight, *outLeft, *outRight;
  const bool haveIn = channels(data->inputs, data->num_input_buses, inLeft, inRight);
  const bool haveOut = channels(data->outputs, data->num_output_buses, outLeft, outRight);
  stream.setControls(controls.load());
  if (haveIn && haveOut) {
    stream.processFloat(inLeft + from, inRight + from, outLeft + from, outRight + from, static_cast<uint32_t>(to - from));
    return;
  }
  for (int32_t at = from; at < to;) {
    const uint32_t n = std::min<uint32_t>(kScratchFrames, static_cast<uint32_t>(to - at));
    stream.processFloat(haveIn ? inLeft + at : zeros, haveIn ? inRight + at : zeros, haveOut ? outLeft + at : scratch[0],
                        haveOut ? outRight + at : scratch[1], n);
    at += static_cast<int32_t>(n);
  }
}

// Realtime: no allocation, no lock, no I/O.
v3_result V3_API process(void* self, v3_process_data* data) {
  if (!data || data->symbolic_sample_size != V3_SAMPLE_32) return result(V3_INVALID_ARG);
  Plugin* p = pluginOf(self);
  const int32_t frames = std::max(data->nframes, 0);
  if (p->restartPending.exchange(false, std::memory_order_acquire)) {
    const double rate = p->sampleRate.load(std::memory_order_relaxed);
    if (rate != p->streamRate) {
      p->streamRate = rate;
      p->stream.setSampleRate(rate);  // restarts it
    } else {
      p->stream.restart();
    }
  }

  const v3_process_context* ctx = data->ctx;
  const bool haveTransport = ctx && (ctx->state & V3_PROCESS_CTX_PROJECT_TIME_VALID);
  const bool playing = haveTransport && (ctx->state & V3_PROCESS_CTX_PLAYING);
  const int64_t songFrame = haveTransport ? ctx->project_time_in_samples : 0;

  Changes changes(data->input_params, frames);
  const auto apply = [p](v3_param_id id, double normalised) {
    switch (id) {
      case kHarmonics:
        p->controls.setHarmonicLevel(levelFromNormalised(normalised));
        break;
      case kListen:
        p->controls.setListen(switchFromNormalised(normalised));
        break;
      default:
        p->controls.setBypass(switchFromNormalised(normalised));
        break;
    }
    // The controller follows what the processor applies.
    StreamControls c;
    applyNormalised(c, id, normalised);
    const double shown = std::isnan(normalised) ? normalisedOf(c, id) : std::clamp(normalised, 0.0, 1.0);
    p->values[id].store(shown, std::memory_order_relaxed);
  };
  for (int32_t done = 0;;) {
    const int32_t next = changes.nextOffset();
    if (next > done) {
      if (haveTransport) p->stream.followTransport(playing, songFrame + done);
      p->run(data, done, next);
      done = next;
    }
    if (!changes.pending()) break;
    changes.applyAt(next, apply);
  }
  return V3_OK;
}

// ---- IProcessContextRequirements

uint32_t V3_API contextRequirements(void*) {
  return V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_TRANSPORT_STATE;
}

// ---- IEditController

v3_result V3_API setComponentStateOnController(void* self, v3_bstream** stream) {
  if (!stream) return result(V3_INVALID_ARG);
  Plugin* p = pluginOf(self);
  std::string bytes;
  if (!readState(stream, bytes)) return V3_FALSE;
  const std::optional<StreamControls> c = controlsFromState(bytes, p->shownControls());
  if (!c) return V3_FALSE;
  p->setValuesFrom(*c);
  return V3_OK;
}
// The controller has no state of its own.
v3_result V3_API setControllerState(void*, v3_bstream**) {
  return result(V3_NOT_IMPLEMENTED);
}
v3_result V3_API getControllerState(void*, v3_bstream**) {
  return result(V3_NOT_IMPLEMENTED);
}
int32_t V3_API parameterCount(void*) {
  return kParameterCount;
}
v3_result V3_API parameterInfo(void*, int32_t index, v3_param_info* info) {
  if (index < 0 || index >= int32_t{kParameterCount} || !info) return result(V3_INVALID_ARG);
  static constexpr const char* kTitles[kParameterCount] = {"Harmonics", "Listen", "Bypass"};
  *info = {};
  info->param_id = static_cast<v3_param_id>(index);
  copyUtf16(info->title, kTitles[index], 128);
  copyUtf16(info->short_title, kTitles[index], 128);
  info->step_count = index == kHarmonics ? kMaxHarmonicLevel - kMinHarmonicLevel : 1;
  info->default_normalised_value = normalisedOf(StreamControls{}, info->param_id);
  info->unit_id = 0;
  info->flags = V3_PARAM_CAN_AUTOMATE | (index == int32_t{kBypass} ? int32_t{V3_PARAM_IS_BYPASS} : 0);
  return V3_OK;
}
double V3_API normalisedToPlain(void*, v3_param_id id, double normalised) {
  if (id >= kParameterCount) return 0;
  StreamControls c;
  applyNormalised(c, id, normalised);
  return id == kHarmonics ? c.harmonicLevel : normalisedOf(c, id);
}
double V3_API plainToNormalised(void*, v3_param_id id, double plain) {
  if (id >= kParameterCount || std::isnan(plain)) return 0;
  const double range = id == kHarmonics ? kMaxHarmonicLevel : 1.0;
  return std::clamp(plain, 0.0, range) / range;
}
v3_result V3_API stringForValue(void* self, v3_param_id id, double normalised, v3_str_128 text) {
  if (id >= kParameterCount || !(normalised >= 0.0 && normalised <= 1.0)) return result(V3_INVALID_ARG);
  copyUtf16(text, std::to_string(static_cast<int>(normalisedToPlain(self, id, normalised))).c_str(), 128);
  return V3_OK;
}
v3_result V3_API valueForString(void* self, v3_param_id id, int16_t* text, double* normalised) {
  if (id >= kParameterCount || !text || !normalised) return result(V3_INVALID_ARG);
  char ascii[64];
  size_t n = 0;
  for (; n + 1 < sizeof ascii && text[n]; ++n) ascii[n] = text[n] > 0 && text[n] < 128 ? static_cast<char>(text[n]) : '?';
  ascii[n] = '\0';
  char* end = nullptr;
  const double plain = std::strtod(ascii, &end);
  if (end == ascii || std::isnan(plain)) return V3_FALSE;
  *normalised = plainToNormalised(self, id, plain);
  return V3_OK;
}
double V3_API parameterNormalised(void* self, v3_param_id id) {
  return id < kParameterCount ? pluginOf(self)->values[id].load(std::memory_order_relaxed) : 0.0;
}
v3_result V3_API setParameterNormalised(void* self, v3_param_id id, double normalised) {
  if (id >= kParameterCount || std::isnan(normalised)) return result(V3_INVALID_ARG);
  pluginOf(self)->values[id].store(std::clamp(normalised, 0.0, 1.0), std::memory_order_relaxed);
  return V3_OK;
}
v3_result V3_API setComponentHandler(void* self, v3_component_handler** handler) {
  Plugin* p = pluginOf(self);
  if (handler) v3_cpp_obj_ref(handler);
  if (p->handler) v3_cpp_obj_unref(p->handler);
  p->handler = handler;
  return V3_OK;
}
v3_plugin_view** V3_API createView(void*, const char*) {
  return nullptr;
}

const v3_component_cpp kComponentTable = {
    {queryInterface, ref, unref},
    {initialize, terminate},
    {getControllerClassId, setIoMode, busCount, busInfo, routingInfo, activateBus, setActive,
     setComponentStateOnComponent, getComponentState}};
const v3_audio_processor_cpp kProcessorTable = {
    {queryInterface, ref, unref},
    {setBusArrangements, busArrangement, canProcessSampleSize, latencySamples, setupProcessing, setProcessing, process,
     tailSamples}};
const v3_edit_controller_cpp kControllerTable = {
    {queryInterface, ref, unref},
    {initialize, terminate},
    {setComponentStateOnController, setControllerState, getControllerState, parameterCount, parameterInfo,
     stringForValue, valueForString, normalisedToPlain, plainToNormalised, parameterNormalised, setParameterNormalised,
     setComponentHandler, createView}};
const v3_process_context_requirements_cpp kContextRequirementsTable = {{queryInterface, ref, unref},
                                                                       {contextRequirements}};

Plugin::Plugin()
    : component{&kComponentTable, this},
      processor{&kProcessorTable, this},
      controller{&kControllerTable, this},
      contextRequirements{&kContextRequirementsTable, this} {
  setValuesFrom(controls.load());
}

// ---- The factory: one for the module, never freed.

struct Factory {
  const v3_plugin_factory_cpp* table;
  std::atomic<uint32_t> references{0};
  v3_funknown** host = nullptr;
};
Factory& factoryOf(void* self) {
  return *static_cast<Factory*>(self);
}

v3_result V3_API factoryQueryInterface(void* self, const v3_tuid iid, void** obj) {
  if (same(iid, v3_funknown_iid) || same(iid, v3_plugin_factory_iid) || same(iid, v3_plugin_factory_2_iid) ||
      same(iid, v3_plugin_factory_3_iid)) {
    factoryOf(self).references.fetch_add(1, std::memory_order_relaxed);
    *obj = self;
    return V3_OK;
  }
  *obj = nullptr;
  return result(V3_NO_INTERFACE);
}
uint32_t V3_API factoryRef(void* self) {
  return factoryOf(self).references.fetch_add(1, std::memory_order_relaxed) + 1;
}
uint32_t V3_API factoryUnref(void* self) {
  Factory& f = factoryOf(self);
  const uint32_t left = f.references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0 && f.host) {
    v3_cpp_obj_unref(f.host);
    f.host = nullptr;
  }
  return left;
}
v3_result V3_API factoryInfo(void*, v3_factory_info* info) {
  if (!info) return result(V3_INVALID_ARG);
  *info = {};
  copyText(info->vendor, kVendor, sizeof info->vendor);
  info->flags = 0x10;  // strings are Unicode
  return V3_OK;
}
int32_t V3_API classCount(void*) {
  return 1;
}
v3_result V3_API classInfo(void*, int32_t index, v3_class_info* info) {
  if (index != 0 || !info) return result(V3_INVALID_ARG);
  *info = {};
  std::memcpy(info->class_id, kClassId, sizeof(v3_tuid));
  info->cardinality = 0x7FFFFFFF;
  copyText(info->category, "Audio Module Class", sizeof info->category);
  copyText(info->name, kName, sizeof info->name);
  return V3_OK;
}
v3_result V3_API createInstance(void*, const v3_tuid classId, const v3_tuid iid, void** obj) {
  *obj = nullptr;
  if (!same(classId, kClassId)) return result(V3_NO_INTERFACE);
  auto* p = new (std::nothrow) Plugin;
  if (!p) return result(V3_NOMEM);
  void* face = p->face(iid, &p->component);
  if (!face) {
    delete p;
    return result(V3_NO_INTERFACE);
  }
  p->references.store(1, std::memory_order_relaxed);
  *obj = face;
  return V3_OK;
}
v3_result V3_API classInfo2(void*, int32_t index, v3_class_info_2* info) {
  if (index != 0 || !info) return result(V3_INVALID_ARG);
  *info = {};
  std::memcpy(info->class_id, kClassId, sizeof(v3_tuid));
  info->cardinality = 0x7FFFFFFF;
  copyText(info->category, "Audio Module Class", sizeof info->category);
  copyText(info->name, kName, sizeof info->name);
  info->class_flags = 0;
  copyText(info->sub_categories, kSubCategories, sizeof info->sub_categories);
  copyText(info->vendor, kVendor, sizeof info->vendor);
  copyText(info->version, LUMINAURAL_VERSION_TRIPLE, sizeof info->version);
  copyText(info->sdk_version, kSdkVersion, sizeof info->sdk_version);
  return V3_OK;
}
v3_result V3_API classInfoUtf16(void*, int32_t index, v3_class_info_3* info) {
  if (index != 0 || !info) return result(V3_INVALID_ARG);
  *info = {};
  std::memcpy(info->class_id, kClassId, sizeof(v3_tuid));
  info->cardinality = 0x7FFFFFFF;
  copyText(info->category, "Audio Module Class", sizeof info->category);
  copyUtf16(info->name, kName, 64);
  info->class_flags = 0;
  copyText(info->sub_categories, kSubCategories, sizeof info->sub_categories);
  copyUtf16(info->vendor, kVendor, 64);
  copyUtf16(info->version, LUMINAURAL_VERSION_TRIPLE, 64);
  copyUtf16(info->sdk_version, kSdkVersion, 64);
  return V3_OK;
}
v3_result V3_API setHostContext(void* self, v3_funknown** host) {
  Factory& f = factoryOf(self);
  if (host) v3_cpp_obj_ref(host);
  if (f.host) v3_cpp_obj_unref(f.host);
  f.host = host;
  return V3_OK;
}

const v3_plugin_factory_cpp kFactoryTable = {{factoryQueryInterface, factoryRef, factoryUnref},
                                             {factoryInfo, classCount, classInfo, createInstance},
                                             {classInfo2},
                                             {classInfoUtf16, setHostContext}};
Factory gFactory{&kFactoryTable};

}  // namespace

#if defined(_WIN32)
#define LUMINAURAL_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define LUMINAURAL_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

LUMINAURAL_VST3_EXPORT const void* GetPluginFactory() {
  gFactory.references.fetch_add(1, std::memory_order_relaxed);
  return &gFactory;
}

// The module holds nothing that needs setting up or tearing down.
#if defined(_WIN32)
LUMINAURAL_VST3_EXPORT bool InitDll() {
  return true;
}
LUMINAURAL_VST3_EXPORT bool ExitDll() {
  return true;
}
#else
LUMINAURAL_VST3_EXPORT bool ModuleEntry(void*) {
  return true;
}
LUMINAURAL_VST3_EXPORT bool ModuleExit() {
  return true;
}
#endif
