// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes the built LV2 plug-in the way a host drives it: loaded from its
// bundle with dlopen, up to two instances at once, each instantiated,
// connected (control ports connected, left unconnected or disconnected
// again), activated, run over blocks of 0 to 8192 frames in place, apart or
// half and half, with any float in the audio and on the control ports,
// with the host's transport as a sequence of time:Position events (or
// none), deactivated, activated again and cleaned up, all in orders the fuzzer
// picks within what LV2 allows a host. Audio buffers are allocated to the
// exact size of each run and freed after it, so AddressSanitizer sees a read
// or write past them, or a use of them outside run().
//
// LV2 asks a host to connect every port before run(); this plug-in also
// takes control ports never connected or connected to NULL as their
// defaults, and the harness holds it to that.
//
// Every output of an input n / 32768 (n a 16-bit integer) must be such a
// float too; any output must be finite and within full scale or its input's
// magnitude (the input it is built on: above 50 kHz the one the latency
// before it); and each must equal, sample by sample, what a stream with the
// ports' controls gives for the same input (an unconnected control port is
// its default), following the transport's positions (restarting where a
// rolling one is not at the song frame the stream expects) when the host
// maps URIDs; the stream runs at the rate the instance was made for, and
// every run writes its latency to the latency port where that is
// connected. Adding a port to the
// plug-in means adding a row to kPorts and, for a new kind, connecting a
// buffer of that kind where runBlock() points the audio ports.
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "daw_core/host_block.h"
#include "enhancer/enhancer_stream.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/restart_model.h"

namespace {

using namespace luminaural;
using fuzz::Bytes;
using fuzz::FloatBlock;
using fuzz::Layout;

[[noreturn]] void fail(const char* what) {
  fuzz::fail("lv2_fuzz", what);
}

constexpr char kUri[] = "urn:luminaural:enhancer";
constexpr uint32_t kMaxFrames = 8192;
constexpr size_t kMaxInstances = 2;

// The plug-in's ports, as its description lists them.
enum class PortKind { kAudioIn, kAudioOut, kControlIn, kTransportIn, kControlOut };
struct PortInfo {
  PortKind kind;
  float defaultValue;  // control ports
};
constexpr PortInfo kPorts[] = {
    {PortKind::kAudioIn, 0.0f},      // 0 in_left
    {PortKind::kAudioIn, 0.0f},      // 1 in_right
    {PortKind::kAudioOut, 0.0f},     // 2 out_left
    {PortKind::kAudioOut, 0.0f},     // 3 out_right
    {PortKind::kControlIn, 28.0f},   // 4 harmonics
    {PortKind::kControlIn, 0.0f},    // 5 listen
    {PortKind::kControlIn, 1.0f},    // 6 enabled
    {PortKind::kTransportIn, 0.0f},  // 7 transport: an atom sequence, optional
    {PortKind::kControlOut, 0.0f},   // 8 latency
};
constexpr uint32_t kPortCount = sizeof kPorts / sizeof kPorts[0];
constexpr uint32_t kInLeft = 0, kInRight = 1, kOutLeft = 2, kOutRight = 3;
constexpr uint32_t kHarmonics = 4, kListen = 5, kEnabled = 6, kTransport = 7, kLatency = 8;

const LV2_Descriptor* descriptor = nullptr;
std::string bundlePath;

// URID mapping for plug-ins that ask for it: a fixed table, since the URIs
// a plug-in maps are few.
struct UridTable {
  std::vector<std::string> uris;
};
UridTable urids;

LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
  auto* table = static_cast<UridTable*>(handle);
  for (size_t i = 0; i < table->uris.size(); ++i) {
    if (table->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
  }
  table->uris.emplace_back(uri);
  return static_cast<LV2_URID>(table->uris.size());
}

const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  auto* table = static_cast<UridTable*>(handle);
  return urid >= 1 && urid <= table->uris.size() ? table->uris[urid - 1].c_str() : nullptr;
}

LV2_URID_Map mapFeatureData{&urids, mapUri};
LV2_URID_Unmap unmapFeatureData{&urids, unmapUri};
const LV2_Feature mapFeature{LV2_URID__map, &mapFeatureData};
const LV2_Feature unmapFeature{LV2_URID__unmap, &unmapFeatureData};
const LV2_Feature unknownFeature{"urn:luminaural:fuzz:no-such-feature", nullptr};
// Lists 0 and 2 give the plug-in urid:map, so it can read the transport.
const LV2_Feature* const kFeatureLists[][4] = {
    {&mapFeature, &unmapFeature, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
    {&unknownFeature, &mapFeature, &unmapFeature, nullptr},
};

struct HostInstance {
  LV2_Handle handle = nullptr;
  bool active = false;
  // Control values live here for the instance's life; connected[p] says
  // whether port p points at its slot.
  float control[kPortCount] = {};
  bool connected[kPortCount] = {};
  bool mapped = false;   // the instance was given urid:map
  bool rolling = false;  // the transport, as the model follows it
  fuzz::RestartModel model;
  fuzz::DelayedInput source;  // the inputs the outputs are built on

  // The controls the plug-in reads in its next run.
  float controlValue(uint32_t port) const { return connected[port] ? control[port] : kPorts[port].defaultValue; }
  StreamControls controls() const {
    // Switches are on above one half.
    return {harmonicLevelFrom(controlValue(kHarmonics)), controlValue(kListen) > 0.5f,
            !(controlValue(kEnabled) > 0.5f)};
  }
};

void connectControl(HostInstance& h, uint32_t port, bool connect) {
  h.connected[port] = connect;
  // The transport gets its buffer from each run; until then, none.
  const bool control = kPorts[port].kind == PortKind::kControlIn || kPorts[port].kind == PortKind::kControlOut;
  if (control || !connect) descriptor->connect_port(h.handle, port, connect && control ? &h.control[port] : nullptr);
}

LV2_URID urid(const char* uri) {
  return mapUri(&urids, uri);
}

// One event of a transport sequence, and what the model needs of it: for
// a time:Position object, the speed and the song frame, each from its first
// property of that key (every value here is a number).
struct TransportEvent {
  int64_t frames;
  bool position = false;
  bool hasSpeed = false;
  float speed = 0.0f;
  bool hasFrame = false;
  int64_t frame = 0;
};

// Appends an atom (header, body, padding to 8 bytes) to `out`.
void appendAtom(std::vector<uint8_t>& out, uint32_t type, const std::vector<uint8_t>& body) {
  const LV2_Atom header{static_cast<uint32_t>(body.size()), type};
  const auto* h = reinterpret_cast<const uint8_t*>(&header);
  out.insert(out.end(), h, h + sizeof header);
  out.insert(out.end(), body.begin(), body.end());
  out.resize((out.size() + 7) / 8 * 8, 0);
}

template <typename T>
void appendValue(std::vector<uint8_t>& out, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// A well-formed sequence of up to four events in time order, as a host
// sends: time:Position objects (Object or Blank) whose properties may hold
// a speed of any float (or of another type), objects of other types, and
// plain atoms. Times run from before the block to past its end. Frames are
// often where a stream at `expected` on the block's first frame expects
// them, so contiguous playing is met as much as jumps.
std::vector<uint8_t> transportSequence(Bytes& in, uint32_t frames, int64_t expected,
                                       std::vector<TransportEvent>& events) {
  std::vector<uint8_t> body;
  appendValue(body, LV2_Atom_Sequence_Body{0, 0});  // times in frames
  const uint8_t count = in.byte() % 5;
  int64_t time = static_cast<int64_t>(in.byte()) - 8;
  for (uint8_t e = 0; e < count; ++e) {
    const uint8_t kind = in.byte();
    if (e > 0) time += in.word() % (frames / 2 + 2);
    // The extreme times only where they keep the order.
    const bool extreme = (kind & 0x80) != 0 && (e == 0 || e + 1 == count);
    const int64_t at = extreme ? (e == 0 ? INT64_MIN : INT64_MAX) : time;
    TransportEvent event{at};
    std::vector<uint8_t> atom;
    uint32_t type;
    if ((kind & 3) == 3) {  // a float that is not an object
      type = urid(LV2_ATOM__Float);
      appendValue(atom, 1.0f);
    } else {
      type = urid((kind & 1) ? LV2_ATOM__Blank : LV2_ATOM__Object);
      const bool position = (kind & 2) == 0;
      event.position = position;
      appendValue(atom, LV2_Atom_Object_Body{0, urid(position ? LV2_TIME__Position : LV2_TIME__Rate)});
      const uint8_t properties = (kind >> 2) & 3;
      bool speedSeen = false, frameSeen = false;
      for (uint8_t p = 0; p < properties; ++p) {
        const uint8_t choice = in.byte();
        static const char* const kKeys[] = {LV2_TIME__speed, LV2_TIME__frame, LV2_TIME__beatsPerMinute,
                                            "urn:luminaural:fuzz:no-such-key"};
        const uint32_t key = urid(kKeys[choice & 3]);
        appendValue(atom, key);
        appendValue(atom, uint32_t{0});  // context
        std::vector<uint8_t> value;
        uint32_t valueType;
        float speed = 0.0f;
        switch ((choice >> 2) & 7) {
          case 0:
            speed = 0.0f;
            break;
          case 1:
            speed = 1.0f;
            break;
          case 2:
            speed = -0.0f;
            break;
          case 3:
            speed = -2.0f;
            break;
          default:
            speed = in.floatBits();
            break;
        }
        double number = speed;
        if ((choice & 3) == 1 && ((choice >> 2) & 7) == 4) {
          // A frame just where the stream expects it at this event.
          const int64_t frame = expected + std::clamp<int64_t>(at, 0, frames);
          valueType = urid(LV2_ATOM__Long);
          appendValue(value, frame);
          number = static_cast<double>(frame);
        } else if ((choice & 0x20) == 0) {
          valueType = urid(LV2_ATOM__Float);
          appendValue(value, speed);
        } else if ((choice & 0x40) == 0) {
          valueType = urid(LV2_ATOM__Double);
          appendValue(value, static_cast<double>(speed));
        } else {
          valueType = urid(LV2_ATOM__Long);
          appendValue(value, static_cast<int64_t>(1));
          number = 1;
        }
        appendAtom(atom, valueType, value);
        if (position && (choice & 3) == 0 && !speedSeen) {
          speedSeen = true;
          event.hasSpeed = true;
          event.speed = static_cast<float>(number);
        }
        if (position && (choice & 3) == 1 && !frameSeen) {
          frameSeen = true;
          // Whole frames within any song's reach; NaN and beyond are none.
          if (number > -4.0e18 && number < 4.0e18) {
            event.hasFrame = true;
            event.frame = std::llround(number);
          }
        }
      }
    }
    appendValue(body, at);
    appendAtom(body, type, atom);
    events.push_back(event);
  }
  std::vector<uint8_t> sequence;
  appendAtom(sequence, urid(LV2_ATOM__Sequence), body);
  return sequence;
}

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

float audioSample(Bytes& in, uint8_t encoding) {
  switch (encoding & 3) {
    case 0:
      return floatFromSample(static_cast<int16_t>(in.word()));
    case 1:
      return (static_cast<float>(static_cast<int16_t>(in.word())) + static_cast<float>(in.byte()) / 256.0f) / 32768.0f;
    default:
      return in.floatBits();
  }
}

// A control value: near the ports' ranges most of the time, any bits else.
float controlSample(Bytes& in) {
  const uint8_t kind = in.byte();
  switch (kind & 3) {
    case 0:
      return static_cast<float>(in.byte()) - 20.0f;
    case 1:
      return static_cast<float>(static_cast<int16_t>(in.word())) / 256.0f;
    default:
      return in.floatBits();
  }
}

void runBlock(HostInstance& h, Bytes& in, uint32_t frames, Layout layout) {
  const uint8_t encoding = in.byte();
  FloatBlock b(frames, layout, [&] { return audioSample(in, encoding); });
  // The transport in a buffer of exactly its size, 8-byte aligned.
  std::vector<TransportEvent> events;
  std::unique_ptr<uint64_t[]> transport;
  if (h.connected[kTransport]) {
    const std::vector<uint8_t> sequence = transportSequence(in, frames, h.model.expectedSongFrame(), events);
    transport.reset(new uint64_t[sequence.size() / 8]);
    std::memcpy(transport.get(), sequence.data(), sequence.size());
    descriptor->connect_port(h.handle, kTransport, transport.get());
  }
  // Hosts point the audio ports anew for each run.
  descriptor->connect_port(h.handle, kInLeft, b.left.get());
  descriptor->connect_port(h.handle, kInRight, b.right.get());
  descriptor->connect_port(h.handle, kOutLeft, b.toLeft);
  descriptor->connect_port(h.handle, kOutRight, b.toRight);
  // The control values are the host's: the plug-in must not write them.
  // The latency is the plug-in's, written anew by every run.
  h.control[kLatency] = NAN;
  float controlsBefore[kPortCount];
  std::memcpy(controlsBefore, h.control, sizeof controlsBefore);
  descriptor->run(h.handle, frames);
  if (h.connected[kLatency]) {
    if (!(h.control[kLatency] == static_cast<float>(h.model.latency()))) fail("the latency port is not the stream's");
    h.control[kLatency] = NAN;
  }
  if (std::memcmp(controlsBefore, h.control, sizeof controlsBefore) != 0) {
    fail("run wrote an input control port, or a port no longer connected");
  }

  // The model: the block in pieces, split at each position event (its time
  // clamped to the block); the last position given before a frame is
  // followed there.
  std::vector<float> expectedLeft(b.inLeft), expectedRight(b.inRight);
  h.model.setControls(h.controls());
  uint32_t done = 0;
  bool follow = false;
  double followFrame = 0;
  bool followRolling = false;
  h.model.beginBlock();
  auto modelUpTo = [&](uint32_t end) {
    if (end <= done) return;
    if (follow) h.model.follow(followRolling, followFrame);
    follow = false;
    h.model.processFloat(expectedLeft.data() + done, expectedRight.data() + done, end - done);
    done = end;
  };
  if (h.mapped) {
    for (const TransportEvent& e : events) {
      if (!e.position) continue;
      modelUpTo(static_cast<uint32_t>(std::clamp<int64_t>(e.frames, done, frames)));
      if (e.hasSpeed) h.rolling = e.speed != 0.0f;
      if (e.hasFrame) {
        follow = true;
        followRolling = h.rolling;
        followFrame = static_cast<double>(e.frame);
      }
    }
  }
  modelUpTo(frames);
  const auto sixteenBit = [](float x) {
    const float scaled = x * 32768.0f;
    return scaled >= -32768.0f && scaled <= 32767.0f && scaled == std::floor(scaled);
  };
  std::vector<float> sourceLeft(b.inLeft), sourceRight(b.inRight);
  h.source.push(sourceLeft.data(), sourceRight.data(), frames);
  for (uint32_t i = 0; i < frames; ++i) {
    for (auto [out, x] : {std::pair{b.toLeft[i], sourceLeft[i]}, std::pair{b.toRight[i], sourceRight[i]}}) {
      if (sixteenBit(x) && !sixteenBit(out)) fail("a 16-bit input sample's output is not a 16-bit value over 32768");
      // What the 16-bit view drops passes through: beyond full scale by
      // half a step at most, or as far as the input.
      if (!fuzz::withinInput(out, x)) fail("an output sample beyond full scale and its input");
    }
    if (!sameBits(b.toLeft[i], expectedLeft[i]) || !sameBits(b.toRight[i], expectedRight[i])) {
      fail("the plug-in's output differs from a stream with its port values");
    }
    if (!b.inputsKept(i, sameBits)) fail("run wrote an input buffer apart from its output");
  }
  if (frames > 0) fuzz::Reach::reached("block");
}

void instantiate(HostInstance& h, Bytes& in) {
  static const double kRates[] = {44100, 48000, 96000, 8000, 22050, 192000, 1, 768000};
  const uint8_t choice = in.byte();
  h = HostInstance{};
  const size_t features = (choice >> 3) % 3;
  h.handle = descriptor->instantiate(descriptor, kRates[choice & 7], bundlePath.c_str(), kFeatureLists[features]);
  h.mapped = features != 1;
  if (!h.handle) return;  // a plug-in may refuse; the host goes on without it
  h.model.setSampleRate(kRates[choice & 7]);
  h.source.reset(h.model.latency());
  // Control ports (and the transport) connected now or not at all, as the
  // host decides; the latency port unless bit 0 says not.
  const uint8_t connections = in.byte();
  for (uint32_t port = 0; port < kPortCount; ++port) {
    const PortKind kind = kPorts[port].kind;
    if (kind == PortKind::kAudioIn || kind == PortKind::kAudioOut) continue;
    h.control[port] = kPorts[port].defaultValue;
    const bool connect = kind == PortKind::kControlOut ? (connections & 1) == 0 : (connections & (1u << port)) != 0;
    if (connect) connectControl(h, port, true);
  }
}

void deactivate(HostInstance& h) {
  if (descriptor->deactivate) descriptor->deactivate(h.handle);
  h.active = false;
}

void cleanup(HostInstance& h) {
  if (h.active) deactivate(h);
  descriptor->cleanup(h.handle);
  h.handle = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  void* library = dlopen(LUMINAURAL_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) fail(dlerror());
  auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
  if (!entry) fail("the plug-in has no lv2_descriptor");
  descriptor = entry(0);
  if (!descriptor || std::strcmp(descriptor->URI, kUri) != 0) fail("the first descriptor is not the enhancer's");
  if (entry(1) != nullptr) fail("the plug-in has a second descriptor");
  bundlePath = LUMINAURAL_LV2_BUNDLE "/";
  // The library stays loaded for the whole run, as in a host.
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reach::nextInput();
  Bytes in(data, size);
  HostInstance instances[kMaxInstances];
  size_t current = 0;
  while (!in.empty()) {
    const uint8_t op = in.byte();
    HostInstance& h = instances[current];
    if (op >= 0xf0) {  // the other instance from now on
      current = (current + 1) % kMaxInstances;
      continue;
    }
    if (!h.handle) {
      instantiate(h, in);  // whatever the host meant, it needs an instance first
      continue;
    }
    switch (op & 15) {
      case 0:
      case 1:
        connectControl(h, kHarmonics + in.byte() % 5, (op & 1) == 0);  // 3 the transport, 4 the latency
        break;
      case 2:
      case 3: {
        const uint32_t port = kHarmonics + in.byte() % 3;
        h.control[port] = controlSample(in);
        break;
      }
      case 4:
        if (!h.active) {
          descriptor->activate(h.handle);
          h.model.restart();
          h.rolling = false;
          h.active = true;
        }
        break;
      case 5:
        if (h.active) deactivate(h);
        break;
      case 6:
      case 7:
      case 8:
      case 9: {
        if (!h.active) break;  // a host runs only an active instance
        const uint32_t frames = (op & 15) == 9 ? in.byte() : in.word() % (kMaxFrames + 1);
        const Layout layout = (op & 15) == 6   ? Layout::kInPlace
                              : (op & 15) == 7 ? Layout::kApart
                                               : Layout::kLeftInPlace;
        runBlock(h, in, frames, layout);
        break;
      }
      case 10: {
        static const char* const kExtensions[] = {LV2_STATE__interface, "urn:luminaural:fuzz:no-such-extension",
                                                  "http://lv2plug.in/ns/ext/worker#interface",
                                                  "http://lv2plug.in/ns/ext/options#interface"};
        // Asked for, never used: what a plug-in without the extension
        // answers must just be safe to receive.
        (void)descriptor->extension_data(kExtensions[in.byte() % 4]);
        break;
      }
      case 11:
        cleanup(h);
        break;
      default:
        break;
    }
  }
  for (HostInstance& h : instances) {
    if (h.handle) cleanup(h);
  }
  return 0;
}
