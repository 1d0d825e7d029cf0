// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "hosts/daw/clap_adapter.h"

#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "luminaural_version.h"

namespace luminaural::dawhost {
namespace {

// Hosts one CLAP plug-in: loads its entry and factory, creates and activates an instance, then
// passes audio, events and state across the C interface. createClap runs the plug-in's init before
// an Adapter takes ownership, and the Adapter must start successfully before it is handed out.
// Parameter and transport events collect in a fixed list that the next processClap or flush hands
// over and then empties. process builds a transport from the host's own model and goes through
// processClap, so both entry points share the event list and the steady clock.
const void* hostExtension(const clap_host_t*, const char*) {
  return nullptr;
}
void hostRequest(const clap_host_t*) {}

// Events for the next block, in fixed storage: the host's own part of the
// audio thread must not allocate either.
union AnyEvent {
  // Each CLAP event struct begins with this header, so the plug-in can read type and size here
  // before choosing the full struct.
  clap_event_header_t header;
  clap_event_param_value_t param;
  clap_event_transport_t transport;
};
struct EventList {
  AnyEvent events[16];
  uint32_t count = 0;
  // Transport events as queued, made at the rate of the call they go with.
  bool isTransport[16] = {};
  // The source of each transport event in the same slot of events, kept so that timeTransports can
  // convert it again at another rate.
  ClapTransport transports[16];

  static uint32_t size(const clap_input_events_t* list) { return static_cast<EventList*>(list->ctx)->count; }
  // The index must be below size(); the address returned stays valid because the storage never
  // moves.
  static const clap_event_header_t* get(const clap_input_events_t* list, uint32_t index) {
    return &static_cast<EventList*>(list->ctx)->events[index].header;
  }
};

// Answering true tells the plug-in its event was accepted, though nothing is stored.
bool dropEvent(const clap_output_events_t*, const clap_event_header_t*) {
  return true;
}

// A stream over bytes that moves at most `chunk` bytes a call.
struct Buffer {
  std::vector<uint8_t> bytes;
  size_t readAt = 0;
  size_t chunk = 0;
  // With chunk 3 a request for 10 bytes becomes 3; with chunk 0 it stays 10. The minimum is taken
  // in 64 bits, before narrowing to size_t.
  size_t limit(uint64_t size) const { return static_cast<size_t>(chunk ? std::min<uint64_t>(size, chunk) : size); }
  static int64_t write(const clap_ostream_t* s, const void* data, uint64_t size) {
    auto* b = static_cast<Buffer*>(s->ctx);
    const size_t n = b->limit(size);
    b->bytes.insert(b->bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    // A short count is a normal answer, so the plug-in has to call again for the rest: 8 bytes
    // with chunk 3 go over as 3, 3 and 2.
    return static_cast<int64_t>(n);
  }
  static int64_t read(const clap_istream_t* s, void* data, uint64_t size) {
    auto* b = static_cast<Buffer*>(s->ctx);
    // Once every byte has been read n is 0, which is how a CLAP stream reports its end.
    const size_t n = std::min(b->limit(size), b->bytes.size() - b->readAt);
    // An empty state has no storage to copy from, not even zero bytes.
    if (n) std::memcpy(data, b->bytes.data() + b->readAt, n);
    b->readAt += n;
    return static_cast<int64_t>(n);
  }
};

class Adapter : public ClapInstance {
 public:
  Adapter(const clap_plugin_t* plugin, double sampleRate) : plugin_(plugin), sampleRate_(sampleRate) {
    // Extensions may be asked for only after the plug-in's init, which createClap has already
    // called.
    params_ = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    latency_ = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
    // in_ keeps the address of events_, so an Adapter must stay where it was built; it lives
    // behind a unique_ptr.
    in_ = {&events_, EventList::size, EventList::get};
    out_ = {nullptr, dropEvent};
  }
  ~Adapter() override {
    // CLAP wants a plug-in deactivated before it is destroyed.
    stop();
    plugin_->destroy(plugin_);
  }
  bool start() {
    // A plug-in without params or state is never activated and start() fails, which is why the
    // other methods use both pointers unchecked. latency_ is optional.
    active_ = params_ && state_ && plugin_->activate(plugin_, sampleRate_, 1, kMaxBlock);
    // If processing does not start, active_ stays true, so a later stop() still deactivates.
    return active_ && startProcessing();
  }
  // Only what start() began is ended, as the format asks.
  void stop() {
    stopProcessing();
    if (active_) plugin_->deactivate(plugin_);
    active_ = false;
  }
  void stopProcessing() override {
    if (processing_) plugin_->stop_processing(plugin_);
    processing_ = false;
  }
  bool startProcessing() override {
    if (!processing_) processing_ = plugin_->start_processing(plugin_);
    return processing_;
  }

  void queueParameter(uint32_t index, double value) override {
    queueParameterInSpace(index, value, 0, CLAP_CORE_EVENT_SPACE_ID);
  }
  void queueParameterInSpace(uint32_t index, double value, uint32_t frame, uint16_t space) override {
    // A 17th event is dropped without notice.
    if (events_.count == std::size(events_.events)) return;
    // Slots are reused after each block. A flag left true from an earlier transport would make
    // timeTransports overwrite this parameter event.
    events_.isTransport[events_.count] = false;
    clap_event_param_value_t& e = events_.events[events_.count++].param;
    e = {};
    e.header = {sizeof(e), frame, space, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = index;
    // In CLAP -1 is a wildcard, so the value applies to the whole plug-in and not to one note,
    // port, channel or key.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
  }
  void queueTransportAt(const ClapTransport& transport, uint32_t frame, uint16_t space) override {
    if (events_.count == std::size(events_.events)) return;
    events_.isTransport[events_.count] = true;
    events_.transports[events_.count] = transport;
    clap_event_transport_t& e = events_.events[events_.count++].transport;
    e = clapTransport(transport, sampleRate_);
    e.header.time = frame;
    e.header.space_id = space;
  }
  // The queued transports at the rate now (an activation in between may
  // have changed it).
  void timeTransports() {
    for (uint32_t k = 0; k < events_.count; ++k) {
      if (!events_.isTransport[k]) continue;
      clap_event_transport_t& e = events_.events[k].transport;
      // clapTransport writes a fresh header at time 0 in the core namespace, so the queued frame
      // and namespace are saved and put back.
      const clap_event_header_t header = e.header;
      e = clapTransport(events_.transports[k], sampleRate_);
      e.header.time = header.time;
      e.header.space_id = header.space_id;
    }
  }

  void queueParameterAt(uint32_t index, double value, uint32_t frame) override {
    queueParameterInSpace(index, value, frame, CLAP_CORE_EVENT_SPACE_ID);
  }
  bool drivesTransport() const override { return true; }
  bool statesLoops() const override { return true; }
  bool timed() const override { return true; }
  void setTransport(const Transport& transport) override { transport_.set(transport); }

  bool process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
               bool playing) override {
    const Transport& now = transport_.before(playing);
    // beats and rounding keep their defaults, so this path reports on the seconds timeline,
    // rounded to nearest.
    ClapTransport t{now.playing, now.songFrame};
    if (now.loops() && now.loopStated) {
      t.loop = true;
      t.loopStart = now.loopStart;
      t.loopEnd = now.loopEnd;
    }
    // While the position is not known the plug-in gets a null transport, CLAP's sign for a host
    // without one.
    const bool ok = processClap(inLeft, inRight, outLeft, outRight, frames, now.known ? &t : nullptr);
    transport_.after(frames);
    return ok;
  }
  int64_t hostSongFrame() const override { return transport_.songFrame(); }

  bool processClap(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
                   const ClapTransport* transport) override {
    float* inputs[2] = {const_cast<float*>(inLeft), const_cast<float*>(inRight)};
    float* outputs[2] = {outLeft, outRight};
    clap_audio_buffer_t inBuffer = {inputs, nullptr, 2, 0, 0};
    clap_audio_buffer_t outBuffer = {outputs, nullptr, 2, 0, 0};
    clap_event_transport_t t = {};
    if (transport) t = clapTransport(*transport, sampleRate_);
    clap_process_t p = {};
    // Counts the frames of all blocks, whether playing or not, and carries on across a
    // reactivation.
    p.steady_time = steadyTime_;
    p.frames_count = frames;
    p.transport = transport ? &t : nullptr;
    p.audio_inputs = &inBuffer;
    p.audio_outputs = &outBuffer;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &in_;
    p.out_events = &out_;
    timeTransports();
    const clap_process_status status = plugin_->process(plugin_, &p);
    // Emptied even when the block failed, so an event is handed over once only.
    events_.count = 0;
    steadyTime_ += frames;
    return status != CLAP_PROCESS_ERROR;
  }

  void flush() override {
    params_->flush(plugin_, &in_, &out_);
    events_.count = 0;
  }

  bool saveState(std::vector<uint8_t>& state) override { return saveStateChunked(state, 0); }
  bool loadState(const std::vector<uint8_t>& state) override { return loadStateChunked(state, 0); }
  bool canLoadStateInPieces() const override { return true; }
  bool loadStateInPieces(const std::vector<uint8_t>& state, size_t bytes) override {
    return loadStateChunked(state, bytes);
  }
  bool saveStateChunked(std::vector<uint8_t>& state, size_t chunk) override {
    Buffer b;
    b.chunk = chunk;
    clap_ostream_t s = {&b, Buffer::write};
    if (!state_->save(plugin_, &s)) return false;
    // Assigned only after a successful save, so a failure leaves the caller's vector as it was.
    state = b.bytes;
    return true;
  }
  bool loadStateChunked(const std::vector<uint8_t>& state, size_t chunk) override {
    Buffer b{state, 0, chunk};
    clap_istream_t s = {&b, Buffer::read};
    return state_->load(plugin_, &s);
  }
  double parameterValue(uint32_t index) override {
    double value = NAN;
    // A refused index gives NAN, whatever the plug-in may have written to value.
    return params_->get_value(plugin_, index, &value) ? value : NAN;
  }
  bool reactivate() override {
    stop();
    transport_.reactivated();
    return start();
  }
  bool reactivateAt(double sampleRate) override {
    stop();
    // The rate changes only while the plug-in is inactive, since activate is what tells it the
    // rate. Events already queued survive and are converted anew in the next processClap.
    sampleRate_ = sampleRate;
    transport_.reactivated();
    return start();
  }
  // A plug-in without the extension has none.
  uint32_t latency() override { return latency_ ? latency_->get(plugin_) : 0; }

 private:
  const clap_plugin_t* plugin_;
  double sampleRate_;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  const clap_plugin_latency_t* latency_ = nullptr;
  EventList events_;
  clap_input_events_t in_;
  clap_output_events_t out_;
  int64_t steadyTime_ = 0;
  HostTransport transport_;
  bool active_ = false, processing_ = false;
};

// n / d for d > 0, rounded down, to nearest (halves up) or up.
int64_t divide(int64_t n, int64_t d, int rounding) {
  // C++ division truncates toward zero, so a negative remainder is moved up into [0, d) first: -7
  // / 2 gives q -3, r -1, then q -4, r 1.
  int64_t q = n / d, r = n % d;
  if (r < 0) {
    q -= 1;
    r += d;
  }
  if (rounding > 0 && r != 0) return q + 1;
  // For -7 / 2 the remainder 1 is exactly half, so nearest gives -3, as up does, while down gives
  // -4. An exact quotient is the same in all three modes.
  if (rounding == 0 && 2 * r >= d) return q + 1;
  return q;
}

}  // namespace

const clap_host_t kClapHost = {
    CLAP_VERSION, nullptr,    "luminaural clap_host", "Luminaural", "", LUMINAURAL_VERSION, hostExtension, hostRequest,
    hostRequest,  hostRequest};

ClapModule::ClapModule(const std::string& path) : module_(path) {
  entry_ = static_cast<const clap_plugin_entry_t*>(module_.symbol("clap_entry"));
  if (!entry_) {
    error_ = path + " is no CLAP plug-in (no clap_entry)";
    return;
  }
  if (!clap_version_is_compatible(entry_->clap_version) || !entry_->init(path.c_str())) {
    // Cleared so that the destructor does not call deinit on an entry whose init did not succeed.
    entry_ = nullptr;
    error_ = "the entry does not initialise";
    return;
  }
  factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
  // entry_ stays set here, so deinit still runs, while createClap returns null.
  if (!factory_) error_ = "no plug-in factory";
}

ClapModule::~ClapModule() {
  // This body runs before module_ is destroyed, so the entry is still loaded when deinit is
  // called.
  if (entry_) entry_->deinit();
}

clap_event_transport_t clapTransport(const ClapTransport& t, double sampleRate) {
  clap_event_transport_t e = {};
  e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
  e.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
            (t.beats ? uint32_t{CLAP_TRANSPORT_HAS_BEATS_TIMELINE} : uint32_t{CLAP_TRANSPORT_HAS_SECONDS_TIMELINE}) |
            (t.playing ? uint32_t{CLAP_TRANSPORT_IS_PLAYING} : 0u) |
            (t.loop ? uint32_t{CLAP_TRANSPORT_IS_LOOP_ACTIVE} : 0u);
  // The beat positions below rely on this tempo: 120 bpm is 2 beats a second, the factor 2 in
  // their products. The two must change together.
  e.tempo = 120;
  e.tsig_num = 4;
  e.tsig_denom = 4;
  // Exactly, for songs of up to a day at the usual rates: seconds are the
  // frame over the rate, beats twice that at 120 bpm.
  const auto rate = static_cast<int64_t>(sampleRate);
  if (t.beats) {
    // Multiplying before dividing keeps the fraction: at 44100 Hz, frame 22050 is 1 beat, or
    // CLAP_BEATTIME_FACTOR exactly.
    e.song_pos_beats = divide(t.songFrame * 2 * CLAP_BEATTIME_FACTOR, rate, t.rounding);
    e.loop_start_beats = divide(t.loopStart * 2 * CLAP_BEATTIME_FACTOR, rate, t.rounding);
    e.loop_end_beats = divide(t.loopEnd * 2 * CLAP_BEATTIME_FACTOR, rate, t.rounding);
  } else {
    e.song_pos_seconds = divide(t.songFrame * CLAP_SECTIME_FACTOR, rate, t.rounding);
    e.loop_start_seconds = divide(t.loopStart * CLAP_SECTIME_FACTOR, rate, t.rounding);
    e.loop_end_seconds = divide(t.loopEnd * CLAP_SECTIME_FACTOR, rate, t.rounding);
  }
  return e;
}

std::unique_ptr<Instance> ClapModule::createAt(double sampleRate) {
  return createClap(sampleRate);
}

std::unique_ptr<ClapInstance> ClapModule::createClap(double sampleRate) {
  if (!factory_) return nullptr;
  const clap_plugin_t* plugin = factory_->create_plugin(factory_, &kClapHost, kClapPluginId);
  if (!plugin) return nullptr;
  if (!plugin->init(plugin)) {
    // No Adapter owns the plug-in yet, so it has to be destroyed by hand.
    plugin->destroy(plugin);
    return nullptr;
  }
  auto instance = std::make_unique<Adapter>(plugin, sampleRate);
  // On failure the Adapter goes out of scope here, and its destructor undoes whatever start()
  // managed and destroys the plug-in.
  return instance->start() ? std::move(instance) : nullptr;
}

}  // namespace luminaural::dawhost
