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
#include <memory>
#include <vector>

#include "cli/audio_file.h"
#include "cli/frame_writer.h"
#include "enhancer/enhancer_stream.h"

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
  void process(int16_t* samples, int32_t frames);
  // Consecutive blocks of blockFrames (the last perhaps shorter), in
  // place, as that many process() calls would do them.
  void processBlocks(int16_t* samples, int64_t frames, int32_t blockFrames);
  // The same over interleaved samples deeper than 16 bits, through the
  // stream's wide edges (enhancer/residual_edges.h): `bits`-bit PCM (24 or
  // 32, in int32s) or floats.
  void processPcmBlocks(int32_t* samples, int64_t frames, int32_t blockFrames, int32_t bits);
  void processFloatBlocks(float* samples, int64_t frames, int32_t blockFrames);

  // The audio's sample rate. Above 50 kHz the effect hears it as it would at
  // 44.1 or 48 kHz, and what comes out of process() lags what went in by
  // latency() frames: callers drop that many frames at the start and take
  // the last ones from flush(). `native` keeps the effect at the source's
  // rate, with no lag, as the player runs it. A change restarts the effect.
  void setSampleRate(int32_t rate, bool native);
  int32_t latency() const { return shapeIsEnhanced() ? stream_.latency() : 0; }
  // The rate the effect hears: the source's, or the view's above 50 kHz.
  int32_t effectRate() const { return rate_ >> stream_.viewStages(); }
  // The output's last latency() frames, still in the view's filters, into
  // `samples`, which holds the latency() frames that follow the input (of
  // the same kind: 16-bit, `bits`-bit PCM or float): the next song's first
  // frames in a continuous render, silence after the last. They are no
  // input, so framesProcessed() does not count them, and they run on a copy
  // of the stream: the stream stays just after the input's last frame, so
  // a next song carries on from there (its first latency() frames out are
  // this tail again; its render drops them, and the clip count skips them).
  void flush(int16_t* samples);
  void flushPcm(int32_t* samples, int32_t bits);
  void flushFloat(float* samples);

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
  std::unique_ptr<EnhancerStream> tail_;  // flush()'s copy of the stream (68 KB, so not inline)
  int64_t uncounted_ = 0;                 // output frames still to come that a flush counted already
  SerialRunner serial_;                   // the wide edges' runner without runner_
  ViewSpanRoom viewRoom_;                 // above 50 kHz: the view's levels of a buffer
  std::vector<int16_t> dry_;              // the block before the effect, for the clip count
  std::vector<int16_t> chained_;          // a wide block's 16-bit output, for the clip count
  // The input's last latency() frames, so the clip count compares each
  // output sample with the input sample it stands for.
  std::vector<int16_t> dryDelay_;

  void countClipped(const int16_t* samples, size_t count);
  // Above 50 kHz, the room for a buffer of `frames` to run its view on the
  // runner (grown here, on the thread that processes, before the stream
  // runs); below, none.
  ViewSpanRoom* viewRoom(int64_t frames);
  static constexpr int64_t kViewSpanFrames = 1 << 18;
  TaskRunner& wideRunner() { return runner_ && runner_->concurrency() > 1 ? *runner_ : serial_; }
  // `frames` wide frames through run(stream, views, chained), which fills
  // the stream's 16-bit views and output for the clip count; the tail runs
  // on a copy of the stream (flush()) and is not counted as input.
  template <typename Run>
  void wide(int64_t frames, bool tail, Run run);
  // The clip count's and the stream's state around a flush's copy.
  EnhancerStream& beginTail();
  void endTail(std::vector<int16_t>& delay);
};

// Up to `frames` stereo frames of `in` from where it stands, decoded to
// 16 bits as renderSoundStream decodes them (the views the effect hears);
// returns the frames read.
int64_t readSixteenBitFrames(SNDFILE* in, int16_t* out, int64_t frames);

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
// Above 50 kHz the output's last frames come out of the view's filters on
// `following`, the latency() 16-bit stereo frames that follow the input
// (a continuous render's next song), or on silence without it.
StreamResult renderSoundStream(SNDFILE* in, int channels, SNDFILE* out, int32_t blockFrames, Renderer& renderer,
                               const std::function<void(int64_t)>& onProgress = {},
                               const std::function<bool()>& writeFailed = {}, FrameWriter* writer = nullptr,
                               int64_t* sourceClipped = nullptr, const int16_t* following = nullptr);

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
                              const std::function<bool()>& writeFailed = {}, int64_t* sourceClipped = nullptr,
                              const int16_t* following = nullptr);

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
