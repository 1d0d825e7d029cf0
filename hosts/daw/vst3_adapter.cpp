// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "hosts/daw/vst3_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace luminaural::dawhost {
namespace {

// Plays the host's part for a VST3 binary. Vst3Module enters the module and gets its factory;
// createVst3 makes a component from it and wraps it in a Vst3Plugin, whose start() finds the
// processor and controller and switches processing on. Parameter changes gather in in_ until the
// next process() hands them over and empties the list, and state travels through an in-memory
// Stream. Instances must be gone before their module, since their destructor still calls into the
// binary.
constexpr double kHarmonicsRange = 100;

// Objects the host hands to the plug-in: a pointer to the object is what
// the interfaces pass around; its first member points to the table of calls,
// the three FUnknown ones and then the interface's own. None is
// reference counted; each outlives every call that uses it.
// The COM-style error codes do not fit v3_result's int as enumerators.
template <class E>
constexpr v3_result result(E code) {
  return static_cast<v3_result>(code);
}
v3_result V3_API noInterface(void*, const v3_tuid, void** obj) {
  *obj = nullptr;
  return result(V3_NO_INTERFACE);
}
// Fills both the add-reference and the release slot of the tables below. The count never reaches
// 0, so a plug-in's release frees nothing; these objects live on the stack or inside a Vst3Plugin.
uint32_t V3_API fixedCount(void*) {
  return 1;
}

struct StreamTable {
  v3_funknown unknown;
  v3_bstream stream;
};
struct Stream {
  // Has to stay the first member: the plug-in takes the object's address as a pointer to this
  // table pointer. The same holds for Queue and Changes.
  const StreamTable* table;
  std::vector<uint8_t> bytes;
  // Never beyond bytes.size(): read stops at the end, seek clamps, and write only makes bytes
  // longer. The unsigned subtraction in read depends on this.
  size_t at = 0;
  size_t readSize = 0;  // the most one read hands over; 0 for no limit

  static Stream* of(void* self) { return static_cast<Stream*>(self); }
  static v3_result V3_API read(void* self, void* buffer, int32_t size, int32_t* done) {
    Stream* s = of(self);
    // With 10 bytes, a position of 8 and a request for 16, n is 2, or 1 when readSize is 1. At the
    // end n is 0 and the call still succeeds, so a reader has to look at the count in done.
    size_t n = size > 0 ? std::min<size_t>(static_cast<size_t>(size), s->bytes.size() - s->at) : 0;
    if (s->readSize) n = std::min(n, s->readSize);
    // An empty state has no storage to copy from, not even zero bytes.
    if (n) std::memcpy(buffer, s->bytes.data() + s->at, n);
    s->at += n;
    if (done) *done = static_cast<int32_t>(n);
    return V3_OK;
  }
  static v3_result V3_API write(void* self, void* buffer, int32_t size, int32_t* done) {
    Stream* s = of(self);
    const int32_t n = std::max(size, 0);
    s->bytes.insert(s->bytes.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + n);
    if (done) *done = n;
    return V3_OK;
  }
  static v3_result V3_API seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
    Stream* s = of(self);
    const int64_t base = mode == V3_SEEK_CUR ? static_cast<int64_t>(s->at)
                                             : (mode == V3_SEEK_END ? static_cast<int64_t>(s->bytes.size()) : 0);
    // Held within the stream: with 10 bytes, 5 past the end lands at 10, and 20 back from the end
    // lands at 0.
    s->at = static_cast<size_t>(std::clamp<int64_t>(base + pos, 0, static_cast<int64_t>(s->bytes.size())));
    if (result) *result = static_cast<int64_t>(s->at);
    return V3_OK;
  }
  static v3_result V3_API tell(void* self, int64_t* pos) {
    *pos = static_cast<int64_t>(of(self)->at);
    return V3_OK;
  }
};
const StreamTable kStreamTable = {{noInterface, fixedCount, fixedCount},
                                  {Stream::read, Stream::write, Stream::seek, Stream::tell}};

// One parameter's changes in the next block, in the order of their frames.
struct QueueTable {
  v3_funknown unknown;
  v3_param_value_queue queue;
};
struct Queue {
  const QueueTable* table;
  v3_param_id id;
  int32_t count;
  int32_t offsets[8];
  double values[8];

  static Queue* of(void* self) { return static_cast<Queue*>(self); }
  static v3_param_id V3_API paramId(void* self) { return of(self)->id; }
  static int32_t V3_API pointCount(void* self) { return of(self)->count; }
  static v3_result V3_API point(void* self, int32_t index, int32_t* offset, double* value) {
    const Queue* q = of(self);
    // Refused before anything is written, so offset and value keep what the caller had in them.
    if (index < 0 || index >= q->count) return result(V3_INVALID_ARG);
    *offset = q->offsets[index];
    *value = q->values[index];
    return V3_OK;
  }
  static v3_result V3_API addPoint(void*, int32_t, double, int32_t*) { return result(V3_NOT_IMPLEMENTED); }
};
const QueueTable kQueueTable = {{noInterface, fixedCount, fixedCount},
                                {Queue::paramId, Queue::pointCount, Queue::point, Queue::addPoint}};

struct ChangesTable {
  v3_funknown unknown;
  v3_param_changes changes;
};
struct Changes {
  const ChangesTable* table;
  Queue queues[8];
  // Only the first count queues mean anything; setting this to 0 empties the list and leaves old
  // data behind it.
  int32_t count = 0;

  static Changes* of(void* self) { return static_cast<Changes*>(self); }
  static int32_t V3_API paramCount(void* self) { return of(self)->count; }
  static v3_param_value_queue** V3_API paramData(void* self, int32_t index) {
    Changes* c = of(self);
    if (index < 0 || index >= c->count) return nullptr;
    // Points into the array itself, so what the plug-in gets is good only until the list is
    // emptied and filled again.
    return reinterpret_cast<v3_param_value_queue**>(&c->queues[index]);
  }
  // Output changes are not collected.
  static v3_param_value_queue** V3_API addParamData(void*, v3_param_id*, int32_t*) { return nullptr; }
};
const ChangesTable kChangesTable = {{noInterface, fixedCount, fixedCount},
                                    {Changes::paramCount, Changes::paramData, Changes::addParamData}};

template <class T>
T** as(void* object) {
  return static_cast<T**>(object);
}

// Takes over the component reference it is built with and gives it up in the destructor. Other
// calls use processor_ and controller_ without testing them, so they may come only after start()
// has succeeded, which createVst3 sees to.
class Vst3Plugin : public Vst3Instance {
 public:
  Vst3Plugin(v3_component** component, double sampleRate) : component_(component), sampleRate_(sampleRate) {
    in_.table = &kChangesTable;
    out_.table = &kChangesTable;
    // The queues of out_ get no table, because none is ever handed out: its count stays 0 and
    // addParamData returns null.
    for (int i = 0; i < 8; ++i) {
      in_.queues[i].table = &kQueueTable;
    }
  }
  ~Vst3Plugin() override {
    // Null when start() ended before finding the processor. The order matters: processing ends
    // before deactivation, and the component is terminated before its last reference goes.
    if (processor_) {
      v3_cpp_obj(processor_)->set_processing(processor_, false);
      v3_cpp_obj_unref(processor_);
    }
    v3_cpp_obj(component_)->set_active(component_, false);
    if (controller_) v3_cpp_obj_unref(controller_);
    v3_cpp_obj_terminate(component_);
    v3_cpp_obj_unref(component_);
  }

  bool start() {
    if (v3_cpp_obj_initialize(component_, nullptr) != V3_OK) return false;
    if (v3_cpp_obj_query_interface(component_, v3_audio_processor_iid, &processor_) != V3_OK || !processor_) {
      return false;
    }
    // The controller is asked of the component itself, so this host takes only plug-ins whose one
    // object serves as both; a separate controller class would fail here.
    if (v3_cpp_obj_query_interface(component_, v3_edit_controller_iid, &controller_) != V3_OK || !controller_) {
      return false;
    }
    v3_speaker_arrangement stereo[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
    auto* p = v3_cpp_obj(processor_);
    auto* c = v3_cpp_obj(component_);
    // The && chain fixes the order and stops at the first refusal. Buses and set-up come before
    // set_active, as VST3 allows them only while the component is inactive, and processing is
    // switched on last.
    return p->set_bus_arrangements(processor_, stereo, 1, stereo, 1) == V3_OK &&
           p->can_process_sample_size(processor_, V3_SAMPLE_32) == V3_OK && setUp() &&
           c->activate_bus(component_, V3_AUDIO, V3_INPUT, 0, true) == V3_OK &&
           c->activate_bus(component_, V3_AUDIO, V3_OUTPUT, 0, true) == V3_OK &&
           c->set_active(component_, true) == V3_OK && p->set_processing(processor_, true) == V3_OK;
  }
  bool setUp() {
    // Promises the plug-in that no block is longer than kMaxBlock, so process() must not be called
    // with more frames.
    v3_process_setup setup = {V3_REALTIME, V3_SAMPLE_32, static_cast<int32_t>(kMaxBlock), sampleRate_};
    return v3_cpp_obj(processor_)->setup_processing(processor_, &setup) == V3_OK;
  }
  // As a host changes the sample rate: processing ended, deactivated, set
  // up at the new rate, activated and processing again.
  bool reactivateAt(double sampleRate) override {
    auto* p = v3_cpp_obj(processor_);
    auto* c = v3_cpp_obj(component_);
    if (p->set_processing(processor_, false) != V3_OK || c->set_active(component_, false) != V3_OK) return false;
    // Stored before setUp(), which reads it; if stopping was refused above, the old rate stays.
    sampleRate_ = sampleRate;
    return setUp() && c->set_active(component_, true) == V3_OK && p->set_processing(processor_, true) == V3_OK;
  }

  v3_edit_controller** controller() override { return controller_; }
  v3_audio_processor** processor() override { return processor_; }
  v3_component** component() override { return component_; }

  void queueParameter(uint32_t index, double value) override { queueParameterAt(index, value, 0); }
  // The controller hears nothing of these: a host informs it itself, and
  // the plug-in's controller follows what its processor applies.
  void queueParameterAt(uint32_t index, double value, uint32_t frame) override {
    Queue* q = nullptr;
    for (int32_t i = 0; i < in_.count; ++i) {
      // A parameter gets one queue per block, so a further change to it joins the points it
      // already has.
      if (in_.queues[i].id == index) q = &in_.queues[i];
    }
    if (!q) {
      q = &in_.queues[in_.count++];
      // The slot may still hold a parameter from an earlier block, so both its id and its count
      // are set anew.
      q->id = index;
      q->count = 0;
    }
    // Points in the order of their frames, as hosts hand them over.
    int32_t at = q->count++;
    // Moves later points up by one to make room: with offsets 0 and 64, a change at 32 shifts 64
    // to the third place and takes the second. Points at the same frame keep the order of their
    // calls, as only greater offsets move.
    for (; at > 0 && q->offsets[at - 1] > static_cast<int32_t>(frame); --at) {
      q->offsets[at] = q->offsets[at - 1];
      q->values[at] = q->values[at - 1];
    }
    q->offsets[at] = static_cast<int32_t>(frame);
    // Harmonics is queued as a level and sent as 0..1, so 73 becomes 0.73; other values go through
    // as they are.
    q->values[at] = index == kHarmonics ? value / kHarmonicsRange : value;
  }
  bool drivesTransport() const override { return true; }
  bool timed() const override { return true; }
  void setTransport(const Transport& transport) override { transport_.set(transport); }

  // Null channels are a call without that bus, as hosts flush parameters.
  bool process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
               bool playing) override {
    const Transport& now = transport_.before(playing);
    float* inputs[2] = {const_cast<float*>(inLeft), const_cast<float*>(inRight)};
    float* outputs[2] = {outLeft, outRight};
    v3_audio_bus_buffers inBus = {};
    inBus.num_channels = 2;
    inBus.channel_buffers_32 = inputs;
    v3_audio_bus_buffers outBus = {};
    outBus.num_channels = 2;
    outBus.channel_buffers_32 = outputs;
    v3_process_context context = {};
    context.state = V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_CONT_TIME_VALID |
                    (now.playing ? uint32_t{V3_PROCESS_CTX_PLAYING} : 0u);
    context.sample_rate = sampleRate_;
    context.project_time_in_samples = now.songFrame;
    // Counts the frames of every call, playing or not, whereas the project time comes from the
    // transport.
    context.continuous_time_in_samples = continuous_;
    context.bpm = 120;
    v3_process_data data = {};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = static_cast<int32_t>(frames);
    // The left channel alone decides whether there is a bus, so both pointers of a pair have to be
    // null or neither.
    data.num_input_buses = inLeft ? 1 : 0;
    data.num_output_buses = outLeft ? 1 : 0;
    data.inputs = inLeft ? &inBus : nullptr;
    data.outputs = outLeft ? &outBus : nullptr;
    data.input_params = reinterpret_cast<v3_param_changes**>(&in_);
    data.output_params = reinterpret_cast<v3_param_changes**>(&out_);
    data.ctx = now.known ? &context : nullptr;
    const v3_result result = v3_cpp_obj(processor_)->process(processor_, &data);
    // Emptied whether or not the call succeeded, so a change is sent with one block only.
    in_.count = 0;
    continuous_ += frames;
    transport_.after(frames);
    return result == V3_OK;
  }

  bool saveState(std::vector<uint8_t>& state) override {
    Stream s{&kStreamTable, {}, 0};
    if (v3_cpp_obj(component_)->get_state(component_, as<v3_bstream>(&s)) != V3_OK) return false;
    state = s.bytes;
    return true;
  }
  // As hosts do: the component gets the state, then the controller.
  bool loadState(const std::vector<uint8_t>& state) override { return loadStateInPieces(state, 0); }
  bool canLoadStateInPieces() const override { return true; }
  bool loadStateInPieces(const std::vector<uint8_t>& state, size_t bytes) override {
    Stream s{&kStreamTable, state, 0, bytes};
    if (v3_cpp_obj(component_)->set_state(component_, as<v3_bstream>(&s)) != V3_OK) return false;
    // The component has read the stream, so it is wound back for the controller to see the same
    // bytes from the start.
    s.at = 0;
    return v3_cpp_obj(controller_)->set_component_state(controller_, as<v3_bstream>(&s)) == V3_OK;
  }
  // The controller's value, in the parameter's own units.
  double parameterValue(uint32_t index) override {
    auto* c = v3_cpp_obj(controller_);
    return c->normalised_parameter_to_plain(controller_, index, c->get_parameter_normalised(controller_, index));
  }
  bool reactivate() override {
    // Goes without setUp(), as the rate and block size stay the same.
    auto* p = v3_cpp_obj(processor_);
    auto* c = v3_cpp_obj(component_);
    return p->set_processing(processor_, false) == V3_OK && c->set_active(component_, false) == V3_OK &&
           c->set_active(component_, true) == V3_OK && p->set_processing(processor_, true) == V3_OK;
  }
  uint32_t latency() override { return v3_cpp_obj(processor_)->get_latency_samples(processor_); }

 private:
  v3_component** component_;
  double sampleRate_;
  v3_audio_processor** processor_ = nullptr;
  v3_edit_controller** controller_ = nullptr;
  Changes in_, out_;
  HostTransport transport_;
  int64_t continuous_ = 0;
};

}  // namespace

std::string classIdText(const v3_tuid id) {
  char text[33];
#if defined(_WIN32)
  // A GUID: a 32-bit word, two 16-bit ones (little-endian), eight bytes.
  const auto word = [&](int at, int size) {
    uint32_t w = 0;
    // Starts at the highest byte, so the bytes 78 56 34 12 become 12345678.
    for (int i = size - 1; i >= 0; --i) w = (w << 8) | id[at + i];
    return w;
  };
  std::snprintf(text, sizeof text, "%08X%04X%04X", static_cast<unsigned>(word(0, 4)), static_cast<unsigned>(word(4, 2)),
                static_cast<unsigned>(word(6, 2)));
  // The three words took 8 + 4 + 4 = 16 digits, which is where byte 8 goes. Each call writes two
  // digits and a terminator that the next one overwrites.
  for (int i = 8; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", id[i]);
#else
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", id[i]);
#endif
  return text;
}

Vst3Module::Vst3Module(const std::string& path) : module_(path) {
#if defined(_WIN32)
  using Entry = bool (*)();
  auto entry = reinterpret_cast<Entry>(module_.symbol("InitDll"));
  auto exit = reinterpret_cast<Entry>(module_.symbol("ExitDll"));
  const bool entered = entry && entry();
#else
  using Entry = bool (*)(void*);
  auto entry = reinterpret_cast<Entry>(module_.symbol("ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(module_.symbol("ModuleExit"));
  const bool entered = entry && entry(module_.handle());
#endif
  using GetFactory = const void* (*)();
  auto getFactory = reinterpret_cast<GetFactory>(module_.symbol("GetPluginFactory"));
  if (!entered || !exit || !getFactory) {
    error_ = path + " is no VST3 module (entry, exit and GetPluginFactory)";
    // Undoes a successful entry at once: exit_ is still null here, so the destructor will not do
    // it.
    if (entered && exit) exit();
    return;
  }
  exit_ = exit;
  factory_ = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()));
  if (!factory_) error_ = "no factory";
}

Vst3Module::~Vst3Module() {
  // The factory goes first, since its code belongs to the module that exit_ then shuts down.
  if (factory_) v3_cpp_obj_unref(factory_);
  if (exit_) exit_();
}

std::unique_ptr<Vst3Instance> Vst3Module::createVst3(double sampleRate) {
  void* component = nullptr;
  if (!factory_ ||
      v3_cpp_obj(factory_)->create_instance(factory_, kVst3ClassId, v3_component_iid, &component) != V3_OK ||
      !component) {
    return nullptr;
  }
  // Owns the component before start() runs, so a failed start is cleaned up by the destructor when
  // the function returns null.
  auto instance = std::make_unique<Vst3Plugin>(static_cast<v3_component**>(component), sampleRate);
  return instance->start() ? std::move(instance) : nullptr;
}

}  // namespace luminaural::dawhost
