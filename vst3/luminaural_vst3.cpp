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
// keeps its own controls in the plug-in core's driver, which only process()
// changes (at each change's sample offset: the block is split there) and
// state loads. A saved state holds the controller's values, the newest of
// both. Both live in atomics, so any thread may load a state while audio
// runs. The table, the state's layout, the restarts (activation, a new
// rate, the song position) and the latency are the core's (daw_core/);
// a setup that changes the latency tells the host through the component
// handler (restartComponent with kLatencyChanged), so it compensates anew.
//
// The editor (createView, X11 or HWND embedded) is a view object of its own
// that holds the plug-in while it lives. It runs on the host's main thread,
// driven on Linux by the timer of the run loop the host's frame offers, on
// Windows by its own window's timer; its edits
// go to the host as beginEdit / performEdit / endEdit, and the host sends
// them back to the processor with its blocks as every other change.
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "daw_core/host_block.h"
#include "daw_core/parameters.h"
#include "daw_core/saved_state.h"
#include "luminaural_version.h"
#if defined(LUMINAURAL_EDITOR)
#include <travesty/view.h>

#include <memory>

#include "editor/editor.h"
#endif

namespace {

using namespace luminaural;
using namespace luminaural::daw;

// Frozen. The 16 bytes 20465044 73616C63 6E6D754C 00000000 as hosts read
// them on every platform: V3_ID lays the words out in order where hosts
// read bytes, and as a COM GUID where they read one (Windows).
constexpr v3_tuid kClassId = V3_ID(0x20465044, 0x73616C63, 0x6E6D754C, 0x00000000);
constexpr char kName[] = "Luminaural";
constexpr char kVendor[] = "Luminaural";
constexpr char kSubCategories[] = "Fx|Stereo";
constexpr char kSdkVersion[] = "Travesty 3.7.4";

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

// The host's normalised values.
double normalisedOf(const StreamControls& c, v3_param_id id) {
  return normalisedFromPlain(id, plainValue(c, id));
}

// The controls a saved state gives, starting from `c`; nothing for a state
// the core refuses.
std::optional<StreamControls> controlsFromState(const std::string& bytes, StreamControls c) {
  if (!decodeState(StateLayout::kText, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c)) {
    return std::nullopt;
  }
  return c;
}

// Reads a state through whatever pieces the host's stream hands over, up to
// the end byte or the stream's end; a stream longer than any state of ours
// is not one.
bool readState(v3_bstream** stream, std::string& bytes) {
  char buffer[512];
  while (bytes.size() < kMaxStateBytes) {
    int32_t got = 0;
    if (v3_cpp_obj(stream)->read(stream, buffer, sizeof buffer, &got) != V3_OK || got <= 0) break;
    const size_t n = std::min(static_cast<size_t>(got), sizeof buffer);
    bytes.append(buffer, n);
    if (std::memchr(buffer, kTextStateEnd, n)) break;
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

struct Plugin {
  Face component, processor, controller, contextRequirements;
  std::atomic<uint32_t> references{0};

  // The controller's values, normalised.
  std::atomic<double> values[kParameterCount];
  // The processor's controls, its stream, its restarts and its rate.
  HostBlockDriver driver;
  v3_component_handler** handler = nullptr;  // main thread
#if defined(LUMINAURAL_EDITOR)
  // The size the last view had, as at scale 1, for the next (main thread).
  editor::PixelSize editorSize = editor::minimumSize(1);
#endif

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
    for (v3_param_id id = 0; id < kParameterCount; ++id)
      values[id].store(normalisedOf(c, id), std::memory_order_relaxed);
  }
  // The controls the controller shows.
  StreamControls shownControls() const {
    StreamControls c;
    for (v3_param_id id = 0; id < kParameterCount; ++id) {
      setPlainValue(c, id, plainFromNormalised(id, values[id].load(std::memory_order_relaxed)));
    }
    return c;
  }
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
  if (active) pluginOf(self)->driver.requestRestart();
  return V3_OK;
}
// Any thread: the processor takes the new controls at its next block or
// piece, the controller reports them at once.
v3_result V3_API setComponentStateOnComponent(void* self, v3_bstream** stream) {
  if (!stream) return result(V3_INVALID_ARG);
  Plugin* p = pluginOf(self);
  std::string bytes;
  if (!readState(stream, bytes)) return V3_FALSE;
  const std::optional<StreamControls> c = controlsFromState(bytes, p->driver.controlsNow());
  if (!c) return V3_FALSE;
  p->driver.controls().store(*c);
  p->setValuesFrom(*c);
  if (p->handler) v3_cpp_obj(p->handler)->restart_component(p->handler, V3_RESTART_PARAM_VALUES_CHANGED);
  return V3_OK;
}
v3_result V3_API getComponentState(void* self, v3_bstream** stream) {
  if (!stream) return result(V3_INVALID_ARG);
  // What the controller shows: the newest value of each control, whether
  // the processor has applied it yet or the host set it on the controller
  // and will send it with a later block (a host may save in between).
  return writeState(stream, encodeState(StateLayout::kText, pluginOf(self)->shownControls())) ? result(V3_OK)
                                                                                              : result(V3_FALSE);
}

// ---- IAudioProcessor

v3_result V3_API setBusArrangements(void*, v3_speaker_arrangement* inputs, int32_t inputCount,
                                    v3_speaker_arrangement* outputs, int32_t outputCount) {
  constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;
  const bool stereo =
      inputCount == 1 && outputCount == 1 && inputs && outputs && inputs[0] == kStereo && outputs[0] == kStereo;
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
  return pluginOf(self)->driver.latency();
}
// Main thread, while the component is inactive.
v3_result V3_API setupProcessing(void* self, v3_process_setup* setup) {
  if (!setup || setup->symbolic_sample_size != V3_SAMPLE_32) return result(V3_FALSE);
  Plugin* p = pluginOf(self);
  if (p->driver.setSampleRate(setup->sample_rate) && p->handler) {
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

  // The next change in time order, as the driver's event; false when none
  // is left.
  bool next(HostEvent& e) {
    Cursor* first = nullptr;
    for (int32_t i = 0; i < used_; ++i) {
      Cursor& c = cursors_[i];
      if (c.index < c.count && (!first || c.offset < first->offset)) first = &c;
    }
    if (!first) return false;
    e = HostEvent::parameter(static_cast<uint32_t>(first->offset), first->id,
                             plainFromNormalised(first->id, first->value));
    lastId_ = first->id;
    lastValue_ = first->value;
    ++first->index;
    load(*first);
    return true;
  }
  // The normalised value of the change next() gave last.
  v3_param_id lastId() const { return lastId_; }
  double lastValue() const { return lastValue_; }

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
  v3_param_id lastId_ = 0;
  double lastValue_ = 0;
};

// The host's first stereo bus, or nulls where it has none.
void channels(v3_audio_bus_buffers* buses, int32_t count, float* (&ch)[2]) {
  ch[0] = ch[1] = nullptr;
  if (!buses || count < 1 || buses[0].num_channels < 2 || !buses[0].channel_buffers_32) return;
  ch[0] = buses[0].channel_buffers_32[0];
  ch[1] = buses[0].channel_buffers_32[1];
}

// Realtime: no allocation, no lock, no I/O.
v3_result V3_API process(void* self, v3_process_data* data) {
  if (!data || data->symbolic_sample_size != V3_SAMPLE_32) return result(V3_INVALID_ARG);
  Plugin* p = pluginOf(self);
  const int32_t frames = std::max(data->nframes, 0);
  float* in[2];
  float* out[2];
  channels(data->inputs, data->num_input_buses, in);
  channels(data->outputs, data->num_output_buses, out);
  const float* const input[2] = {in[0], in[1]};

  // The transport describes the block's first frame.
  const v3_process_context* ctx = data->ctx;
  bool transport = ctx && (ctx->state & V3_PROCESS_CTX_PROJECT_TIME_VALID);
  Changes changes(data->input_params, frames);
  p->driver.process(input, out, static_cast<uint32_t>(frames), [&](HostEvent& e) {
    if (transport) {
      transport = false;
      e = HostEvent::transport(0, (ctx->state & V3_PROCESS_CTX_PLAYING) != 0,
                               static_cast<double>(ctx->project_time_in_samples));
      return true;
    }
    if (!changes.next(e)) return false;
    // The controller follows what the processor applies.
    const double n = changes.lastValue();
    const v3_param_id id = changes.lastId();
    const double shown = std::isnan(n) ? normalisedFromPlain(id, quantisedValue(id, n)) : std::clamp(n, 0.0, 1.0);
    p->values[id].store(shown, std::memory_order_relaxed);
    return true;
  });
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
  if (index < 0 || !isParameter(static_cast<uint32_t>(index)) || !info) return result(V3_INVALID_ARG);
  const Parameter& p = kParameters[index];
  *info = {};
  info->param_id = static_cast<v3_param_id>(index);
  copyUtf16(info->title, p.name, 128);
  copyUtf16(info->short_title, p.name, 128);
  copyUtf16(info->units, p.unit, 128);
  info->step_count = static_cast<int32_t>(p.stepCount);
  info->default_normalised_value = normalisedFromPlain(info->param_id, p.defaultValue);
  info->unit_id = 0;
  info->flags = V3_PARAM_CAN_AUTOMATE | (p.isBypass ? int32_t{V3_PARAM_IS_BYPASS} : 0);
  return V3_OK;
}
// The plain value the control takes for a normalised one.
double V3_API normalisedToPlain(void*, v3_param_id id, double normalised) {
  return isParameter(id) ? quantisedValue(id, plainFromNormalised(id, normalised)) : 0.0;
}
double V3_API plainToNormalised(void*, v3_param_id id, double plain) {
  if (!isParameter(id) || std::isnan(plain)) return 0;
  return normalisedFromPlain(id, plain);
}
v3_result V3_API stringForValue(void*, v3_param_id id, double normalised, v3_str_128 text) {
  if (!isParameter(id) || !(normalised >= 0.0 && normalised <= 1.0)) return result(V3_INVALID_ARG);
  char ascii[32];
  if (!textOfValue(id, plainFromNormalised(id, normalised), ascii, sizeof ascii)) return result(V3_INVALID_ARG);
  copyUtf16(text, ascii, 128);
  return V3_OK;
}
v3_result V3_API valueForString(void*, v3_param_id id, int16_t* text, double* normalised) {
  if (!isParameter(id) || !text || !normalised) return result(V3_INVALID_ARG);
  char ascii[64];
  size_t n = 0;
  for (; n + 1 < sizeof ascii && text[n]; ++n)
    ascii[n] = text[n] > 0 && text[n] < 128 ? static_cast<char>(text[n]) : '?';
  ascii[n] = '\0';
  double plain = 0;
  if (!valueOfText(id, ascii, plain)) return V3_FALSE;
  *normalised = normalisedFromPlain(id, plain);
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
#if defined(LUMINAURAL_EDITOR)
v3_plugin_view** newView(Plugin* p);
v3_plugin_view** V3_API createView(void* self, const char* name) {
  if (!name || std::strcmp(name, "editor") != 0) return nullptr;
  return newView(pluginOf(self));
}
#else
v3_plugin_view** V3_API createView(void*, const char*) {
  return nullptr;
}
#endif

const v3_component_cpp kComponentTable = {{queryInterface, ref, unref},
                                          {initialize, terminate},
                                          {getControllerClassId, setIoMode, busCount, busInfo, routingInfo, activateBus,
                                           setActive, setComponentStateOnComponent, getComponentState}};
const v3_audio_processor_cpp kProcessorTable = {{queryInterface, ref, unref},
                                                {setBusArrangements, busArrangement, canProcessSampleSize,
                                                 latencySamples, setupProcessing, setProcessing, process, tailSamples}};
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
  setValuesFrom(driver.controlsNow());
}

#if defined(LUMINAURAL_EDITOR)
// ---- The editor's view. Main thread, all of it.

struct View;
struct ViewFace {
  const void* table;
  View* view;
};
View* viewOf(void* self) {
  return static_cast<ViewFace*>(self)->view;
}

struct View final : editor::EditorHost {
  ViewFace face, scale, timer;
  std::atomic<uint32_t> references{1};
  Plugin* plugin;
  v3_plugin_frame** frame = nullptr;
  v3_run_loop** loop = nullptr;
  std::unique_ptr<editor::Editor> editor;
  double factor = 1;
  // In window pixels at the factor, the same size for the eye when the
  // factor changes; the plug-in keeps it for its next view.
  editor::PixelSize size;
  // Whether the host gave the scale (IPlugViewContentScaleSupport); until
  // it does, the editor takes its monitor's.
  bool hostScaled = false;

  View(Plugin* p);
  ~View() {
    close();
    if (frame) v3_cpp_obj_unref(frame);
    unref(&plugin->component);
  }

  void* faceFor(const v3_tuid iid) {
    if (same(iid, v3_funknown_iid) || same(iid, v3_plugin_view_iid)) return &face;
    if (same(iid, v3_plugin_view_content_scale_iid)) return &scale;
    if (same(iid, v3_timer_handler_iid)) return &timer;
    return nullptr;
  }
  void close() {
    if (loop) {
      v3_cpp_obj(loop)->unregister_timer(loop, reinterpret_cast<v3_timer_handler**>(&timer));
      v3_cpp_obj_unref(loop);
      loop = nullptr;
    }
    if (editor) {
      editor.reset();
      plugin->driver.meters().setWanted(false);
    }
  }
  v3_view_rect rect() const {
    v3_view_rect r = {};
    r.right = static_cast<int32_t>(size.width);
    r.bottom = static_cast<int32_t>(size.height);
    return r;
  }
  // The size the editor takes within a host's rectangle (an empty or
  // inverted one as nothing, so the smallest).
  editor::PixelSize fit(const v3_view_rect& r) const {
    const auto extent = [](int32_t from, int32_t to) { return to > from ? static_cast<uint32_t>(to - from) : 0u; };
    return editor::fitSize(extent(r.left, r.right), extent(r.top, r.bottom), factor);
  }
  void setSize(editor::PixelSize s) {
    size = s;
    plugin->editorSize = editor::rescaled(s, factor, 1);
    if (editor) editor->setSize(s.width, s.height);
  }

  void beginEdit(uint32_t id) override {
    if (plugin->handler) v3_cpp_obj(plugin->handler)->begin_edit(plugin->handler, id);
  }
  void performEdit(uint32_t id, double plain) override {
    const double normalised = normalisedFromPlain(id, plain);
    plugin->values[id].store(normalised, std::memory_order_relaxed);
    if (plugin->handler) v3_cpp_obj(plugin->handler)->perform_edit(plugin->handler, id, normalised);
  }
  void endEdit(uint32_t id) override {
    if (plugin->handler) v3_cpp_obj(plugin->handler)->end_edit(plugin->handler, id);
  }
  StreamControls controls() override { return plugin->shownControls(); }
  editor::MeterReading meters() override { return editor::readMeters(plugin->driver.meters()); }
};

v3_result V3_API viewQueryInterface(void* self, const v3_tuid iid, void** obj) {
  View* v = viewOf(self);
  *obj = v->faceFor(iid);
  if (!*obj) return result(V3_NO_INTERFACE);
  v->references.fetch_add(1, std::memory_order_relaxed);
  return V3_OK;
}
uint32_t V3_API viewRef(void* self) {
  return viewOf(self)->references.fetch_add(1, std::memory_order_relaxed) + 1;
}
uint32_t V3_API viewUnref(void* self) {
  View* v = viewOf(self);
  const uint32_t left = v->references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete v;
  return left;
}

// X11 on Linux, HWND on Windows.
v3_result V3_API viewPlatformSupported(void*, const char* type) {
  return type && std::strcmp(type, V3_VIEW_PLATFORM_TYPE_NATIVE) == 0 ? result(V3_OK) : result(V3_FALSE);
}
// On Linux the editor needs the host's timer: without a run loop from the
// frame it does not open. On Windows it has its own.
v3_result V3_API viewAttached(void* self, void* parent, const char* type) {
  View* v = viewOf(self);
  if (v->editor || !parent || viewPlatformSupported(self, type) != V3_OK) return result(V3_FALSE);
  if constexpr (!editor::kOwnTimer) {
    if (!v->frame) return result(V3_FALSE);
    v3_run_loop** loop = nullptr;
    if (v3_cpp_obj_query_interface(v->frame, v3_run_loop_iid, &loop) != V3_OK || !loop) return result(V3_FALSE);
    v->loop = loop;
  }
  const auto window = reinterpret_cast<uintptr_t>(parent);
  const double scale = v->hostScaled ? v->factor : editor::monitorScale(window);
  // The monitor's scale differs from the one getSize answered at: the same
  // size for the eye at this one, which the frame is asked for once open.
  const bool rescaled = scale != v->factor;
  if (rescaled) {
    v->size = editor::rescaled(v->size, v->factor, scale);
    v->factor = scale;
  }
  v->editor = editor::Editor::open(*v, window, scale, true);
  if (!v->editor) {
    v->close();
    return result(V3_FALSE);
  }
  v->editor->setSize(v->size.width, v->size.height);
  v->plugin->driver.meters().setWanted(true);
  if (rescaled && v->frame) {
    v3_view_rect r = v->rect();
    v3_cpp_obj(v->frame)->resize_view(v->frame, reinterpret_cast<v3_plugin_view**>(&v->face), &r);
  }
  if (!v->loop) return V3_OK;
  if (v3_cpp_obj(v->loop)->register_timer(v->loop, reinterpret_cast<v3_timer_handler**>(&v->timer), 33) != V3_OK) {
    v3_cpp_obj_unref(v->loop);
    v->loop = nullptr;
    v->close();
    return result(V3_FALSE);
  }
  return V3_OK;
}
v3_result V3_API viewRemoved(void* self) {
  viewOf(self)->close();
  return V3_OK;
}
// Keys and the wheel reach the editor's own window; none come this way.
v3_result V3_API viewWheel(void*, float) {
  return result(V3_FALSE);
}
v3_result V3_API viewKey(void*, int16_t, int16_t, int16_t) {
  return result(V3_FALSE);
}
v3_result V3_API viewGetSize(void* self, v3_view_rect* r) {
  if (!r) return result(V3_INVALID_ARG);
  *r = viewOf(self)->rect();
  return V3_OK;
}
// The host's new size: the view takes the nearest it can (checkSizeConstraint's
// answer), and says false where that is not the size given.
v3_result V3_API viewOnSize(void* self, v3_view_rect* r) {
  if (!r) return result(V3_INVALID_ARG);
  View* v = viewOf(self);
  v->setSize(v->fit(*r));
  const v3_view_rect mine = v->rect();
  return r->right - r->left == mine.right && r->bottom - r->top == mine.bottom ? result(V3_OK) : result(V3_FALSE);
}
v3_result V3_API viewFocus(void*, v3_bool) {
  return V3_OK;
}
v3_result V3_API viewSetFrame(void* self, v3_plugin_frame** frame) {
  View* v = viewOf(self);
  if (frame) v3_cpp_obj_ref(frame);
  if (v->frame) v3_cpp_obj_unref(v->frame);
  v->frame = frame;
  return V3_OK;
}
v3_result V3_API viewCanResize(void*) {
  return V3_OK;
}
// The aspect kept, within the smallest and largest sizes at the factor.
v3_result V3_API viewSizeConstraint(void* self, v3_view_rect* r) {
  if (!r) return result(V3_INVALID_ARG);
  const editor::PixelSize fitted = viewOf(self)->fit(*r);
  r->right = r->left + static_cast<int32_t>(fitted.width);
  r->bottom = r->top + static_cast<int32_t>(fitted.height);
  return V3_OK;
}
v3_result V3_API viewSetScale(void* self, float factor) {
  View* v = viewOf(self);
  if (!(factor >= 0.5f && factor <= 4.0f)) return result(V3_FALSE);
  v->size = editor::rescaled(v->size, v->factor, factor);
  v->factor = factor;
  v->hostScaled = true;
  if (v->editor && !v->editor->setScale(factor)) return result(V3_FALSE);
  if (v->editor && v->frame) {
    v3_view_rect r = v->rect();
    v3_cpp_obj(v->frame)->resize_view(v->frame, reinterpret_cast<v3_plugin_view**>(&v->face), &r);
  }
  return V3_OK;
}
void V3_API viewOnTimer(void* self) {
  View* v = viewOf(self);
  if (v->editor) v->editor->idle();
}

const v3_plugin_view_cpp kViewTable = {
    {viewQueryInterface, viewRef, viewUnref},
    {viewPlatformSupported, viewAttached, viewRemoved, viewWheel, viewKey, viewKey, viewGetSize, viewOnSize, viewFocus,
     viewSetFrame, viewCanResize, viewSizeConstraint}};
const v3_plugin_view_content_scale_cpp kViewScaleTable = {{viewQueryInterface, viewRef, viewUnref}, {viewSetScale}};
const v3_timer_handler_cpp kViewTimerTable = {{viewQueryInterface, viewRef, viewUnref}, {viewOnTimer}};

View::View(Plugin* p)
    : face{&kViewTable, this},
      scale{&kViewScaleTable, this},
      timer{&kViewTimerTable, this},
      plugin(p),
      // Until the host gives a scale, the screen's (the parent's monitor
      // is known at attached).
      factor(editor::monitorScale(0)),
      size(editor::rescaled(p->editorSize, 1, factor)) {
  ref(&p->component);
}

v3_plugin_view** newView(Plugin* p) {
  auto* v = new (std::nothrow) View(p);
  return v ? reinterpret_cast<v3_plugin_view**>(&v->face) : nullptr;
}
#endif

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
