// The effect as an LV2 plug-in: two audio inputs, two audio outputs, no
// controls. Each instance owns its stream state. Float samples become 16-bit
// at the edges only (round to nearest of x * 32768, clipped), and the result
// goes back as sample / 32768, so audio that came from 16-bit samples comes
// out exactly as the Winamp plug-in would play it.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <new>

#include "enhancer/frame_processor.h"

namespace {

using namespace luminaural;

constexpr char kUri[] = "urn:luminaural:enhancer";
enum Port : uint32_t { kInLeft = 0, kInRight = 1, kOutLeft = 2, kOutRight = 3 };

// Frames converted at a time: the scratch buffer lives in the instance, so
// run() allocates nothing.
constexpr uint32_t kChunk = 512;

struct Instance {
  EnhancerState state;
  EffectSettings settings;
  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
  int16_t block[2 * kChunk];
};

int16_t toSample(float x) {
  if (std::isnan(x)) return 0;
  const float scaled = x * 32768.0f;
  if (scaled >= 32767.0f) return INT16_MAX;
  if (scaled <= -32768.0f) return INT16_MIN;
  return static_cast<int16_t>(std::lrintf(scaled));
}

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
  auto* instance = new (std::nothrow) Instance;
  if (instance) initEffectSettings(instance->settings);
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
    default:
      break;
  }
}

// A new stream starts from the state the effect has when it is loaded.
void activate(LV2_Handle handle) {
  static_cast<Instance*>(handle)->state = EnhancerState{};
}

// Realtime: no allocation, no locks, no I/O. Inputs and outputs may be the
// same buffers: each chunk is read whole before any of it is written.
void run(LV2_Handle handle, uint32_t sampleCount) {
  auto* instance = static_cast<Instance*>(handle);
  for (uint32_t done = 0; done < sampleCount;) {
    const uint32_t n = sampleCount - done < kChunk ? sampleCount - done : kChunk;
    for (uint32_t i = 0; i < n; ++i) {
      instance->block[2 * i] = toSample(instance->in[0][done + i]);
      instance->block[2 * i + 1] = toSample(instance->in[1][done + i]);
    }
    enhanceFrames(instance->state, instance->settings, instance->block, static_cast<int32_t>(n));
    for (uint32_t i = 0; i < n; ++i) {
      instance->out[0][done + i] = static_cast<float>(instance->block[2 * i]) / 32768.0f;
      instance->out[1][done + i] = static_cast<float>(instance->block[2 * i + 1]) / 32768.0f;
    }
    done += n;
  }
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
