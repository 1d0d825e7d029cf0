// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The effect as a CLAP plug-in: one stereo input, one stereo output and the
// stream's three controls. Everything a listener hears is decided by the
// stream; this file only translates the host's calls to it.
//
// The plug-in id is frozen (hosts find a saved project's plug-in by it);
// the parameters, the saved state, the block split at its events, the
// restarts and the latency are the plug-in core's (daw_core/). Parameter
// events and the transport (the process call's, and each transport event)
// become the driver's events at their frames; params.flush and state loads
// may come from other threads than the audio one. Activation gives the
// driver the host's rate, whose latency clap.latency reports (before any,
// 44.1 kHz's).
//
// The editor (clap.gui, X11 or Win32 embedded) lives on the main thread and
// is driven on Linux by the host's timer (clap.timer-support), on Windows by
// its own window's timer. Its scale is the host's (set_scale), or else on
// Windows its monitor's. Its edits go to the
// plug-in's controls at once and to the host as gesture and value events,
// handed over by the next process() or params.flush (request_flush asks
// for one when the host is not processing).
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>
#include <clap/plugin.h>
#include <clap/process.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(LUMINAURAL_EDITOR)
#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#endif

#include "clap/clap_transport.h"
#include "clap/gesture_queue.h"
#include "daw_core/host_block.h"
#include "daw_core/parameters.h"
#include "daw_core/saved_state.h"
#if defined(LUMINAURAL_EDITOR)
#include "editor/editor.h"
#endif
#include "luminaural_version.h"

namespace {

using namespace luminaural::daw;
using luminaural::StreamControls;

constexpr char kPluginId[] = "org.luminaural.enhancer";
const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO, CLAP_PLUGIN_FEATURE_DISTORTION,
                           nullptr};

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    kPluginId,
    "Luminaural",
    "Luminaural",
    "",
    "",
    "",
    LUMINAURAL_VERSION_TRIPLE,
    "Bandwidth extender and harmonic booster: replays each channel's high-frequency part a fifth higher, weighted by "
    "the music's level, and mixes it back. Integer arithmetic, bit-identical to the Luminaural Winamp plug-in on "
    "16-bit audio.",
    kFeatures,
};

// The audio ports' id, the one the releases reported (and hosts may keep).
constexpr clap_id kStereoPortId = 0x7ffffffdu;

class Plugin final
#if defined(LUMINAURAL_EDITOR)
    : luminaural::editor::EditorHost
#endif
{
 public:
  explicit Plugin(const clap_host_t* host) : host_(host) {
    clap_.desc = &kDescriptor;
    clap_.plugin_data = this;
    clap_.init = init;
    clap_.destroy = destroy;
    clap_.activate = activate;
    clap_.deactivate = deactivate;
    clap_.start_processing = startProcessing;
    clap_.stop_processing = stopProcessing;
    clap_.reset = reset;
    clap_.process = process;
    clap_.get_extension = extension;
    clap_.on_main_thread = onMainThread;
  }
  const clap_plugin_t* clap() const {
    return &clap_;
  }

  static const clap_plugin_params_t kParams;
  static const clap_plugin_state_t kState;
  static const clap_plugin_audio_ports_t kAudioPorts;
  static const clap_plugin_latency_t kLatency;
#if defined(LUMINAURAL_EDITOR)
  static const clap_plugin_gui_t kGui;
  static const clap_plugin_timer_support_t kTimer;
#endif

 private:
  static Plugin* self(const clap_plugin_t* plugin) {
    return static_cast<Plugin*>(plugin->plugin_data);
  }

  static bool CLAP_ABI init(const clap_plugin_t* plugin) {
    Plugin* p = self(plugin);
    if (p->host_->get_extension) {
      p->hostParams_ = static_cast<const clap_host_params_t*>(p->host_->get_extension(p->host_, CLAP_EXT_PARAMS));
#if defined(LUMINAURAL_EDITOR)
      p->hostTimer_ =
          static_cast<const clap_host_timer_support_t*>(p->host_->get_extension(p->host_, CLAP_EXT_TIMER_SUPPORT));
      p->hostGui_ = static_cast<const clap_host_gui_t*>(p->host_->get_extension(p->host_, CLAP_EXT_GUI));
#endif
    }
    return true;
  }
  // Main thread. A host may destroy the plug-in with its editor open.
  static void CLAP_ABI destroy(const clap_plugin_t* plugin) {
#if defined(LUMINAURAL_EDITOR)
    guiDestroy(plugin);
#endif
    delete self(plugin);
  }

  // Main thread, while inactive: hosts read the latency for the rate here.
  static bool CLAP_ABI activate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t) {
    if (!(sampleRate > 0)) return false;
    Plugin* p = self(plugin);
    p->driver_.setSampleRate(sampleRate);
    p->driver_.requestRestart();
    return true;
  }
  static void CLAP_ABI deactivate(const clap_plugin_t*) {}
  static bool CLAP_ABI startProcessing(const clap_plugin_t*) {
    return true;
  }
  static void CLAP_ABI stopProcessing(const clap_plugin_t*) {}
  // Audio thread: a full reset of the processing state.
  static void CLAP_ABI reset(const clap_plugin_t* plugin) {
    self(plugin)->driver_.requestRestart();
  }
  static void CLAP_ABI onMainThread(const clap_plugin_t*) {}

  static const void* CLAP_ABI extension(const clap_plugin_t*, const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
#if defined(LUMINAURAL_EDITOR)
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimer;
#endif
    return nullptr;
  }

  // An event as the driver's, at its frame: core-namespace parameter
  // values and transports; any other event is none of ours.
  HostEvent eventOf(const clap_event_header_t& event) const {
    if (event.space_id == CLAP_CORE_EVENT_SPACE_ID) {
      if (event.type == CLAP_EVENT_PARAM_VALUE && event.size >= sizeof(clap_event_param_value_t)) {
        const auto& v = reinterpret_cast<const clap_event_param_value_t&>(event);
        return HostEvent::parameter(event.time, v.param_id, v.value);
      }
      if (event.type == CLAP_EVENT_TRANSPORT && event.size >= sizeof(clap_event_transport_t)) {
        return transportOf(reinterpret_cast<const clap_event_transport_t&>(event), event.time);
      }
    }
    return HostEvent::other(event.time);
  }
  // A transport without a timeline says where the song is nowhere; an
  // active loop goes with it, for the driver to wrap at its end.
  HostEvent transportOf(const clap_event_transport_t& t, uint32_t frame) const {
    const double rate = driver_.sampleRate();
    double position = std::numeric_limits<double>::quiet_NaN();
    luminaural::clap::transportPosition(t, rate, position);
    const bool playing = luminaural::clap::transportPlaying(t);
    double start = 0, end = 0;
    if (luminaural::clap::transportLoop(t, rate, start, end)) {
      return HostEvent::transportLooping(frame, playing, position, start, end);
    }
    return HostEvent::transport(frame, playing, position);
  }

  // Realtime: no allocation, no locks, no I/O.
  static clap_process_status CLAP_ABI process(const clap_plugin_t* plugin, const clap_process_t* process) {
    return self(plugin)->run(*process);
  }
  clap_process_status run(const clap_process_t& p) {
    const uint32_t frames = p.frames_count;
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    if (frames > 0) {
      if (p.audio_inputs_count < 1 || p.audio_outputs_count < 1 || !p.audio_inputs || !p.audio_outputs) {
        return CLAP_PROCESS_ERROR;
      }
      const clap_audio_buffer_t& i = p.audio_inputs[0];
      const clap_audio_buffer_t& o = p.audio_outputs[0];
      if (i.channel_count < 2 || o.channel_count < 2 || !i.data32 || !o.data32) return CLAP_PROCESS_ERROR;
      in[0] = i.data32[0];
      in[1] = i.data32[1];
      out[0] = o.data32[0];
      out[1] = o.data32[1];
      if (!in[0] || !in[1] || !out[0] || !out[1]) return CLAP_PROCESS_ERROR;
    }
    // The process call's transport describes the block's first frame.
    bool first = p.transport != nullptr;
    const uint32_t count = p.in_events ? p.in_events->size(p.in_events) : 0;
    uint32_t k = 0;
    driver_.process(in, out, frames, [&](HostEvent& e) {
      if (first) {
        first = false;
        e = transportOf(*p.transport, 0);
        return true;
      }
      while (k < count) {
        const clap_event_header_t* event = p.in_events->get(p.in_events, k++);
        if (!event) continue;
        e = eventOf(*event);
        return true;
      }
      return false;
    });
    sendGestures(p.out_events);
    return CLAP_PROCESS_CONTINUE;
  }

  // The editor's queued edits as the host's events, in order; what the
  // host does not take stays queued for the next call.
  void sendGestures(const clap_output_events_t* out) {
    if (!out || !out->try_push) return;
    luminaural::clap::Gesture g;
    while (gestures_.peek(g)) {
      bool pushed = false;
      if (g.kind == luminaural::clap::Gesture::Kind::kValue) {
        clap_event_param_value_t v = {};
        v.header = {sizeof v, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        v.param_id = g.id;
        v.note_id = v.port_index = v.channel = v.key = -1;
        v.value = g.plain;
        pushed = out->try_push(out, &v.header);
      } else {
        clap_event_param_gesture_t e = {};
        e.header = {
            sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID,
            static_cast<uint16_t>(g.kind == luminaural::clap::Gesture::Kind::kBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                                    : CLAP_EVENT_PARAM_GESTURE_END),
            0};
        e.param_id = g.id;
        pushed = out->try_push(out, &e.header);
      }
      if (!pushed) return;
      gestures_.pop();
    }
  }

  // Parameters.
  static uint32_t CLAP_ABI paramCount(const clap_plugin_t*) {
    return kParameterCount;
  }
  static bool CLAP_ABI paramInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
    if (!isParameter(index) || !info) return false;
    const Parameter& p = kParameters[index];
    *info = {};
    info->id = index;
    info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | (p.isBypass ? CLAP_PARAM_IS_BYPASS : 0);
    info->cookie = nullptr;
    info->min_value = p.minimum;
    info->max_value = p.maximum;
    info->default_value = p.defaultValue;
    std::snprintf(info->name, sizeof info->name, "%s", p.name);
    std::snprintf(info->module, sizeof info->module, "%s", p.symbol);
    return true;
  }
  static bool CLAP_ABI paramValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    if (!isParameter(id) || !value) return false;
    *value = plainValue(self(plugin)->driver_.controlsNow(), id);
    return true;
  }
  static bool CLAP_ABI valueToText(const clap_plugin_t*, clap_id id, double value, char* display, uint32_t size) {
    return textOfValue(id, value, display, size);
  }
  static bool CLAP_ABI textToValue(const clap_plugin_t*, clap_id id, const char* display, double* value) {
    return value && valueOfText(id, display, *value);
  }
  // Outside processing (or between process calls): the host's parameter
  // events take effect at once, and reach the stream at its next piece.
  static void CLAP_ABI flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                             const clap_output_events_t* out) {
    Plugin* p = self(plugin);
    p->sendGestures(out);
    if (!in) return;
    const uint32_t count = in->size(in);
    for (uint32_t k = 0; k < count; ++k) {
      const clap_event_header_t* event = in->get(in, k);
      if (!event) continue;
      const HostEvent e = p->eventOf(*event);
      if (e.kind == HostEvent::Kind::kParameter) p->driver_.setParameter(e.id, e.plain);
    }
  }

  // State.
  static bool CLAP_ABI saveState(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    if (!stream || !stream->write) return false;
    const std::string bytes = encodeState(StateLayout::kText, self(plugin)->driver_.controlsNow());
    // A host may take fewer bytes a call than offered: write the rest.
    for (size_t at = 0; at < bytes.size();) {
      const int64_t wrote = stream->write(stream, bytes.data() + at, bytes.size() - at);
      if (wrote <= 0 || static_cast<uint64_t>(wrote) > bytes.size() - at) return false;
      at += static_cast<size_t>(wrote);
    }
    return true;
  }
  static bool CLAP_ABI loadState(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    if (!stream || !stream->read) return false;
    // However few bytes a host hands over a read, up to the end byte;
    // nothing past it is looked at.
    std::vector<uint8_t> bytes;
    uint8_t chunk[256];
    for (;;) {
      const int64_t got = stream->read(stream, chunk, sizeof chunk);
      if (got < 0 || static_cast<uint64_t>(got) > sizeof chunk) return false;
      if (got == 0) break;
      const auto n = static_cast<size_t>(got);
      const uint8_t* const last = chunk + n;
      const uint8_t* const end = std::find(static_cast<const uint8_t*>(chunk), last, kTextStateEnd);
      bytes.insert(bytes.end(), static_cast<const uint8_t*>(chunk), end == last ? end : end + 1);
      if (end != last) break;
      if (bytes.size() > kMaxStateBytes) return false;
    }
    Plugin* p = self(plugin);
    StreamControls controls = p->driver_.controlsNow();
    if (!decodeState(StateLayout::kText, bytes.data(), bytes.size(), controls)) return false;
    p->driver_.controls().store(controls);
    if (p->hostParams_ && p->hostParams_->rescan) {
      p->hostParams_->rescan(p->host_, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
    }
    return true;
  }

  // Audio ports: one stereo main port each way, processable in place.
  static uint32_t CLAP_ABI portCount(const clap_plugin_t*, bool) {
    return 1;
  }
  static bool CLAP_ABI portInfo(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (index != 0 || !info) return false;
    *info = {};
    info->id = kStereoPortId;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Audio Input" : "Audio Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = kStereoPortId;
    return true;
  }

  // Latency: the frames the output is delayed by at the activated rate.
  static uint32_t CLAP_ABI latency(const clap_plugin_t* plugin) {
    return self(plugin)->driver_.latency();
  }

#if defined(LUMINAURAL_EDITOR)
  // The editor. Main thread, all of it.
#if defined(_WIN32)
  static constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
  static uintptr_t nativeParent(const clap_window_t* w) {
    return reinterpret_cast<uintptr_t>(w->win32);
  }
#else
  static constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
  static uintptr_t nativeParent(const clap_window_t* w) {
    return static_cast<uintptr_t>(w->x11);
  }
#endif
  static bool CLAP_ABI guiSupported(const clap_plugin_t*, const char* api, bool floating) {
    return api && std::strcmp(api, kWindowApi) == 0 && !floating;
  }
  static bool CLAP_ABI guiPreferred(const clap_plugin_t*, const char** api, bool* floating) {
    if (!api || !floating) return false;
    *api = kWindowApi;
    *floating = false;
    return true;
  }
  // The window is made when the host gives its own to embed it in.
  static bool CLAP_ABI guiCreate(const clap_plugin_t* plugin, const char* api, bool floating) {
    Plugin* p = self(plugin);
    if (!guiSupported(plugin, api, floating) || p->guiCreated_) return false;
    p->guiCreated_ = true;
    // Until the host gives a scale, the scale is the screen's (the window's
    // monitor is known at set_parent).
    if (!p->hostScaled_) {
      const double screen = luminaural::editor::monitorScale(0);
      p->guiSize_ = luminaural::editor::rescaled(p->guiSize_, p->guiScale_, screen);
      p->guiScale_ = screen;
    }
    return true;
  }
  static void CLAP_ABI guiDestroy(const clap_plugin_t* plugin) {
    Plugin* p = self(plugin);
    if (p->editor_) {
      p->editor_.reset();
      p->driver_.meters().setWanted(false);
    }
    if (p->timerRegistered_) {
      p->hostTimer_->unregister_timer(p->host_, p->timerId_);
      p->timerRegistered_ = false;
    }
    p->guiCreated_ = false;
  }
  // The size is in window pixels at the scale; it is kept from one editor
  // to the next while the plug-in lives, and a new scale keeps it the same
  // size for the eye.
  static bool CLAP_ABI guiSetScale(const clap_plugin_t* plugin, double scale) {
    Plugin* p = self(plugin);
    if (!(scale >= 0.5 && scale <= 4)) return false;
    p->guiSize_ = luminaural::editor::rescaled(p->guiSize_, p->guiScale_, scale);
    p->guiScale_ = scale;
    p->hostScaled_ = true;
    return !p->editor_ || p->editor_->setScale(scale);
  }
  static bool CLAP_ABI guiGetSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    if (!width || !height) return false;
    *width = self(plugin)->guiSize_.width;
    *height = self(plugin)->guiSize_.height;
    return true;
  }
  static bool CLAP_ABI guiCanResize(const clap_plugin_t*) {
    return true;
  }
  static bool CLAP_ABI guiResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    if (!hints) return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = true;
    hints->aspect_ratio_width = luminaural::editor::kLogicalWidth;
    hints->aspect_ratio_height = luminaural::editor::kLogicalHeight;
    return true;
  }
  static bool CLAP_ABI guiAdjustSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    if (!width || !height) return false;
    const luminaural::editor::PixelSize fitted = luminaural::editor::fitSize(*width, *height, self(plugin)->guiScale_);
    *width = fitted.width;
    *height = fitted.height;
    return true;
  }
  // Only a size adjust_size would give is taken.
  static bool CLAP_ABI guiSetSize(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    Plugin* p = self(plugin);
    const luminaural::editor::PixelSize size{width, height};
    if (!(luminaural::editor::fitSize(width, height, p->guiScale_) == size)) return false;
    p->guiSize_ = size;
    if (p->editor_) p->editor_->setSize(width, height);
    return true;
  }
  static bool CLAP_ABI guiSetParent(const clap_plugin_t* plugin, const clap_window_t* window) {
    Plugin* p = self(plugin);
    if (!p->guiCreated_ || p->editor_ || !window || !window->api || std::strcmp(window->api, kWindowApi) != 0)
      return false;
    // Without the host's timer the editor would never draw or take input,
    // where it has no timer of its own.
    const bool timer = !luminaural::editor::kOwnTimer;
    if (timer && (!p->hostTimer_ || !p->hostTimer_->register_timer || !p->hostTimer_->unregister_timer)) return false;
    const uintptr_t parent = nativeParent(window);
    const double scale = p->hostScaled_ ? p->guiScale_ : luminaural::editor::monitorScale(parent);
    // Not the scale get_size answered at: the same size for the eye at this
    // one, which the host is asked for once the editor is open.
    const bool rescaled = scale != p->guiScale_;
    if (rescaled) {
      p->guiSize_ = luminaural::editor::rescaled(p->guiSize_, p->guiScale_, scale);
      p->guiScale_ = scale;
    }
    p->editor_ = luminaural::editor::Editor::open(*p, parent, scale, true);
    if (!p->editor_) return false;
    p->editor_->setSize(p->guiSize_.width, p->guiSize_.height);
    p->driver_.meters().setWanted(true);
    if (rescaled && p->hostGui_ && p->hostGui_->request_resize)
      p->hostGui_->request_resize(p->host_, p->guiSize_.width, p->guiSize_.height);
    if (!timer) return true;
    p->timerRegistered_ = p->hostTimer_->register_timer(p->host_, kTimerMs, &p->timerId_);
    if (!p->timerRegistered_) {
      p->editor_.reset();
      p->driver_.meters().setWanted(false);
      return false;
    }
    return true;
  }
  static bool CLAP_ABI guiSetTransient(const clap_plugin_t*, const clap_window_t*) {
    return false;
  }
  static void CLAP_ABI guiSuggestTitle(const clap_plugin_t*, const char*) {}
  static bool CLAP_ABI guiShow(const clap_plugin_t* plugin) {
    return self(plugin)->editor_ != nullptr;
  }
  static bool CLAP_ABI guiHide(const clap_plugin_t* plugin) {
    return self(plugin)->editor_ != nullptr;
  }
  static void CLAP_ABI onTimer(const clap_plugin_t* plugin, clap_id id) {
    Plugin* p = self(plugin);
    if (p->editor_ && p->timerRegistered_ && id == p->timerId_) p->editor_->idle();
  }

  // What the editor asks of the host.
  void beginEdit(uint32_t id) override {
    queue({luminaural::clap::Gesture::Kind::kBegin, id, 0});
  }
  void performEdit(uint32_t id, double plain) override {
    driver_.setParameter(id, plain);
    queue({luminaural::clap::Gesture::Kind::kValue, id, plain});
  }
  void endEdit(uint32_t id) override {
    queue({luminaural::clap::Gesture::Kind::kEnd, id, 0});
  }
  StreamControls controls() override {
    return driver_.controlsNow();
  }
  luminaural::editor::MeterReading meters() override {
    return luminaural::editor::readMeters(driver_.meters());
  }
  void queue(const luminaural::clap::Gesture& g) {
    gestures_.push(g);
    if (hostParams_ && hostParams_->request_flush) hostParams_->request_flush(host_);
  }

  // About 30 frames a second.
  static constexpr uint32_t kTimerMs = 33;
  const clap_host_timer_support_t* hostTimer_ = nullptr;
  const clap_host_gui_t* hostGui_ = nullptr;
  std::unique_ptr<luminaural::editor::Editor> editor_;
  bool guiCreated_ = false;
  bool timerRegistered_ = false;
  clap_id timerId_ = CLAP_INVALID_ID;
  double guiScale_ = 1;
  luminaural::editor::PixelSize guiSize_ = luminaural::editor::minimumSize(1);
  // Whether the host gave the scale; until it does, the monitor's is taken.
  bool hostScaled_ = false;
#endif

  clap_plugin_t clap_ = {};
  const clap_host_t* host_;
  const clap_host_params_t* hostParams_ = nullptr;
  HostBlockDriver driver_;
  luminaural::clap::GestureQueue gestures_;
};

const clap_plugin_params_t Plugin::kParams = {paramCount, paramInfo, paramValue, valueToText, textToValue, flush};
const clap_plugin_state_t Plugin::kState = {saveState, loadState};
const clap_plugin_audio_ports_t Plugin::kAudioPorts = {portCount, portInfo};
const clap_plugin_latency_t Plugin::kLatency = {latency};
#if defined(LUMINAURAL_EDITOR)
const clap_plugin_gui_t Plugin::kGui = {guiSupported, guiPreferred,    guiCreate,       guiDestroy,    guiSetScale,
                                        guiGetSize,   guiCanResize,    guiResizeHints,  guiAdjustSize, guiSetSize,
                                        guiSetParent, guiSetTransient, guiSuggestTitle, guiShow,       guiHide};
const clap_plugin_timer_support_t Plugin::kTimer = {onTimer};
#endif

// Factory.
uint32_t CLAP_ABI pluginCount(const clap_plugin_factory_t*) {
  return 1;
}
const clap_plugin_descriptor_t* CLAP_ABI pluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
// Only this plug-in's own id makes one: a project naming another plug-in
// must not get this one.
const clap_plugin_t* CLAP_ABI createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  if (!host || !id || std::strcmp(id, kPluginId) != 0 || !clap_version_is_compatible(host->clap_version)) {
    return nullptr;
  }
  auto* plugin = new (std::nothrow) Plugin(host);
  return plugin ? plugin->clap() : nullptr;
}
const clap_plugin_factory_t kFactory = {pluginCount, pluginDescriptor, createPlugin};

bool CLAP_ABI entryInit(const char*) {
  return true;
}
void CLAP_ABI entryDeinit() {}
const void* CLAP_ABI entryFactory(const char* id) {
  return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory};
