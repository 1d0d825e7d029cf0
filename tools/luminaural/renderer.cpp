#include "tools/luminaural/renderer.h"

#include <cstddef>

#include "plugin/effect_callbacks.h"

namespace luminaural::cli {

Renderer::Renderer(int32_t channels, int32_t sampleRate, bool bypass)
    : channels_(channels), sampleRate_(sampleRate), bypass_(bypass) {
  plugin::startEffect(nullptr);
}

Renderer::~Renderer() {
  plugin::stopEffect(nullptr);
}

void Renderer::process(int16_t* samples, int32_t frames) {
  if (frames <= 0) return;
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  frames_ += frames;
  if (bypass_) return;
  dry_.assign(samples, samples + count);
  plugin::filterBlock(nullptr, samples, frames, 16, channels_, sampleRate_);
  for (size_t i = 0; i < count; ++i) {
    const int16_t out = samples[i];
    if ((out == INT16_MAX || out == INT16_MIN) && out != dry_[i]) ++clipped_;
  }
}

}  // namespace luminaural::cli
