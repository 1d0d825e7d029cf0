// Drives the effect the way the player does: startEffect, then filterBlock
// on consecutive blocks of interleaved 16-bit samples, then stopEffect, over
// the process's one effect state (fresh when the program starts).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace luminaural::cli {

class Renderer {
 public:
  // With bypass, blocks go through untouched (for A/B listening).
  Renderer(int32_t channels, int32_t sampleRate, bool bypass = false);  // startEffect
  ~Renderer();                                                          // stopEffect

  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // One block, enhanced in place when the effect takes its shape.
  void process(int16_t* samples, int32_t frames);

  // Whether the effect changes audio of this shape at all (16-bit stereo).
  bool shapeIsEnhanced() const { return channels_ == 2 && !bypass_; }
  int64_t framesProcessed() const { return frames_; }
  // Output samples at the 16-bit limits that the effect put there (samples
  // already at a limit in the input are the source's own).
  int64_t samplesClipped() const { return clipped_; }

 private:
  int32_t channels_;
  int32_t sampleRate_;
  bool bypass_;
  int64_t frames_ = 0;
  int64_t clipped_ = 0;
  std::vector<int16_t> dry_;  // the block before the effect, for the clip count
};

enum class StreamResult { kDone, kReadFailed, kWriteFailed };

// Decodes `in` (of `channels` channels) to 16 bits block by block, runs each
// block through the renderer and writes it to `out`, reporting the frames
// done after each block.
StreamResult renderSoundStream(SNDFILE* in, int channels, SNDFILE* out, int32_t blockFrames, Renderer& renderer,
                               const std::function<void(int64_t)>& onProgress = {});

}  // namespace luminaural::cli
