// The effect as an LV2 plug-in: two audio inputs, two audio outputs and the
// stream's three controls. Each instance owns one stream; activating it
// starts the stream afresh. Everything a listener hears is decided by the
// stream; this file only translates the host's calls.
//
// The stream's output depends on every frame it has processed, and hosts
// run plug-ins over silence while idle. So where the host sends its
// transport (an optional atom input of time:Position objects, which needs
// urid:map), the stream also starts afresh at the frame where the transport
// starts rolling: two exports of one project give the same bytes. Hosts
// that connect no atom port (lv2apply, lv2file, FFmpeg) lose nothing.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "enhancer/enhancer_stream.h"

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
};

struct Urids {
  LV2_URID position = 0, speed = 0, objectBlank = 0, objectResource = 0, atomFloat = 0;
};

struct Instance {
  EnhancerStream stream;
  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
  // Hosts may leave control ports unconnected; those keep their defaults.
  const float* harmonics = nullptr;
  const float* listen = nullptr;
  const float* enabled = nullptr;
  const LV2_Atom_Sequence* transport = nullptr;
  bool haveMap = false;
  Urids urids;
  bool rolling = false;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  auto* instance = new (std::nothrow) Instance;
  if (!instance) return nullptr;
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    if (std::strcmp((*f)->URI, LV2_URID__map) != 0 || !(*f)->data) continue;
    const auto* map = static_cast<const LV2_URID_Map*>((*f)->data);
    Urids& u = instance->urids;
    u.position = map->map(map->handle, LV2_TIME__Position);
    u.speed = map->map(map->handle, LV2_TIME__speed);
    u.objectBlank = map->map(map->handle, LV2_ATOM__Blank);
    u.objectResource = map->map(map->handle, LV2_ATOM__Object);
    u.atomFloat = map->map(map->handle, LV2_ATOM__Float);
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
    default:
      break;
  }
}

// A new stream starts from the state the effect has when it is loaded; the
// controls of the first run apply from its first frame.
void activate(LV2_Handle handle) {
  auto* instance = static_cast<Instance*>(handle);
  instance->stream.restart();
  instance->rolling = false;
}

// The transport's new speed, if the event is a time:Position that has one.
bool speedOf(const Instance& instance, const LV2_Atom_Event& event, float& speed) {
  const Urids& u = instance.urids;
  if (event.body.type != u.objectBlank && event.body.type != u.objectResource) return false;
  const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event.body);
  if (object->body.otype != u.position) return false;
  const LV2_Atom* value = nullptr;
  lv2_atom_object_get(object, u.speed, &value, 0);
  if (!value || value->type != u.atomFloat) return false;
  speed = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
  return true;
}

// Realtime: no allocation, no locks, no I/O. Control values are read once
// per call, so a change takes effect at the start of the next run.
void run(LV2_Handle handle, uint32_t sampleCount) {
  auto* instance = static_cast<Instance*>(handle);
  StreamControls controls;
  if (instance->harmonics) controls.harmonicLevel = harmonicLevelFrom(*instance->harmonics);
  if (instance->listen) controls.listen = switchFrom(*instance->listen);
  if (instance->enabled) controls.bypass = !switchFrom(*instance->enabled);
  instance->stream.setControls(controls);

  // The block in pieces, split where the transport starts rolling.
  uint32_t done = 0;
  auto processUpTo = [&](uint32_t end) {
    if (end <= done) return;
    instance->stream.processFloat(instance->in[0] + done, instance->in[1] + done, instance->out[0] + done,
                                  instance->out[1] + done, end - done);
    done = end;
  };
  if (instance->transport && instance->haveMap) {
    LV2_ATOM_SEQUENCE_FOREACH(instance->transport, event) {
      float speed = 0;
      if (!speedOf(*instance, *event, speed)) continue;
      const bool rolling = speed != 0.0f;
      if (rolling && !instance->rolling) {
        processUpTo(static_cast<uint32_t>(std::clamp<int64_t>(event->time.frames, 0, sampleCount)));
        instance->stream.restart();
      }
      instance->rolling = rolling;
    }
  }
  processUpTo(sampleCount);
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
