// Drives one stream of the effect over a file's blocks: a fresh stream from
// the load state, fed consecutive blocks of interleaved 16-bit samples, as
// the player feeds its plug-in. With the default controls the output is the
// player's, byte for byte.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "enhancer/enhancer_stream.h"

namespace luminaural::cli {

class Renderer {
 public:
  Renderer(int32_t channels, const StreamControls& controls);

  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // One block, through the stream when it is stereo; other shapes pass
  // unchanged, as the player's plug-in passes them.
  void process(int16_t* samples, int32_t frames);

  // Whether the effect changes audio of this shape at all (16-bit stereo).
  bool shapeIsEnhanced() const { return channels_ == 2; }
  int64_t framesProcessed() const { return frames_; }
  // Output samples at the 16-bit limits that the effect put there (samples
  // already at a limit in the input are the source's own).
  int64_t samplesClipped() const { return clipped_; }

 private:
  int32_t channels_;
  EnhancerStream stream_;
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
