// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/kernel_dispatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "enhancer/fast_kernel.h"
#include "enhancer/frame_processor.h"

namespace luminaural {

bool stateFitsKernels(const EnhancerState& s, const EffectSettings& settings) {
  const auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  const HarmonicShifter& sh = s.shifter;
  const auto fits16 = [&](const ChannelHistory& h) {
    return within(h.previousSample, INT16_MIN, INT16_MAX) && within(h.previousFirstDifference, INT16_MIN, INT16_MAX) &&
           within(h.previousSecondDifference, INT16_MIN, INT16_MAX);
  };
  return fits16(s.historyLeft) && fits16(s.historyRight) && within(s.trackerLeft.peak, 0, 65535) &&
         within(s.trackerRight.peak, 0, 65535) && within(s.trackerLeft.trough, -65535, 0) &&
         within(s.trackerRight.trough, -65535, 0) && within(s.envelopeMeter.levelLeft, 0, 1 << 22) &&
         within(s.envelopeMeter.levelRight, 0, 1 << 22) && within(s.stepMeter.levelLeft, 0, 1 << 22) &&
         within(s.stepMeter.levelRight, 0, 1 << 22) && within(sh.writePosition, 0, kRingLength - 2) &&
         sh.writePosition % 2 == 0 && within(sh.readPosition, 0, kRingLength - 6) && sh.readPosition % 6 == 0 &&
         within(sh.phase, 0, 1) && settings.gainDivisor >= 1;
}

namespace {

using BlockFunction = void (*)(EnhancerState&, const EffectSettings&, int16_t*, int32_t, MixOutput);

// One implementation of enhanceFrames and the shortest block worth handing
// to it: a kernel pays a fixed cost per call (the ring unrolled and rolled
// back, the state loaded into vectors) that only blocks of a few frames do
// not earn back; there the plain loop is faster (enhance_bench's sweep shows
// where they cross; the SSE2 kernel has more single-lane work left over in
// short blocks).
struct KernelEntry {
  EnhanceKernel kernel;
  const char* name;
  BlockFunction enhance;
  int32_t minFrames;
};

#if LUMINAURAL_HAVE_KERNELS
constexpr bool kHaveKernels = true;
constexpr KernelEntry kKernels[] = {
    {EnhanceKernel::kReference, "reference", enhanceFramesReference, 0},
    {EnhanceKernel::kSse2, "sse2", kernels::sse2::enhance, 8},
    {EnhanceKernel::kAvx2, "avx2", kernels::avx2::enhance, 5},
};
#else
// Without the x86 vector units no kernel is available (kernelAvailable),
// and every entry runs the reference.
constexpr bool kHaveKernels = false;
constexpr KernelEntry kKernels[] = {
    {EnhanceKernel::kReference, "reference", enhanceFramesReference, 0},
    {EnhanceKernel::kSse2, "sse2", enhanceFramesReference, 0},
    {EnhanceKernel::kAvx2, "avx2", enhanceFramesReference, 0},
};
#endif

const KernelEntry& entryOf(EnhanceKernel kernel) {
  return kKernels[static_cast<int>(kernel)];
}

// The entry enhanceFrames uses. A relaxed atomic, not a function-local
// static, so the audio path never meets an initialisation guard (a lock);
// racing first calls choose the same entry.
std::atomic<const KernelEntry*> gBest{nullptr};

const KernelEntry& best() {
  const KernelEntry* entry = gBest.load(std::memory_order_relaxed);
  if (!entry) {
    entry = &entryOf(kernelFor(processorFeatures(), std::getenv("LUMINAURAL_KERNEL")));
    gBest.store(entry, std::memory_order_relaxed);
  }
  return *entry;
}

// Chosen while the library loads (its static initialisation, on the
// loading thread), so reading the environment never falls to an audio
// thread's first block; best() still chooses if a block comes first.
[[maybe_unused]] const bool gChosenAtLoad = (best(), true);

}  // namespace

CpuFeatures processorFeatures() {
#if LUMINAURAL_HAVE_KERNELS
  // The runtime fills the flags in from a constructor of its own, which may
  // not have run yet when ours choose at load; this fills them in first
  // (once: later calls return at once).
  __builtin_cpu_init();
  return {__builtin_cpu_supports("sse2") != 0, __builtin_cpu_supports("avx2") != 0};
#else
  return {};
#endif
}

EnhanceKernel kernelFor(CpuFeatures features, const char* limit) {
  if (limit && std::strcmp(limit, "reference") == 0) features = {};
  if (limit && std::strcmp(limit, "sse2") == 0) features.avx2 = false;
  if (kHaveKernels && features.avx2) return EnhanceKernel::kAvx2;
  if (kHaveKernels && features.sse2) return EnhanceKernel::kSse2;
  return EnhanceKernel::kReference;
}

bool kernelAvailable(EnhanceKernel kernel) {
  switch (kernel) {
    case EnhanceKernel::kReference:
      return true;
    case EnhanceKernel::kSse2:
      return kHaveKernels && processorFeatures().sse2;
    case EnhanceKernel::kAvx2:
      return kHaveKernels && processorFeatures().avx2;
  }
  return false;
}

EnhanceKernel bestKernel() {
  return best().kernel;
}

const char* kernelName(EnhanceKernel kernel) {
  return entryOf(kernel).name;
}

EnhanceKernel enhanceFramesWith(EnhanceKernel kernel, EnhancerState& state, const EffectSettings& settings,
                                int16_t* samples, int32_t frameCount, MixOutput output) {
  if (frameCount <= 0) return kernel;
  if (!kernelAvailable(kernel)) {
    kernel = kernelAvailable(EnhanceKernel::kSse2) ? EnhanceKernel::kSse2 : EnhanceKernel::kReference;
  }
  if (!stateFitsKernels(state, settings)) kernel = EnhanceKernel::kReference;
  entryOf(kernel).enhance(state, settings, samples, frameCount, output);
  return kernel;
}

void enhanceFrames(EnhancerState& state, const EffectSettings& settings, int16_t* samples, int32_t frameCount,
                   MixOutput output) {
  const KernelEntry& entry = best();
  if (frameCount < entry.minFrames || !stateFitsKernels(state, settings)) {
    enhanceFramesReference(state, settings, samples, frameCount, output);
    return;
  }
  entry.enhance(state, settings, samples, frameCount, output);
}

}  // namespace luminaural
