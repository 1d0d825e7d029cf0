// The effect as an LV2 plug-in: two audio inputs, two audio outputs and the
// stream's three controls. Each instance owns one stream; activating it
// starts the stream afresh. Everything a listener hears is decided by the
// stream; this file only translates the host's calls.
#include <lv2/core/lv2.h>

#include <cstdint>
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
};

struct Instance {
  EnhancerStream stream;
  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
  // Hosts may leave control ports unconnected; those keep their defaults.
  const float* harmonics = nullptr;
  const float* listen = nullptr;
  const float* enabled = nullptr;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
  return new (std::nothrow) Instance;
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
    default:
      break;
  }
}

// A new stream starts from the state the effect has when it is loaded; the
// controls of the first run apply from its first frame.
void activate(LV2_Handle handle) {
  static_cast<Instance*>(handle)->stream.restart();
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
  instance->stream.processFloat(instance->in[0], instance->in[1], instance->out[0], instance->out[1], sampleCount);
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
