#include "tools/luminaural/renderer.h"

#include <cstddef>

#include "tools/luminaural/audio_file.h"

namespace luminaural::cli {

Renderer::Renderer(int32_t channels, const StreamControls& controls) : channels_(channels), stream_(controls) {}

void Renderer::process(int16_t* samples, int32_t frames) {
  if (frames <= 0) return;
  frames_ += frames;
  if (!shapeIsEnhanced()) return;
  const size_t count = static_cast<size_t>(frames) * 2;
  dry_.assign(samples, samples + count);
  stream_.process(samples, frames);
  for (size_t i = 0; i < count; ++i) {
    const int16_t out = samples[i];
    if ((out == INT16_MAX || out == INT16_MIN) && out != dry_[i]) ++clipped_;
  }
}

StreamResult renderSoundStream(SNDFILE* in, int channels, SNDFILE* out, int32_t blockFrames, Renderer& renderer,
                               const std::function<void(int64_t)>& onProgress) {
  const size_t perFrame = static_cast<size_t>(channels);
  std::vector<float> decoded(static_cast<size_t>(blockFrames) * perFrame);
  std::vector<int16_t> block(decoded.size());
  for (;;) {
    const sf_count_t got = sf_readf_float(in, decoded.data(), blockFrames);
    if (got <= 0) break;
    const size_t samples = static_cast<size_t>(got) * perFrame;
    for (size_t i = 0; i < samples; ++i) block[i] = decodeSample(decoded[i]);
    renderer.process(block.data(), static_cast<int32_t>(got));
    if (sf_writef_short(out, block.data(), got) != got) return StreamResult::kWriteFailed;
    if (onProgress) onProgress(renderer.framesProcessed());
  }
  return sf_error(in) == SF_ERR_NO_ERROR ? StreamResult::kDone : StreamResult::kReadFailed;
}

}  // namespace luminaural::cli
