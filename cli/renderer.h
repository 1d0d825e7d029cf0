// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Drives one stream of the effect over a file's blocks: a fresh stream from
// the load state, fed consecutive blocks of interleaved 16-bit samples, as
// the player feeds its plug-in. With the default controls the output is the
// player's, byte for byte.
//
// Files are read and written many blocks at a time (system calls and
// libsndfile's per-call work cost more than the effect on short blocks),
// but the stream still sees blocks of exactly the requested size, the last
// one perhaps shorter.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "enhancer/enhancer_stream.h"
#include "cli/audio_file.h"
#include "cli/frame_writer.h"

namespace luminaural::cli {

class Renderer {
 public:
  // With a runner of more than one thread, long buffers of blocks run
  // speculatively on it (see enhancer/speculative.h); the bytes are the
  // same either way. The runner must outlive the renderer.
  Renderer(int32_t channels, const StreamControls& controls, TaskRunner* runner = nullptr);

  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // One block, through the stream when it is stereo; other shapes pass
  // unchanged, as the player's plug-in passes them.
  // With `weights`, each frame's residual weight (as EnhancerStream gives
  // them) for a wide source's outputs.
  void process(int16_t* samples, int32_t frames, uint8_t* weights = nullptr);
  // Consecutive blocks of blockFrames (the last perhaps shorter), in
  // place, as that many process() calls would do them.
  void processBlocks(int16_t* samples, int64_t frames, int32_t blockFrames, uint8_t* weights = nullptr);

  // The audio's sample rate. Above 50 kHz the effect hears it as it would at
  // 44.1 or 48 kHz, and what comes out of process() lags what went in by
  // latency() frames: callers drop that many frames at the start and take
  // the last ones from flush(). `native` keeps the effect at the source's
  // rate, with no lag, as the player runs it. A change restarts the effect.
  void setSampleRate(int32_t rate, bool native);
  int32_t latency() const { return shapeIsEnhanced() ? stream_.latency() : 0; }
  // The rate the effect hears: the source's, or the view's above 50 kHz.
  int32_t effectRate() const { return rate_ >> stream_.viewStages(); }
  // The output's last latency() frames, still in the view's filters: the
  // stream fed `samples`, latency() frames of silence the caller provides.
  // They are no input, so framesProcessed() does not count them.
  void flush(int16_t* samples, uint8_t* weights = nullptr);

  // Whether the effect changes audio of this shape at all (16-bit stereo).
  bool shapeIsEnhanced() const { return channels_ == 2; }
  int64_t framesProcessed() const { return frames_; }
  // Output samples at the 16-bit limits that the effect put there (samples
  // already at a limit in the input are the source's own).
  int64_t samplesClipped() const { return clipped_; }
  // Threads the renderer's runner computes on (1 without one). Above 1 the
  // stream functions below also read and write on threads of their own.
  int threads() const { return runner_ ? runner_->concurrency() : 1; }
  // Segments started from a guess so far, and those computed again.
  const SpeculationCounts& speculation() const { return speculation_; }

 private:
  int32_t channels_;
  EnhancerStream stream_;
  int64_t frames_ = 0;
  int64_t clipped_ = 0;
  TaskRunner* runner_;
  SpeculationCounts speculation_;
  int32_t rate_ = 44100;
  bool native_ = false;
  std::vector<int16_t> dry_;  // the block before the effect, for the clip count
  // The input's last latency() frames, so the clip count compares each
  // output sample with the input sample it stands for.
  std::vector<int16_t> dryDelay_;

  void countClipped(const int16_t* samples, size_t count);
};

// Frames read or written per call for blocks of blockFrames of `channels`
// channels: whole blocks, about kIoSamples samples (at least one block).
inline constexpr int64_t kIoSamples = 1 << 19;
int64_t ioFramesFor(int32_t blockFrames, int channels);

// Whether libsndfile's 16-bit reads of a file of this format give exactly
// the decode rule's samples (round(x * 32768) of its float reads, clipped):
// true for 8- and 16-bit integer PCM, whose float reads are n / 32768 (n the
// sample scaled to 16 bits). Deeper PCM would be truncated, lossy codecs'
// overshoot wrapped, so they take the float reads.
bool shortReadsAreExact(int format);

enum class StreamResult { kDone, kReadFailed, kWriteFailed };

// Decodes `in` (of `channels` channels) to 16 bits, runs it block by block
// through the renderer and writes it to `out` through `writer` (one of its
// own for `out` when none is given), reporting the frames done after each
// buffer. A write fails when libsndfile or the writer says so, or when
// `writeFailed` (asked after each buffer's write) says the output saw a
// failure libsndfile did not. `sourceClipped`, when given, gets the count of decoded samples
// beyond full scale that were clipped to fit (a float file above 0 dBFS, a
// lossy decoder's overshoot).
StreamResult renderSoundStream(SNDFILE* in, int channels, SNDFILE* out, int32_t blockFrames, Renderer& renderer,
                               const std::function<void(int64_t)>& onProgress = {},
                               const std::function<bool()>& writeFailed = {}, FrameWriter* writer = nullptr,
                               int64_t* sourceClipped = nullptr);

// The same for an output deeper than 16 bits (`written`, not k16): the
// chain runs on the 16-bit views of a `source`-depth input and the output
// keeps what they dropped (enhancer/residual_edges.h). 24- and 32-bit
// sources are read as integers, float and lossy ones as floats, 16-bit PCM
// as integers for an integer output; the result is converted to `written`
// by rounding to nearest (halves to even), clipped, where the depths
// differ.
// `sourceClipped` as above, for float samples beyond full scale clipped
// into an integer output.
StreamResult renderWideStream(SNDFILE* in, int channels, SNDFILE* out, int32_t blockFrames, Renderer& renderer,
                              Depth source, Depth written, const std::function<void(int64_t)>& onProgress = {},
                              const std::function<bool()>& writeFailed = {}, int64_t* sourceClipped = nullptr);

// Headerless signed 16-bit little-endian stereo from one descriptor to
// another, through the renderer in blocks of blockFrames. Input is read as
// it arrives (a pipe is not waited on to fill a whole buffer), so the
// output follows a live stream one block behind. A trailing partial frame
// is written back unchanged. `onFirstBytes` sees the first bytes read (at
// least a block's, unless the input is shorter), before they are processed.
struct RawResult {
  StreamResult status = StreamResult::kDone;
  int error = 0;             // errno of a failed read or write
  size_t trailingBytes = 0;  // of a partial last frame
};
RawResult renderRawStream(int inFd, int outFd, int32_t blockFrames, Renderer& renderer,
                          const std::function<void(const unsigned char*, size_t)>& onFirstBytes = {});

}  // namespace luminaural::cli
