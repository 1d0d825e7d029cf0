// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The plain per-frame computation as a standard-input-to-standard-output
// filter of raw signed 16-bit little-endian stereo: the yardstick
// bench/compare_ffmpeg.sh holds `luminaural --raw` to. Large buffers, so
// what it measures is the computation, not the system calls.
//
//   reference_filter <in.raw >out.raw
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/fd_io.h"
#include "cli/pcm_bytes.h"
#include "enhancer/frame_processor.h"

int main() {
  using namespace luminaural;
  constexpr size_t kFrameBytes = 4;
  constexpr size_t kCapacity = size_t{1} << 18;  // bytes, whole frames
  std::vector<unsigned char> bytes(kCapacity);
  std::vector<int16_t> samples(kCapacity / 2);
  const EffectSettings settings = effectSettingsFor(kDefaultHarmonicLevel);
  EnhancerState state;
  size_t filled = 0;
  for (bool ended = false; !ended;) {
    const ssize_t n = read(STDIN_FILENO, bytes.data() + filled, kCapacity - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "reference_filter: read failed: %s\n", std::strerror(errno));
      return 1;
    }
    ended = n == 0;
    filled += static_cast<size_t>(n);
    const size_t frames = filled / kFrameBytes;
    pcm::fromLittleEndian(bytes.data(), samples.data(), 2 * frames);
    enhanceFramesReference(state, settings, samples.data(), static_cast<int32_t>(frames));
    pcm::toLittleEndian(samples.data(), bytes.data(), 2 * frames);
    const size_t done = ended ? filled : frames * kFrameBytes;
    if (!luminaural::fdio::writeFully(STDOUT_FILENO, bytes.data(), done)) {
      std::fprintf(stderr, "reference_filter: write failed: %s\n", std::strerror(errno));
      return 1;
    }
    std::memmove(bytes.data(), bytes.data() + done, filled - done);
    filled -= done;
  }
  return 0;
}
