/*
 * Drives the audio stream processor over blocks and feeds it from sound files or raw descriptors.
 * Both stream loops read a large buffer, have Renderer process it in place in blocks of
 * blockFrames, and write it out before reading more. Blocks keep their full size up to the end of
 * the input, where a shorter one may follow. Renderer keeps running totals of frames and clipped
 * samples across calls, and a copy of the input that the clip count compares against.
 */
#include "tools/luminaural/renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/luminaural/audio_file.h"
#include "tools/pcm_bytes.h"

namespace luminaural::cli {

Renderer::Renderer(int32_t channels, const StreamControls& controls, TaskRunner* runner)
    : channels_(channels), stream_(controls), runner_(runner) {}

void Renderer::process(int16_t* samples, int32_t frames) {
  if (frames <= 0) return;
  // Frames are counted before the shape test, so progress also advances for audio that passes
  // through unchanged.
  frames_ += frames;
  if (!shapeIsEnhanced()) return;
  const size_t count = static_cast<size_t>(frames) * 2;
  // The stream overwrites samples in place, so the input is copied first for countClipped.
  dry_.assign(samples, samples + count);
  stream_.process(samples, frames);
  countClipped(samples, count);
}

void Renderer::processBlocks(int16_t* samples, int64_t frames, int32_t blockFrames) {
  if (frames <= 0) return;
  // Without at least two threads to share the work, or for audio passed through, blocks run one by
  // one. 1000 frames in blocks of 480 become 480, 480 and 40.
  if (runner_ == nullptr || runner_->concurrency() < 2 || !shapeIsEnhanced()) {
    for (int64_t at = 0; at < frames; at += blockFrames) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(blockFrames, frames - at));
      process(samples + static_cast<size_t>(at) * static_cast<size_t>(channels_), n);
    }
    return;
  }
  // This path bypasses process(), so it adds the frames and saves the input itself. The stream
  // reads from that copy and writes to samples.
  frames_ += frames;
  const size_t count = static_cast<size_t>(frames) * 2;
  dry_.assign(samples, samples + count);
  stream_.processBlocks(dry_.data(), samples, frames, blockFrames, *runner_, &speculation_);
  countClipped(samples, count);
}

// dry_ must still hold the input of this same block, sample for sample.
void Renderer::countClipped(const int16_t* samples, size_t count) {
  // Branch-free with a 32-bit count (a block has fewer than 2^32 samples),
  // so the compiler vectorises it.
  uint32_t clipped = 0;
  const int16_t* dry = dry_.data();
  for (size_t i = 0; i < count; ++i) {
    // At a limit: out + 32767 is 65534 or 65535 as 16 bits.
    const auto shifted = static_cast<uint16_t>(samples[i] + 32767);
    // A sample counts when it sits at a limit and the input did not: 32767 from an input of 30000
    // counts, while 32767 from 32767 does not. The single & evaluates both sides and so avoids a
    // branch.
    clipped += static_cast<uint32_t>((shifted >= 65534) & (samples[i] != dry[i]));
  }
  clipped_ += clipped;
}

// The largest whole number of blocks within kIoSamples, but at least one. With room for 1000
// samples, stereo and blocks of 300 frames, 500 / 300 gives one block, so 300 frames. blockFrames
// must be above zero.
int64_t ioFramesFor(int32_t blockFrames, int channels) {
  const int64_t blocks = kIoSamples / std::max(1, channels) / blockFrames;
  return std::max<int64_t>(blocks, 1) * blockFrames;
}

// These sample types fit in 16 bits, so reading them as shorts loses nothing. The rest are read as
// float and clipped by decodeSamples.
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

namespace {

// write may accept only part of the data, on a pipe for instance, so the loop moves on by what was
// taken. On failure errno is left for the caller to report.
bool writeFully(int fd, const unsigned char* buffer, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, buffer, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    buffer += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

StreamResult renderSoundStream(SNDFILE* in, int channels, SNDFILE* out, int32_t blockFrames, Renderer& renderer,
                               const std::function<void(int64_t)>& onProgress) {
  SF_INFO info{};
  // If the query fails, info stays zeroed and the float route is used, with a buffer of one block.
  const bool exact =
      sf_command(in, SFC_GET_CURRENT_SF_INFO, &info, sizeof(info)) == 0 && shortReadsAreExact(info.format);
  const size_t perFrame = static_cast<size_t>(channels);
  int64_t bufferFrames = ioFramesFor(blockFrames, channels);
  if (info.frames >= 0 && info.frames < bufferFrames) {
    // A short file needs no more than its own blocks (if its header
    // understates its length, the loop simply reads on).
    bufferFrames = std::max<int64_t>((info.frames + blockFrames - 1) / blockFrames, 1) * blockFrames;
  }
  std::vector<int16_t> block(static_cast<size_t>(bufferFrames) * perFrame);
  std::vector<float> decoded(exact ? 0 : block.size());
  for (;;) {
    // Fill the buffer, so every block but the last has its full size even
    // if a decoder returns less than asked before the end.
    sf_count_t got = 0;
    while (got < bufferFrames) {
      const size_t at = static_cast<size_t>(got) * perFrame;
      const sf_count_t n = exact ? sf_readf_short(in, block.data() + at, bufferFrames - got)
                                 : sf_readf_float(in, decoded.data() + at, bufferFrames - got);
      // Zero or less may mean the end or an error. What was read so far is still processed and
      // written, and sf_error after the loop tells the two apart.
      if (n <= 0) break;
      got += n;
    }
    if (got == 0) break;
    if (!exact) decodeSamples(decoded.data(), block.data(), static_cast<size_t>(got) * perFrame);
    renderer.processBlocks(block.data(), got, blockFrames);
    if (sf_writef_short(out, block.data(), got) != got) return StreamResult::kWriteFailed;
    // The total includes earlier files when the renderer is shared, so the receiver subtracts its
    // own starting point.
    if (onProgress) onProgress(renderer.framesProcessed());
    if (got < bufferFrames) break;
  }
  return sf_error(in) == SF_ERR_NO_ERROR ? StreamResult::kDone : StreamResult::kReadFailed;
}

// Handles headerless 16-bit little-endian stereo, 4 bytes a frame. It passes on whole blocks as
// soon as they arrive, without waiting for a full buffer, which keeps the delay low on a live
// pipe.
RawResult renderRawStream(int inFd, int outFd, int32_t blockFrames, Renderer& renderer) {
  constexpr size_t kFrameBytes = 4;
  const size_t blockBytes = static_cast<size_t>(blockFrames) * kFrameBytes;
  const size_t capacity = static_cast<size_t>(ioFramesFor(blockFrames, 2)) * kFrameBytes;
  std::vector<unsigned char> bytes(capacity);
  std::vector<int16_t> samples(capacity / 2);
  RawResult result;
  size_t filled = 0;
  bool ended = false;
  while (!ended) {
    // What has arrived, until at least one whole block or the end.
    do {
      // Fewer than blockBytes bytes are held at each read, and capacity is at least one block, so
      // the requested size is above zero and a result of 0 really means the end.
      const ssize_t n = read(inFd, bytes.data() + filled, capacity - filled);
      if (n < 0) {
        // In a do-while, continue jumps to the condition. That still holds here, because filled is
        // below one block, so the read is retried.
        if (errno == EINTR) continue;
        return {StreamResult::kReadFailed, errno, 0};
      }
      if (n == 0) {
        ended = true;
        break;
      }
      filled += static_cast<size_t>(n);
    } while (filled < blockBytes);
    // Whole blocks; at the end also the shorter last block and the bytes of
    // a partial frame, which pass unchanged.
    const size_t usable = ended ? filled : filled - filled % blockBytes;
    const size_t frames = usable / kFrameBytes;
    pcm::fromLittleEndian(bytes.data(), samples.data(), 2 * frames);
    renderer.processBlocks(samples.data(), static_cast<int64_t>(frames), blockFrames);
    // Converts back just the whole frames, so up to 3 trailing bytes stay in the buffer as they
    // were read and are written with the rest.
    pcm::toLittleEndian(samples.data(), bytes.data(), 2 * frames);
    if (!writeFully(outFd, bytes.data(), usable)) return {StreamResult::kWriteFailed, errno, 0};
    if (ended) result.trailingBytes = usable % kFrameBytes;
    // The unused bytes move to the front and the next read appends to them. memmove is used
    // because the two ranges can overlap.
    std::memmove(bytes.data(), bytes.data() + usable, filled - usable);
    filled -= usable;
  }
  return result;
}

}  // namespace luminaural::cli
