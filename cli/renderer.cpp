// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "cli/renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "cli/audio_file.h"
#include "cli/conveyor.h"
#include "cli/fd_io.h"
#include "cli/pcm_bytes.h"
#include "enhancer/residual_edges.h"

namespace luminaural::cli {

Renderer::Renderer(int32_t channels, const StreamControls& controls, TaskRunner* runner)
    : channels_(channels), stream_(controls), runner_(runner) {}

void Renderer::setSampleRate(int32_t rate, bool native) {
  if (rate == rate_ && native == native_) return;
  rate_ = rate;
  native_ = native;
  stream_.setNativeRate(native);
  stream_.setSampleRate(rate);
  dryDelay_.assign(2 * static_cast<size_t>(latency()), 0);
  uncounted_ = 0;
}

EnhancerStream& Renderer::beginTail() {
  if (tail_) {
    *tail_ = stream_;
  } else {
    tail_ = std::make_unique<EnhancerStream>(stream_);
  }
  return *tail_;
}

void Renderer::endTail(std::vector<int16_t>& delay) {
  // The clip count's delay line as the stream's: just after the input.
  dryDelay_.swap(delay);
  uncounted_ = latency();
}

void Renderer::flush(int16_t* samples) {
  const int32_t frames = latency();
  if (frames == 0) return;
  const size_t count = static_cast<size_t>(frames) * 2;
  std::vector<int16_t> delay = dryDelay_;
  dry_.assign(samples, samples + count);
  beginTail().process(samples, frames);
  countClipped(samples, count);
  endTail(delay);
}

void Renderer::process(int16_t* samples, int32_t frames) {
  if (frames <= 0) return;
  frames_ += frames;
  if (!shapeIsEnhanced()) return;
  const size_t count = static_cast<size_t>(frames) * 2;
  dry_.assign(samples, samples + count);
  stream_.process(samples, frames);
  countClipped(samples, count);
}

void Renderer::processBlocks(int16_t* samples, int64_t frames, int32_t blockFrames) {
  if (frames <= 0) return;
  if (runner_ == nullptr || runner_->concurrency() < 2 || !shapeIsEnhanced()) {
    for (int64_t at = 0; at < frames; at += blockFrames) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(blockFrames, frames - at));
      process(samples + static_cast<size_t>(at) * static_cast<size_t>(channels_), n);
    }
    return;
  }
  frames_ += frames;
  const size_t count = static_cast<size_t>(frames) * 2;
  dry_.assign(samples, samples + count);
  stream_.processBlocks(dry_.data(), samples, frames, blockFrames, *runner_, &speculation_, viewRoom(frames));
  countClipped(samples, count);
}

ViewSpanRoom* Renderer::viewRoom(int64_t frames) {
  if (stream_.viewStages() == 0) return nullptr;
  viewRoom_.reserve(std::min(frames, kViewSpanFrames));
  return &viewRoom_;
}

template <typename Run>
void Renderer::wide(int64_t frames, bool tail, Run run) {
  if (frames <= 0) return;
  if (!tail) frames_ += frames;
  if (!shapeIsEnhanced()) return;
  const size_t count = static_cast<size_t>(frames) * 2;
  dry_.resize(count);
  chained_.resize(count);
  std::vector<int16_t> delay;
  if (tail) delay = dryDelay_;
  run(tail ? beginTail() : stream_, dry_.data(), chained_.data());
  countClipped(chained_.data(), count);
  if (tail) endTail(delay);
}

void Renderer::processPcmBlocks(int32_t* samples, int64_t frames, int32_t blockFrames, int32_t bits) {
  wide(frames, false, [&](EnhancerStream& stream, int16_t* views, int16_t* chained) {
    stream.processPcmBlocks(samples, frames, bits, blockFrames, wideRunner(), views, chained, &speculation_,
                            viewRoom(frames));
  });
}

void Renderer::processFloatBlocks(float* samples, int64_t frames, int32_t blockFrames) {
  wide(frames, false, [&](EnhancerStream& stream, int16_t* views, int16_t* chained) {
    stream.processFloatBlocks(samples, frames, blockFrames, wideRunner(), views, chained, &speculation_,
                              viewRoom(frames));
  });
}

// The tail as one block, as flush() runs it.
void Renderer::flushPcm(int32_t* samples, int32_t bits) {
  const int32_t frames = latency();
  wide(frames, true, [&](EnhancerStream& stream, int16_t* views, int16_t* chained) {
    stream.processPcmBlocks(samples, frames, bits, frames, serial_, views, chained, &speculation_);
  });
}

void Renderer::flushFloat(float* samples) {
  const int32_t frames = latency();
  wide(frames, true, [&](EnhancerStream& stream, int16_t* views, int16_t* chained) {
    stream.processFloatBlocks(samples, frames, frames, serial_, views, chained, &speculation_);
  });
}

void Renderer::countClipped(const int16_t* samples, size_t count) {
  // Branch-free with a 32-bit count (a block has fewer than 2^32 samples),
  // so the compiler vectorises it.
  const auto clippedIn = [](const int16_t* out, const int16_t* dry, size_t n) {
    uint32_t clipped = 0;
    for (size_t i = 0; i < n; ++i) {
      // At a limit: out + 32767 is 65534 or 65535 as 16 bits.
      const auto shifted = static_cast<uint16_t>(out[i] + 32767);
      clipped += static_cast<uint32_t>((shifted >= 65534) & (out[i] != dry[i]));
    }
    return clipped;
  };
  // The output lags: sample i stands for the input sample `lag` before it,
  // on the delay line while i < lag.
  const size_t lag = dryDelay_.size();
  // After a flush the stream's first outputs are the tail it counted.
  const size_t from = static_cast<size_t>(std::min<int64_t>(uncounted_ * 2, static_cast<int64_t>(count)));
  uncounted_ -= static_cast<int64_t>(from / 2);
  const size_t split = std::clamp(lag, from, count);
  clipped_ += clippedIn(samples + from, dryDelay_.data() + from, split - from);
  if (count > split) clipped_ += clippedIn(samples + split, dry_.data() + (split - lag), count - split);
  // The line keeps the last `lag` input samples.
  if (count >= lag) {
    dryDelay_.assign(dry_.begin() + static_cast<std::ptrdiff_t>(count - lag),
                     dry_.begin() + static_cast<std::ptrdiff_t>(count));
  } else {
    dryDelay_.erase(dryDelay_.begin(), dryDelay_.begin() + static_cast<std::ptrdiff_t>(count));
    dryDelay_.insert(dryDelay_.end(), dry_.begin(), dry_.begin() + static_cast<std::ptrdiff_t>(count));
  }
}

int64_t readSixteenBitFrames(SNDFILE* in, int16_t* out, int64_t frames) {
  SF_INFO info{};
  const bool known = sf_command(in, SFC_GET_CURRENT_SF_INFO, &info, sizeof(info)) == 0;
  const bool exact = known && shortReadsAreExact(info.format);
  const bool pcm32 = known && sourceDepthOf(info.format) == Depth::k32;
  std::vector<float> decoded(exact || pcm32 ? 0 : 2 * static_cast<size_t>(frames));
  std::vector<int32_t> ints(pcm32 ? 2 * static_cast<size_t>(frames) : 0);
  sf_count_t got = 0;
  while (got < frames) {
    const sf_count_t n = exact   ? sf_readf_short(in, out + 2 * got, frames - got)
                         : pcm32 ? sf_readf_int(in, ints.data() + 2 * got, frames - got)
                                 : sf_readf_float(in, decoded.data() + 2 * got, frames - got);
    if (n <= 0) break;
    got += n;
  }
  if (pcm32) {
    pcmViews(ints.data(), 32, out, 2 * static_cast<size_t>(got));
  } else if (!exact) {
    decodeSamples(decoded.data(), out, 2 * static_cast<size_t>(got));
  }
  return got;
}

int64_t ioFramesFor(int32_t blockFrames, int channels) {
  const int64_t blocks = kIoSamples / std::max(1, channels) / blockFrames;
  return std::max<int64_t>(blocks, 1) * blockFrames;
}

namespace {

// Frames a stream's buffers hold: ioFramesFor's, but no more blocks than a
// file of `declared` frames needs (-1: unknown; if a header understates
// the length, the reads simply go on), and at least `atLeast` frames, in
// whole blocks.
int64_t bufferFramesFor(int64_t declared, int32_t blockFrames, int channels, int64_t atLeast) {
  int64_t frames = ioFramesFor(blockFrames, channels);
  if (declared >= 0 && declared < frames) {
    frames = std::max<int64_t>((declared + blockFrames - 1) / blockFrames, 1) * blockFrames;
  }
  return std::max(frames, (atLeast + blockFrames - 1) / blockFrames * blockFrames);
}

// Samples of x (full scale at +-1) that do not fit `top` steps a side once
// scaled: above top - 1 or below -top, which the conversion clips.
int64_t countBeyondFullScale(const float* x, size_t count, double top) {
  int64_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    const double v = static_cast<double>(x[i]) * top;
    n += (v > top - 1) | (v < -top);
  }
  return n;
}

// Reads until `frames` frames are in or the input ends, so every block but
// the last has its full size even if a decoder returns less than asked
// before the end. read(at, count) reads up to `count` frames to frame `at`.
template <typename Read>
sf_count_t readFull(sf_count_t frames, Read read) {
  sf_count_t got = 0;
  while (got < frames) {
    const sf_count_t n = read(static_cast<size_t>(got), frames - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace

bool shortReadsAreExact(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return true;
    default:
      return false;
  }
}

StreamResult renderSoundStream(SNDFILE* in, int channels, SNDFILE* out, int32_t blockFrames, Renderer& renderer,
                               const std::function<void(int64_t)>& onProgress, const std::function<bool()>& writeFailed,
                               FrameWriter* writer, int64_t* sourceClipped, const int16_t* following) {
  SF_INFO info{};
  const bool known = sf_command(in, SFC_GET_CURRENT_SF_INFO, &info, sizeof(info)) == 0;
  const bool exact = known && shortReadsAreExact(info.format);
  // 32-bit integers are read as integers: through float they would lose
  // their low bits before the view rounds them.
  const bool pcm32 = known && sourceDepthOf(info.format) == Depth::k32;
  int64_t clipped = 0;  // counted by the read stage alone
  const size_t perFrame = static_cast<size_t>(channels);
  const int64_t bufferFrames = bufferFramesFor(info.frames, blockFrames, channels, 0);
  std::optional<FrameWriter> ownWriter;
  if (!writer) writer = &ownWriter.emplace(out, channels, info.samplerate);
  if (!writer->ready()) return StreamResult::kWriteFailed;
  const bool threaded = renderer.threads() > 1;
  struct Buffer {
    std::vector<int16_t> block;
    std::vector<float> decoded;
    std::vector<int32_t> ints;
    sf_count_t got = 0;
  };
  std::vector<Buffer> buffers(threaded ? kConveyorBuffers : 1);
  for (Buffer& b : buffers) {
    b.block.resize(static_cast<size_t>(bufferFrames) * perFrame);
    if (pcm32) {
      b.ints.resize(b.block.size());
    } else if (!exact) {
      b.decoded.resize(b.block.size());
    }
  }
  ConveyorStages stages;
  stages.read = [&](size_t index) {
    Buffer& b = buffers[index];
    b.got = readFull(bufferFrames, [&](size_t at, sf_count_t count) {
      if (exact) return sf_readf_short(in, b.block.data() + at * perFrame, count);
      if (pcm32) return sf_readf_int(in, b.ints.data() + at * perFrame, count);
      return sf_readf_float(in, b.decoded.data() + at * perFrame, count);
    });
    const size_t count = static_cast<size_t>(b.got) * perFrame;
    if (pcm32) {
      // An integer source is never beyond full scale: nothing to count.
      pcmViews(b.ints.data(), 32, b.block.data(), count);
    } else if (!exact) {
      clipped += countBeyondFullScale(b.decoded.data(), count, 32768.0);
      decodeSamples(b.decoded.data(), b.block.data(), count);
    }
    return b.got < bufferFrames ? Filled::kLast : Filled::kMore;
  };
  stages.process = [&](size_t index) {
    Buffer& b = buffers[index];
    renderer.processBlocks(b.block.data(), b.got, blockFrames);
    if (onProgress && b.got > 0) onProgress(renderer.framesProcessed());
  };
  // Above 50 kHz the effect's output lags the input: its first frames are
  // dropped and its last ones flushed out after the input's end, so the
  // output lines up with the input frame for frame.
  int64_t skip = renderer.latency();
  const auto write = [&](const int16_t* frames, int64_t count) {
    const int64_t dropped = std::min(skip, count);
    skip -= dropped;
    if (!writer->write(frames + static_cast<size_t>(dropped) * perFrame, count - dropped)) return false;
    return !(writeFailed && writeFailed());
  };
  stages.write = [&](size_t index) { return write(buffers[index].block.data(), buffers[index].got); };
  if (convey(stages, threaded) == Conveyed::kWriteFailed) return StreamResult::kWriteFailed;
  if (renderer.latency() > 0) {
    // latency() > 0 only for stereo.
    std::vector<int16_t> tail(static_cast<size_t>(renderer.latency()) * perFrame, 0);
    if (following) std::copy_n(following, tail.size(), tail.begin());
    renderer.flush(tail.data());
    if (!write(tail.data(), renderer.latency())) return StreamResult::kWriteFailed;
  }
  if (!writer->finish()) return StreamResult::kWriteFailed;
  if (sourceClipped) *sourceClipped = clipped;
  return sf_error(in) == SF_ERR_NO_ERROR ? StreamResult::kDone : StreamResult::kReadFailed;
}

namespace {

// How a wide render holds its samples while the effect runs.
enum class Domain { kPcm24, kPcm32, kFloat };

Domain domainFor(Depth source, Depth written, bool shortReadsExact) {
  if (source == Depth::k24) return Domain::kPcm24;
  if (source == Depth::k32) return Domain::kPcm32;
  if (source == Depth::k16 && shortReadsExact && written != Depth::kFloat) return Domain::kPcm24;
  return Domain::kFloat;
}

int32_t bitsOf(Depth depth) {
  return depth == Depth::k24 ? 24 : 32;
}

// x * 2^(bits - 1) to nearest (halves to even), clipped to `bits` bits, NaN
// as 0, left-justified in 32 bits as libsndfile's integer writes take it.
int32_t pcmFromFloat(float x, int32_t bits) {
  if (std::isnan(x)) return 0;
  const double top = std::ldexp(1.0, bits - 1);
  const double n = std::nearbyint(std::clamp(static_cast<double>(x) * top, -top, top - 1));
  return static_cast<int32_t>(static_cast<int64_t>(n) * (int64_t{1} << (32 - bits)));
}

}  // namespace

StreamResult renderWideStream(SNDFILE* in, int channels, SNDFILE* out, int32_t blockFrames, Renderer& renderer,
                              Depth source, Depth written, const std::function<void(int64_t)>& onProgress,
                              const std::function<bool()>& writeFailed, int64_t* sourceClipped,
                              const int16_t* following) {
  int64_t clipped = 0;  // counted by the process stage, then by the tail
  SF_INFO info{};
  const bool known = sf_command(in, SFC_GET_CURRENT_SF_INFO, &info, sizeof(info)) == 0;
  const Domain domain = domainFor(source, written, known && shortReadsAreExact(info.format));
  const int32_t bits = domain == Domain::kPcm32 ? 32 : 24;
  const size_t perFrame = static_cast<size_t>(channels);
  // Room for the tail the view's filters hold, too.
  const int64_t bufferFrames = bufferFramesFor(known ? info.frames : -1, blockFrames, channels, renderer.latency());
  const bool threaded = renderer.threads() > 1;
  struct Buffer {
    std::vector<int32_t> pcm;   // the integer domain's samples, or an integer output
    std::vector<float> floats;  // the float domain's samples, or a float output
    sf_count_t got = 0;
  };
  const size_t samples = static_cast<size_t>(bufferFrames) * perFrame;
  std::vector<Buffer> buffers(threaded ? kConveyorBuffers : 1);
  for (Buffer& b : buffers) {
    if (domain != Domain::kFloat || written != Depth::kFloat) b.pcm.resize(samples);
    if (domain == Domain::kFloat || written == Depth::kFloat) b.floats.resize(samples);
  }
  ConveyorStages stages;
  stages.read = [&](size_t index) {
    Buffer& b = buffers[index];
    b.got = readFull(bufferFrames, [&](size_t at, sf_count_t count) {
      return domain == Domain::kFloat ? sf_readf_float(in, b.floats.data() + at * perFrame, count)
                                      : sf_readf_int(in, b.pcm.data() + at * perFrame, count);
    });
    const size_t count = static_cast<size_t>(b.got) * perFrame;
    // libsndfile's integers are left-justified: a 24-bit sample's low byte is 0.
    if (domain == Domain::kPcm24) {
      for (size_t i = 0; i < count; ++i) b.pcm[i] /= 256;
    }
    return b.got < bufferFrames ? Filled::kLast : Filled::kMore;
  };
  // Above 50 kHz the effect's output (and the source it is built on) lags
  // the input by `lag` frames: its first frames are dropped at the write and
  // its last ones flushed out after the input's end.
  const int32_t lag = renderer.latency();
  const auto processBuffer = [&](Buffer& b, bool tail) {
    const size_t count = static_cast<size_t>(b.got) * perFrame;
    if (tail) {
      if (domain == Domain::kFloat) {
        renderer.flushFloat(b.floats.data());
      } else {
        renderer.flushPcm(b.pcm.data(), bits);
      }
    } else if (domain == Domain::kFloat) {
      renderer.processFloatBlocks(b.floats.data(), b.got, blockFrames);
    } else {
      renderer.processPcmBlocks(b.pcm.data(), b.got, blockFrames, bits);
    }
    // To the depth written, as libsndfile's writes take it.
    if (domain == Domain::kFloat && written != Depth::kFloat) {
      const int32_t outBits = bitsOf(written);
      clipped += countBeyondFullScale(b.floats.data(), count, std::ldexp(1.0, outBits - 1));
      for (size_t i = 0; i < count; ++i) b.pcm[i] = pcmFromFloat(b.floats[i], outBits);
    } else if (domain != Domain::kFloat && written == Depth::kFloat) {
      const float scale = domain == Domain::kPcm24 ? 1.0f / 8388608.0f : 1.0f / 2147483648.0f;
      for (size_t i = 0; i < count; ++i) b.floats[i] = static_cast<float>(b.pcm[i]) * scale;
    } else if (domain == Domain::kPcm24) {
      for (size_t i = 0; i < count; ++i) b.pcm[i] *= 256;  // 24 bits left-justified, for 24 or 32 written
    } else if (domain == Domain::kPcm32 && written == Depth::k24) {
      for (size_t i = 0; i < count; ++i) {
        const double n = std::nearbyint(std::clamp(static_cast<double>(b.pcm[i]) / 256.0, -8388608.0, 8388607.0));
        b.pcm[i] = static_cast<int32_t>(n) * 256;
      }
    }
    if (onProgress && b.got > 0 && !tail) onProgress(renderer.framesProcessed());
  };
  stages.process = [&](size_t index) { processBuffer(buffers[index], false); };
  sf_count_t skip = lag;
  const auto write = [&](const Buffer& b) {
    const sf_count_t dropped = std::min(skip, b.got);
    skip -= dropped;
    const sf_count_t frames = b.got - dropped;
    if (frames == 0) return true;
    const size_t from = static_cast<size_t>(dropped) * perFrame;
    const sf_count_t n = written == Depth::kFloat ? sf_writef_float(out, b.floats.data() + from, frames)
                                                  : sf_writef_int(out, b.pcm.data() + from, frames);
    return n == frames && !(writeFailed && writeFailed());
  };
  stages.write = [&](size_t index) { return write(buffers[index]); };
  if (convey(stages, threaded) == Conveyed::kWriteFailed) return StreamResult::kWriteFailed;
  if (lag > 0) {
    // The tail: what follows in (silence without it), what the filters
    // still held out. The stream hears the frames that follow as their
    // 16-bit views, which these samples give exactly.
    Buffer& b = buffers[0];
    std::fill(b.pcm.begin(), b.pcm.end(), 0);
    std::fill(b.floats.begin(), b.floats.end(), 0.0f);
    b.got = lag;
    if (following) {
      const size_t count = static_cast<size_t>(lag) * perFrame;
      for (size_t i = 0; i < count; ++i) {
        if (domain == Domain::kFloat) {
          b.floats[i] = static_cast<float>(following[i]) / 32768.0f;
        } else {
          b.pcm[i] = following[i] * (int32_t{1} << (bits - 16));
        }
      }
    }
    processBuffer(b, true);
    if (!write(b)) return StreamResult::kWriteFailed;
  }
  if (sourceClipped) *sourceClipped = clipped;
  return sf_error(in) == SF_ERR_NO_ERROR ? StreamResult::kDone : StreamResult::kReadFailed;
}

RawResult renderRawStream(int inFd, int outFd, int32_t blockFrames, Renderer& renderer,
                          const std::function<void(const unsigned char*, size_t)>& onFirstBytes) {
  constexpr size_t kFrameBytes = 4;
  const size_t blockBytes = static_cast<size_t>(blockFrames) * kFrameBytes;
  const size_t capacity = static_cast<size_t>(ioFramesFor(blockFrames, 2)) * kFrameBytes;
  const bool threaded = renderer.threads() > 1;
  struct Buffer {
    std::vector<unsigned char> bytes;
    std::vector<int16_t> samples;
    size_t usable = 0;  // bytes of whole frames, and at the end of a partial one
  };
  std::vector<Buffer> buffers(threaded ? kConveyorBuffers : 1);
  for (Buffer& b : buffers) {
    b.bytes.resize(capacity);
    b.samples.resize(capacity / 2);
  }
  // Bytes read past the last whole block, for the next buffer.
  std::vector<unsigned char> carried;
  carried.reserve(capacity);
  RawResult result;
  int readError = 0;
  int writeError = 0;
  bool first = true;
  ConveyorStages stages;
  stages.read = [&](size_t index) {
    Buffer& b = buffers[index];
    size_t filled = carried.size();
    std::copy(carried.begin(), carried.end(), b.bytes.begin());
    bool ended = false;
    // What has arrived, until at least one whole block or the end.
    do {
      const ssize_t n = read(inFd, b.bytes.data() + filled, capacity - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        readError = errno;
        return Filled::kFailed;
      }
      if (n == 0) {
        ended = true;
        break;
      }
      filled += static_cast<size_t>(n);
    } while (filled < blockBytes);
    if (first && onFirstBytes) onFirstBytes(b.bytes.data(), filled);
    first = false;
    // Whole blocks; at the end also the shorter last block and the bytes of
    // a partial frame, which pass unchanged.
    b.usable = ended ? filled : filled - filled % blockBytes;
    carried.assign(b.bytes.begin() + static_cast<ptrdiff_t>(b.usable),
                   b.bytes.begin() + static_cast<ptrdiff_t>(filled));
    pcm::fromLittleEndian(b.bytes.data(), b.samples.data(), 2 * (b.usable / kFrameBytes));
    if (ended) result.trailingBytes = b.usable % kFrameBytes;
    return ended ? Filled::kLast : Filled::kMore;
  };
  stages.process = [&](size_t index) {
    Buffer& b = buffers[index];
    const size_t frames = b.usable / kFrameBytes;
    renderer.processBlocks(b.samples.data(), static_cast<int64_t>(frames), blockFrames);
    pcm::toLittleEndian(b.samples.data(), b.bytes.data(), 2 * frames);
  };
  stages.write = [&](size_t index) {
    if (fdio::writeFully(outFd, buffers[index].bytes.data(), buffers[index].usable)) return true;
    writeError = errno;
    return false;
  };
  switch (convey(stages, threaded)) {
    case Conveyed::kReadFailed:
      return {StreamResult::kReadFailed, readError, 0};
    case Conveyed::kWriteFailed:
      return {StreamResult::kWriteFailed, writeError, 0};
    case Conveyed::kDone:
      break;
  }
  return result;
}

}  // namespace luminaural::cli
