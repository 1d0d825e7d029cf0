/*
 * Loads a CLAP plug-in and drives it as a small host would. ClapModule resolves and initialises
 * the library's entry, gets its factory and creates plug-ins, each wrapped in a ClapInstance that
 * is already activated and processing. Parameter changes are queued and handed over with the next
 * process call, and state travels through in-memory streams. Instances have to be destroyed before
 * their ClapModule, whose destructor deinitialises the entry.
 */
#include "tools/daw_hosts/clap_adapter.h"

#include <clap/ext/params.h>
#include <clap/ext/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace luminaural::dawhost {
namespace {

// Offers no host extensions, so the plug-in has to work without them.
const void* hostExtension(const clap_host_t*, const char*) {
  return nullptr;
}
// Serves as the restart, process and callback request alike; none of them is acted on.
void hostRequest(const clap_host_t*) {}

// Parameter changes for the next block, in fixed storage: the host's own
// part of the audio thread must not allocate either.
struct EventList {
  clap_event_param_value_t events[8];
  uint32_t count = 0;

  // CLAP takes plain C function pointers, so the callbacks are static and find their list through
  // ctx.
  static uint32_t size(const clap_input_events_t* list) { return static_cast<EventList*>(list->ctx)->count; }
  static const clap_event_header_t* get(const clap_input_events_t* list, uint32_t index) {
    // The header is the start of the full event, which the plug-in reads by casting back according
    // to the type. The pointer refers to this storage, not to a copy.
    return &static_cast<EventList*>(list->ctx)->events[index].header;
  }
};

// Returning true tells the plug-in its event was taken, though it is discarded.
bool dropEvent(const clap_output_events_t*, const clap_event_header_t*) {
  return true;
}

// Memory behind CLAP's state streams: writes append, reads move readAt forward.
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
    // Reads may come up short, and 0 marks the end: with 10 bytes stored, three reads of 8 return
    // 8, 2 and 0.
    const size_t n = std::min<size_t>(size, b->bytes.size() - b->readAt);
    // An empty state has no storage to copy from, not even zero bytes.
    if (n) std::memcpy(data, b->bytes.data() + b->readAt, n);
    b->readAt += n;
    return static_cast<int64_t>(n);
  }
};

class ClapInstance : public Instance {
 public:
  // Expects a plug-in whose init() has succeeded, as extensions may not be queried earlier. in_
  // keeps the address of events_, so the instance must not be moved or copied.
  explicit ClapInstance(const clap_plugin_t* plugin) : plugin_(plugin) {
    params_ = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    in_ = {&events_, EventList::size, EventList::get};
    out_ = {nullptr, dropEvent};
  }
  ~ClapInstance() override {
    stop();
    plugin_->destroy(plugin_);
  }
  bool start() {
    // A plug-in without parameters or state is never activated, and start() fails.
    active_ = params_ && state_ && plugin_->activate(plugin_, kClapSampleRate, 1, kMaxBlock);
    processing_ = active_ && plugin_->start_processing(plugin_);
    return processing_;
  }
  // Only what start() began is ended, as the format asks.
  void stop() {
    // The reverse of start(): processing ends before deactivation. Clearing both flags makes a
    // second stop() do nothing, which the destructor relies on.
    if (processing_) plugin_->stop_processing(plugin_);
    if (active_) plugin_->deactivate(plugin_);
    processing_ = active_ = false;
  }

  void queueParameter(uint32_t index, double value) override {
    clap_event_param_value_t& e = events_.events[events_.count++];
    e = {};
    // Time 0 puts the change on the first frame of the next block.
    e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = index;
    // -1 is CLAP's wildcard: the value applies to the whole plug-in, not to one note, port,
    // channel or key.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
  }

  bool process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
               bool playing) override {
    // CLAP's buffer type has no const channel pointers, even for inputs.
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
    // Emptied even when the call failed, so that a change is handed over once only.
    events_.count = 0;
    // Runs on across reactivate(), so the steady time does not go back.
    steadyTime_ += frames;
    return status != CLAP_PROCESS_ERROR;
  }

  bool saveState(std::vector<uint8_t>& state) override {
    Buffer b;
    clap_ostream_t s = {&b, Buffer::write};
    if (!state_->save(plugin_, &s)) return false;
    // Reached only on success, so a failed save leaves the caller's state as it was.
    state = b.bytes;
    return true;
  }
  bool loadState(const std::vector<uint8_t>& state) override {
    Buffer b{state, 0};
    clap_istream_t s = {&b, Buffer::read};
    return state_->load(plugin_, &s);
  }
  // NaN stands for a value the plug-in could not give.
  double parameterValue(uint32_t index) override {
    double value = NAN;
    return params_->get_value(plugin_, index, &value) ? value : NAN;
  }
  bool reactivate() override {
    stop();
    return start();
  }

 private:
  const clap_plugin_t* plugin_;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  EventList events_;
  clap_input_events_t in_;
  clap_output_events_t out_;
  int64_t steadyTime_ = 0;
  bool active_ = false, processing_ = false;
};

}  // namespace

// One constant host serves all instances; its callbacks need no host data.
const clap_host_t kClapHost = {CLAP_VERSION, nullptr,    "luminaural clap_host", "Luminaural",
                               "",           "0.92",     hostExtension,          hostRequest,
                               hostRequest,  hostRequest};

// On failure factory_ stays null, which makes create() return null, and error_ holds the reason.
ClapModule::ClapModule(const std::string& path) : module_(path) {
  entry_ = static_cast<const clap_plugin_entry_t*>(module_.symbol("clap_entry"));
  if (!entry_) {
    error_ = path + " is no CLAP plug-in (no clap_entry)";
    return;
  }
  if (!clap_version_is_compatible(entry_->clap_version) || !entry_->init(path.c_str())) {
    // Keeps the destructor from calling deinit() on an entry that was not initialised. A missing
    // factory leaves entry_ set, as deinit() is then still due.
    entry_ = nullptr;
    error_ = "the entry does not initialise";
    return;
  }
  factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (!factory_) error_ = "no plug-in factory";
}

ClapModule::~ClapModule() {
  if (entry_) entry_->deinit();
}

std::unique_ptr<Instance> ClapModule::create() {
  if (!factory_) return nullptr;
  const clap_plugin_t* plugin = factory_->create_plugin(factory_, &kClapHost, kClapPluginId);
  if (!plugin) return nullptr;
  if (!plugin->init(plugin)) {
    // CLAP wants a plug-in destroyed even when its init() failed.
    plugin->destroy(plugin);
    return nullptr;
  }
  auto instance = std::make_unique<ClapInstance>(plugin);
  // If start() fails, the instance goes out of scope here, and its destructor ends what had begun
  // and destroys the plug-in.
  return instance->start() ? std::move(instance) : nullptr;
}

}  // namespace luminaural::dawhost
