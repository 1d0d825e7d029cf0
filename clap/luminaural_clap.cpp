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
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "clap/clap_transport.h"
#include "daw_core/host_block.h"
#include "daw_core/parameters.h"
#include "daw_core/saved_state.h"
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

class Plugin {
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
  const clap_plugin_t* clap() const { return &clap_; }

  static const clap_plugin_params_t kParams;
  static const clap_plugin_state_t kState;
  static const clap_plugin_audio_ports_t kAudioPorts;
  static const clap_plugin_latency_t kLatency;

 private:
  static Plugin* self(const clap_plugin_t* plugin) { return static_cast<Plugin*>(plugin->plugin_data); }

  static bool CLAP_ABI init(const clap_plugin_t* plugin) {
    Plugin* p = self(plugin);
    if (p->host_->get_extension) {
      p->hostParams_ = static_cast<const clap_host_params_t*>(p->host_->get_extension(p->host_, CLAP_EXT_PARAMS));
    }
    return true;
  }
  static void CLAP_ABI destroy(const clap_plugin_t* plugin) { delete self(plugin); }

  // Main thread, while inactive: hosts read the latency for the rate here.
  static bool CLAP_ABI activate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t) {
    if (!(sampleRate > 0)) return false;
    Plugin* p = self(plugin);
    p->driver_.setSampleRate(sampleRate);
    p->driver_.requestRestart();
    return true;
  }
  static void CLAP_ABI deactivate(const clap_plugin_t*) {}
  static bool CLAP_ABI startProcessing(const clap_plugin_t*) { return true; }
  static void CLAP_ABI stopProcessing(const clap_plugin_t*) {}
  // Audio thread: a full reset of the processing state.
  static void CLAP_ABI reset(const clap_plugin_t* plugin) { self(plugin)->driver_.requestRestart(); }
  static void CLAP_ABI onMainThread(const clap_plugin_t*) {}

  static const void* CLAP_ABI extension(const clap_plugin_t*, const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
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
    return CLAP_PROCESS_CONTINUE;
  }

  // Parameters.
  static uint32_t CLAP_ABI paramCount(const clap_plugin_t*) { return kParameterCount; }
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
  static void CLAP_ABI flush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t*) {
    if (!in) return;
    Plugin* p = self(plugin);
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
  static uint32_t CLAP_ABI portCount(const clap_plugin_t*, bool) { return 1; }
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
  static uint32_t CLAP_ABI latency(const clap_plugin_t* plugin) { return self(plugin)->driver_.latency(); }

  clap_plugin_t clap_ = {};
  const clap_host_t* host_;
  const clap_host_params_t* hostParams_ = nullptr;
  HostBlockDriver driver_;
};

const clap_plugin_params_t Plugin::kParams = {paramCount, paramInfo, paramValue, valueToText, textToValue, flush};
const clap_plugin_state_t Plugin::kState = {saveState, loadState};
const clap_plugin_audio_ports_t Plugin::kAudioPorts = {portCount, portInfo};
const clap_plugin_latency_t Plugin::kLatency = {latency};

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
