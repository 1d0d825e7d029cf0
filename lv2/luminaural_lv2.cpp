// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The effect as an LV2 plug-in: two audio inputs, two audio outputs, the
// stream's three controls and its latency. Each instance owns one of the
// plug-in core's drivers at the host's sample rate; activating it starts
// the stream afresh. Everything a listener hears is decided by the stream
// and the core; this file only translates the host's calls. The port
// ranges in the description are generated from the core's table.
//
// Latency. Above 50 kHz the stream delays the source by a fixed number of
// frames (none at and below); every run writes it to the latency output
// port, the last port, so hosts can compensate it.
//
// The stream's output depends on every frame it has processed, and hosts
// run plug-ins over silence while idle, locate, loop and export. So where
// the host sends its transport (an optional atom input of time:Position
// objects, which needs urid:map), each position it reports is followed at
// its event's frame: a rolling transport whose time:frame is not the song
// frame the stream expects there starts the stream afresh at that frame
// (the core's rule).
// Two exports of one project then give the same bytes, and a host that
// reports its position every block while playing on restarts nothing.
// Hosts that connect no atom port (lv2apply, lv2file, FFmpeg) lose nothing.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "daw_core/host_block.h"
#include "daw_core/parameters.h"

namespace {

using namespace luminaural;

constexpr char kUri[] = "urn:luminaural:enhancer";
enum Port : uint32_t {
  kInLeft = 0,
  kInRight = 1,
  kOutLeft = 2,
  kOutRight = 3,
  kHarmonics = 4,
  kListen = 5,
  kEnabled = 6,
  kTransport = 7,
  kLatency = 8,
};

struct Urids {
  LV2_URID position = 0, speed = 0, frame = 0, objectBlank = 0, objectResource = 0, atomFloat = 0, atomDouble = 0,
           atomInt = 0, atomLong = 0;
};

struct Instance {
  daw::HostBlockDriver driver;
  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
  // Hosts may leave control ports unconnected; those keep their defaults.
  const float* harmonics = nullptr;
  const float* listen = nullptr;
  const float* enabled = nullptr;
  const LV2_Atom_Sequence* transport = nullptr;
  float* latency = nullptr;
  bool haveMap = false;
  Urids urids;
  bool rolling = false;
};

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) {
  auto* instance = new (std::nothrow) Instance;
  if (!instance) return nullptr;
  instance->driver.setSampleRate(sampleRate);
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    if (std::strcmp((*f)->URI, LV2_URID__map) != 0 || !(*f)->data) continue;
    const auto* map = static_cast<const LV2_URID_Map*>((*f)->data);
    Urids& u = instance->urids;
    u.position = map->map(map->handle, LV2_TIME__Position);
    u.speed = map->map(map->handle, LV2_TIME__speed);
    u.frame = map->map(map->handle, LV2_TIME__frame);
    u.objectBlank = map->map(map->handle, LV2_ATOM__Blank);
    u.objectResource = map->map(map->handle, LV2_ATOM__Object);
    u.atomFloat = map->map(map->handle, LV2_ATOM__Float);
    u.atomDouble = map->map(map->handle, LV2_ATOM__Double);
    u.atomInt = map->map(map->handle, LV2_ATOM__Int);
    u.atomLong = map->map(map->handle, LV2_ATOM__Long);
    instance->haveMap = true;
  }
  return instance;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  auto* instance = static_cast<Instance*>(handle);
  switch (port) {
    case kInLeft:
    case kInRight:
      instance->in[port - kInLeft] = static_cast<const float*>(data);
      break;
    case kOutLeft:
    case kOutRight:
      instance->out[port - kOutLeft] = static_cast<float*>(data);
      break;
    case kHarmonics:
      instance->harmonics = static_cast<const float*>(data);
      break;
    case kListen:
      instance->listen = static_cast<const float*>(data);
      break;
    case kEnabled:
      instance->enabled = static_cast<const float*>(data);
      break;
    case kTransport:
      instance->transport = static_cast<const LV2_Atom_Sequence*>(data);
      break;
    case kLatency:
      instance->latency = static_cast<float*>(data);
      break;
    default:
      break;
  }
}

// A new stream starts from the state the effect has when it is loaded; the
// controls of the first run apply from its first frame.
void activate(LV2_Handle handle) {
  auto* instance = static_cast<Instance*>(handle);
  instance->driver.requestRestart();
  instance->rolling = false;
}

// A number atom as a double, if it is one.
bool numberOf(const Urids& u, const LV2_Atom* atom, double& value) {
  if (!atom) return false;
  if (atom->type == u.atomFloat && atom->size >= sizeof(float)) {
    value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
  } else if (atom->type == u.atomDouble && atom->size >= sizeof(double)) {
    value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
  } else if (atom->type == u.atomInt && atom->size >= sizeof(int32_t)) {
    value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
  } else if (atom->type == u.atomLong && atom->size >= sizeof(int64_t)) {
    value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
  } else {
    return false;
  }
  return true;
}

// What a time:Position event tells: the speed and the song frame at the
// event's time, each if it has them. False for any other event.
struct Position {
  bool hasSpeed = false, hasFrame = false;
  float speed = 0;
  double frame = 0;
};
bool positionOf(const Instance& instance, const LV2_Atom_Event& event, Position& p) {
  const Urids& u = instance.urids;
  if (event.body.type != u.objectBlank && event.body.type != u.objectResource) return false;
  const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event.body);
  if (object->body.otype != u.position) return false;
  const LV2_Atom* speed = nullptr;
  const LV2_Atom* frame = nullptr;
  lv2_atom_object_get(object, u.speed, &speed, u.frame, &frame, 0);
  double value = 0;
  if (numberOf(u, speed, value)) {
    p.hasSpeed = true;
    p.speed = static_cast<float>(value);
  }
  if (numberOf(u, frame, value)) {
    p.hasFrame = true;
    p.frame = value;
  }
  return true;
}

// Realtime: no allocation, no locks, no I/O. Control values are read once
// per call, so a change takes effect at the start of the next run.
void run(LV2_Handle handle, uint32_t sampleCount) {
  auto* instance = static_cast<Instance*>(handle);
  daw::HostBlockDriver& driver = instance->driver;
  // Unconnected ports give the defaults; `enabled` is a switch too, the
  // core's Bypass turned round.
  const double harmonics = instance->harmonics ? *instance->harmonics : daw::kParameters[daw::kHarmonics].defaultValue;
  const bool enabled = !instance->enabled || daw::switchFromValue(*instance->enabled);
  driver.setParameter(daw::kHarmonics, harmonics);
  driver.setParameter(daw::kListen, instance->listen ? *instance->listen : 0.0);
  driver.setParameter(daw::kBypass, enabled ? 0.0 : 1.0);
  if (instance->latency) *instance->latency = static_cast<float>(driver.latency());

  // The block in pieces, split at each position the transport reports.
  const LV2_Atom_Event* event = nullptr;
  const bool transport = instance->transport && instance->haveMap;
  if (transport) event = lv2_atom_sequence_begin(&instance->transport->body);
  const float* const in[2] = {instance->in[0], instance->in[1]};
  driver.process(in, instance->out, sampleCount, [&](daw::HostEvent& e) {
    for (; transport && !lv2_atom_sequence_is_end(&instance->transport->body, instance->transport->atom.size, event);
         event = lv2_atom_sequence_next(event)) {
      Position p;
      if (!positionOf(*instance, *event, p)) continue;
      if (p.hasSpeed) instance->rolling = p.speed != 0.0f;
      // A position without a frame still marks its time.
      const auto at = static_cast<uint32_t>(std::clamp<int64_t>(event->time.frames, 0, sampleCount));
      e = p.hasFrame ? daw::HostEvent::transport(at, instance->rolling, p.frame) : daw::HostEvent::other(at);
      event = lv2_atom_sequence_next(event);
      return true;
    }
    return false;
  });
}

void cleanup(LV2_Handle handle) {
  delete static_cast<Instance*>(handle);
}

const void* extensionData(const char*) {
  return nullptr;
}

const LV2_Descriptor kDescriptor = {kUri, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
