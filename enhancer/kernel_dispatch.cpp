// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "enhancer/kernel_dispatch.h"

#include <atomic>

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
// With the kernel's loops for the wide edges.
struct KernelEntry {
  EnhanceKernel kernel;
  const char* name;
  BlockFunction enhance;
  int32_t minFrames;
  EdgeLoops edges;
};

// The reference's edges: every sample by the per-sample functions.
constexpr EdgeLoops kNoEdgeLoops = {
    [](const float*, const float*, int16_t*, float*, size_t) -> size_t { return 0; },
    [](float*, int16_t*, size_t) -> size_t { return 0; },
    [](const float*, const float*, int16_t*, size_t) -> size_t { return 0; },
    [](const int16_t*, const float*, bool, float*, size_t) -> size_t { return 0; },
    [](const int16_t*, const float*, bool, float*, float*, size_t) -> size_t { return 0; },
    [](const int16_t*, const float*, const float*, bool, float*, float*, size_t) -> size_t { return 0; },
    [](const int32_t*, float, int16_t*, size_t) -> size_t { return 0; },
    [](const int16_t*, int32_t*, bool, size_t) -> size_t { return 0; },
};

#define LUMINAURAL_EDGE_LOOPS_OF(ns)                                                                          \
  EdgeLoops {                                                                                               \
    kernels::ns::edges::floatViews, kernels::ns::edges::floatViewsInPlace, kernels::ns::edges::floatViewsOnly, \
        kernels::ns::edges::floatOutputs, kernels::ns::edges::floatOutputsToChannels,                        \
        kernels::ns::edges::floatOutputsFromChannels, kernels::ns::edges::pcmViews,                          \
        kernels::ns::edges::pcmOutputs24                                                                    \
  }

#if LUMINAURAL_HAVE_KERNELS
constexpr bool kHaveKernels = true;
constexpr KernelEntry kKernels[] = {
    {EnhanceKernel::kReference, "reference", enhanceFramesReference, 0, kNoEdgeLoops},
    {EnhanceKernel::kBaseline, "baseline", kernels::baseline::enhance, 8, LUMINAURAL_EDGE_LOOPS_OF(baseline)},
    {EnhanceKernel::kAvx2, "avx2", kernels::avx2::enhance, 5, LUMINAURAL_EDGE_LOOPS_OF(avx2)},
};
#else
// Without the x86 vector units no kernel is available (kernelAvailable),
// and every entry runs the reference.
constexpr bool kHaveKernels = false;
constexpr KernelEntry kKernels[] = {
    {EnhanceKernel::kReference, "reference", enhanceFramesReference, 0, kNoEdgeLoops},
    {EnhanceKernel::kBaseline, "baseline", enhanceFramesReference, 0, kNoEdgeLoops},
    {EnhanceKernel::kAvx2, "avx2", enhanceFramesReference, 0, kNoEdgeLoops},
};
#endif
#undef LUMINAURAL_EDGE_LOOPS_OF

const KernelEntry& entryOf(EnhanceKernel kernel) {
  return kKernels[static_cast<int>(kernel)];
}

bool cpuHasAvx2() {
#if LUMINAURAL_HAVE_KERNELS
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// The entry enhanceFrames uses, chosen on first use from the processor's
// flags. A relaxed atomic, not a function-local static, so the audio path
// never meets an initialisation guard (a lock); racing first calls choose
// the same entry.
std::atomic<const KernelEntry*> gBest{nullptr};

const KernelEntry& best() {
  const KernelEntry* entry = gBest.load(std::memory_order_relaxed);
  if (!entry) {
    entry = &entryOf(cpuHasAvx2()                              ? EnhanceKernel::kAvx2
                     : kernelAvailable(EnhanceKernel::kBaseline) ? EnhanceKernel::kBaseline
                                                                 : EnhanceKernel::kReference);
    gBest.store(entry, std::memory_order_relaxed);
  }
  return *entry;
}

}  // namespace

bool kernelAvailable(EnhanceKernel kernel) {
  switch (kernel) {
    case EnhanceKernel::kReference:
      return true;
    case EnhanceKernel::kBaseline:
      return kHaveKernels;
    case EnhanceKernel::kAvx2:
      return cpuHasAvx2();
  }
  return false;
}

EnhanceKernel bestKernel() {
  return best().kernel;
}

const char* kernelName(EnhanceKernel kernel) {
  return entryOf(kernel).name;
}

const EdgeLoops& edgeLoops(EnhanceKernel kernel) {
  return kernelAvailable(kernel) ? entryOf(kernel).edges : kNoEdgeLoops;
}

const EdgeLoops& bestEdgeLoops() {
  return best().edges;
}

EnhanceKernel enhanceFramesWith(EnhanceKernel kernel, EnhancerState& state, const EffectSettings& settings,
                                int16_t* samples, int32_t frameCount, MixOutput output) {
  if (frameCount <= 0) return kernel;
  if (!kernelAvailable(kernel)) {
    kernel = kernelAvailable(EnhanceKernel::kBaseline) ? EnhanceKernel::kBaseline : EnhanceKernel::kReference;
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
