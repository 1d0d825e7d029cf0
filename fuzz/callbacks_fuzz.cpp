// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Fuzzes the effect callbacks with arbitrary sequences of blocks. Each block
// takes its shape (bits per sample, channels, frame count, which may be 0 or
// negative) and its contents from the input. Every call must return its
// count; a block of any shape but 16-bit stereo must come back byte for
// byte; a 16-bit stereo block must come back exactly as the per-frame
// reference computes it, which checks the block kernels on arbitrary audio.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "enhancer/frame_processor.h"
#include "enhancer/kernel_dispatch.h"
#include "fuzz/fuzz_input.h"
#include "plugin/effect_callbacks.h"

namespace {

using namespace luminaural;

using fuzz::Bytes;

[[noreturn]] void fail(const char* what) {
  fuzz::fail("callbacks_fuzz", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int32_t kMaxFrames = 8192;
  static const int32_t kWidths[] = {16, 16, 16, 8, 24, 32, 0, -16};
  static const int32_t kChannels[] = {2, 2, 2, 1, 3, 6, 0, -2};

  // The module state lives across inputs; follow it from where it stands.
  EnhancerState expected = plugin::moduleState();
  EffectSettings settings{0, 0};
  initEffectSettings(settings);

  fuzz::Reach::nextInput();
  Bytes in(data, size);
  std::vector<int16_t> block, copy, reference;
  while (!in.empty()) {
    const uint8_t shape = in.byte();
    if (shape == 0xff) {  // now and then, a restart of the effect
      if (plugin::startEffect(nullptr) != 0) fail("startEffect did not return 0");
      plugin::stopEffect(nullptr);
      continue;
    }
    const int32_t bits = kWidths[shape & 7];
    const int32_t channels = kChannels[(shape >> 3) & 7];
    // A count from -8 up to kMaxFrames; the buffer always holds that many
    // frames of the widest shape.
    const int32_t frames = static_cast<int32_t>(in.word() % (kMaxFrames + 9)) - 8;
    const size_t bytes = static_cast<size_t>(frames > 0 ? frames : 0) * 4 * 6;
    block.resize(bytes / 2 + 1);
    in.fill(reinterpret_cast<uint8_t*>(block.data()), bytes);
    copy = block;

    if (plugin::filterBlock(nullptr, block.data(), frames, bits, channels, 44100) != frames) {
      fail("filterBlock did not return the frame count");
    }
    if (bits == 16 && channels == 2 && frames > 0) {
      reference = copy;
      enhanceFramesReference(expected, settings, reference.data(), frames);
      if (block != reference) fail("a 16-bit stereo block differs from the per-frame reference");
      fuzz::Reach::reached("block");
    } else if (block != copy) {
      fail("a block the effect does not take was changed");
    }
    if (!(plugin::moduleState() == expected)) fail("the module state differs from the reference's");
    // The kernels' preconditions hold after every block, or the kernels
    // would quietly stop running.
    if (!stateFitsKernels(plugin::moduleState(), settings)) fail("the state left the kernels' preconditions");
  }
  return 0;
}
