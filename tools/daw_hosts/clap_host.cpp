// A CLAP host for testing the plug-in: loads the .clap by path, checks its
// descriptor, ports and parameters, then runs the shared checks.
//
//   clap_host PLUGIN.clap
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/daw_hosts/checks.h"
#include "tools/daw_hosts/module.h"

namespace luminaural::dawhost {
namespace {

constexpr char kPluginId[] = "org.luminaural.enhancer";
constexpr double kSampleRate = 44100;

const void* hostExtension(const clap_host_t*, const char*) {
  return nullptr;
}
void hostRequest(const clap_host_t*) {}

const clap_host_t kHost = {CLAP_VERSION, nullptr,    "luminaural clap_host", "Luminaural",
                           "",           "0.92",     hostExtension,          hostRequest,
                           hostRequest,  hostRequest};

// Parameter changes for the next block, in fixed storage: the host's own
// part of the audio thread must not allocate either.
struct EventList {
  clap_event_param_value_t events[8];
  uint32_t count = 0;

  static uint32_t size(const clap_input_events_t* list) { return static_cast<EventList*>(list->ctx)->count; }
  static const clap_event_header_t* get(const clap_input_events_t* list, uint32_t index) {
    return &static_cast<EventList*>(list->ctx)->events[index].header;
  }
};

bool dropEvent(const clap_output_events_t*, const clap_event_header_t*) {
  return true;
}

struct Buffer {
  std::vector<uint8_t> bytes;
  size_t readAt = 0;
  static int64_t write(const clap_ostream_t* s, const void* data, uint64_t size) {
    auto* b = static_cast<Buffer*>(s->ctx);
    b->bytes.insert(b->bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return static_cast<int64_t>(size);
  }
  static int64_t read(const clap_istream_t* s, void* data, uint64_t size) {
    auto* b = static_cast<Buffer*>(s->ctx);
    const size_t n = std::min<size_t>(size, b->bytes.size() - b->readAt);
    std::memcpy(data, b->bytes.data() + b->readAt, n);
    b->readAt += n;
    return static_cast<int64_t>(n);
  }
};

class ClapInstance : public Instance {
 public:
  explicit ClapInstance(const clap_plugin_t* plugin) : plugin_(plugin) {
    params_ = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    in_ = {&events_, EventList::size, EventList::get};
    out_ = {nullptr, dropEvent};
  }
  ~ClapInstance() override {
    plugin_->stop_processing(plugin_);
    plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
  }
  bool start() {
    return params_ && state_ && plugin_->activate(plugin_, kSampleRate, 1, kMaxBlock) &&
           plugin_->start_processing(plugin_);
  }

  void queueParameter(uint32_t index, double value) override {
    clap_event_param_value_t& e = events_.events[events_.count++];
    e = {};
    e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = index;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
  }

  bool process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
               bool playing) override {
    float* inputs[2] = {const_cast<float*>(inLeft), const_cast<float*>(inRight)};
    float* outputs[2] = {outLeft, outRight};
    clap_audio_buffer_t inBuffer = {inputs, nullptr, 2, 0, 0};
    clap_audio_buffer_t outBuffer = {outputs, nullptr, 2, 0, 0};
    clap_event_transport_t transport = {};
    transport.header = {sizeof(transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
                      (playing ? uint32_t{CLAP_TRANSPORT_IS_PLAYING} : 0u);
    transport.tempo = 120;
    transport.tsig_num = 4;
    transport.tsig_denom = 4;
    clap_process_t p = {};
    p.steady_time = steadyTime_;
    p.frames_count = frames;
    p.transport = &transport;
    p.audio_inputs = &inBuffer;
    p.audio_outputs = &outBuffer;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &in_;
    p.out_events = &out_;
    const clap_process_status status = plugin_->process(plugin_, &p);
    events_.count = 0;
    steadyTime_ += frames;
    return status != CLAP_PROCESS_ERROR;
  }

  bool saveState(std::vector<uint8_t>& state) override {
    Buffer b;
    clap_ostream_t s = {&b, Buffer::write};
    if (!state_->save(plugin_, &s)) return false;
    state = b.bytes;
    return true;
  }
  bool loadState(const std::vector<uint8_t>& state) override {
    Buffer b{state, 0};
    clap_istream_t s = {&b, Buffer::read};
    return state_->load(plugin_, &s);
  }
  double parameterValue(uint32_t index) override {
    double value = NAN;
    return params_->get_value(plugin_, index, &value) ? value : NAN;
  }
  bool reactivate() override {
    plugin_->stop_processing(plugin_);
    plugin_->deactivate(plugin_);
    return plugin_->activate(plugin_, kSampleRate, 1, kMaxBlock) && plugin_->start_processing(plugin_);
  }

 private:
  const clap_plugin_t* plugin_;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  EventList events_;
  clap_input_events_t in_;
  clap_output_events_t out_;
  int64_t steadyTime_ = 0;
};

class ClapFormat : public Format {
 public:
  explicit ClapFormat(const clap_plugin_factory_t* factory) : factory_(factory) {}
  std::unique_ptr<Instance> create() override {
    const clap_plugin_t* plugin = factory_->create_plugin(factory_, &kHost, kPluginId);
    if (!plugin || !plugin->init(plugin)) return nullptr;
    auto instance = std::make_unique<ClapInstance>(plugin);
    return instance->start() ? std::move(instance) : nullptr;
  }

 private:
  const clap_plugin_factory_t* factory_;
};

bool hasFeature(const clap_plugin_descriptor_t* d, const char* feature) {
  for (const char* const* f = d->features; f && *f; ++f) {
    if (std::strcmp(*f, feature) == 0) return true;
  }
  return false;
}

// What a host shows and stores: identity, ports, parameters, latency.
bool checkDescription(const clap_plugin_factory_t* factory) {
  bool ok = true;
  if (factory->get_plugin_count(factory) != 1) ok = fail("the factory should hold one plug-in");
  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  if (!d) return fail("no descriptor");
  std::printf("       %s: \"%s\" by %s, version %s\n", d->id, d->name, d->vendor, d->version);
  if (std::strcmp(d->id, kPluginId) != 0) ok = fail(std::string("id is ") + d->id);
  if (std::strcmp(d->name, "Luminaural") != 0) ok = fail("name");
  if (std::strcmp(d->vendor, "Luminaural") != 0) ok = fail("vendor");
  // DPF leaves the version string empty: CLAP hosts show no version.
  if (!hasFeature(d, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT) || !hasFeature(d, CLAP_PLUGIN_FEATURE_STEREO)) {
    ok = fail("features should include audio-effect and stereo");
  }

  const clap_plugin_t* plugin = factory->create_plugin(factory, &kHost, kPluginId);
  if (!plugin || !plugin->init(plugin)) return fail("the plug-in does not initialise");
  auto ports = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
  if (!ports) {
    ok = fail("no audio ports extension");
  } else {
    for (bool input : {true, false}) {
      clap_audio_port_info_t info = {};
      if (ports->count(plugin, input) != 1 || !ports->get(plugin, 0, input, &info) || info.channel_count != 2 ||
          !(info.flags & CLAP_AUDIO_PORT_IS_MAIN)) {
        ok = fail(std::string("the ") + (input ? "input" : "output") + " should be one main stereo port");
      }
    }
  }
  auto latency = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
  if (latency && latency->get(plugin) != 0) ok = fail("the plug-in reports latency");
  auto params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  struct Expected {
    const char* name;
    double min, max, value;
    bool bypass;
  };
  const Expected expected[] = {{"Harmonics", 0, 100, 28, false}, {"Listen", 0, 1, 0, false}, {"Bypass", 0, 1, 0, true}};
  if (!params || params->count(plugin) != 3) {
    ok = fail("there should be three parameters");
  } else {
    for (uint32_t i = 0; i < 3; ++i) {
      clap_param_info_t info = {};
      const Expected& e = expected[i];
      if (!params->get_info(plugin, i, &info) || info.id != i || std::strcmp(info.name, e.name) != 0 ||
          info.min_value != e.min || info.max_value != e.max || info.default_value != e.value ||
          !(info.flags & CLAP_PARAM_IS_STEPPED) || !(info.flags & CLAP_PARAM_IS_AUTOMATABLE) ||
          ((info.flags & CLAP_PARAM_IS_BYPASS) != 0) != e.bypass) {
        ok = fail(std::string("parameter ") + std::to_string(i) + " should be " + e.name);
      }
    }
  }
  plugin->destroy(plugin);
  return ok;
}

}  // namespace
}  // namespace luminaural::dawhost

int main(int argc, char** argv) {
  using namespace luminaural::dawhost;
  if (argc != 2) {
    std::fprintf(stderr, "usage: clap_host PLUGIN.clap\n");
    return 2;
  }
  Module module(argv[1]);
  auto entry = static_cast<const clap_plugin_entry_t*>(module.symbol("clap_entry"));
  if (!entry) {
    std::printf("FAIL: %s is no CLAP plug-in (no clap_entry)\n", argv[1]);
    return 1;
  }
  if (!clap_version_is_compatible(entry->clap_version) || !entry->init(argv[1])) {
    std::printf("FAIL: the entry does not initialise\n");
    return 1;
  }
  int failed = 0;
  auto factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (!factory) {
    std::printf("FAIL: no plug-in factory\n");
    failed = 1;
  } else {
    const bool described = checkDescription(factory);
    std::printf("%s: descriptor, ports, parameters, latency\n", described ? "ok  " : "FAIL");
    ClapFormat format(factory);
    failed = runChecks(format) + (described ? 0 : 1);
  }
  entry->deinit();
  std::printf("%s\n", failed ? "some checks FAILED" : "all checks passed");
  return failed ? 1 : 0;
}
