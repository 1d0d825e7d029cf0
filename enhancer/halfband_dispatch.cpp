// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The half-band stages the view runs: those of the instruction set whose
// kernel enhanceFrames runs (the same choice, made once from the
// processor's flags), the plain ones where no kernel is built or chosen.
#include "enhancer/halfband_kernel.h"
#include "enhancer/kernel_dispatch.h"
#include "enhancer/rate_view.h"

namespace luminaural {

namespace {

struct StageEntry {
  int32_t (*decimate)(HalfBandDecimator&, const HalfBand&, const int16_t*, int32_t, int16_t*);
  void (*interpolate)(HalfBandInterpolator&, const HalfBand&, const int32_t*, int32_t, int32_t*, int32_t);
  void (*mixDelayed)(int16_t*, int16_t*, const int32_t*, int32_t);
};

// In the order of EnhanceKernel.
constexpr StageEntry kStages[] = {
    {decimateReference, interpolateReference, mixDelayedReference},
#if LUMINAURAL_HAVE_KERNELS
    {kernels::sse2::decimate, kernels::sse2::interpolate, kernels::sse2::mixDelayed},
    {kernels::avx2::decimate, kernels::avx2::interpolate, kernels::avx2::mixDelayed},
#else
    {decimateReference, interpolateReference, mixDelayedReference},
    {decimateReference, interpolateReference, mixDelayedReference},
#endif
};

const StageEntry& stages() {
  return kStages[static_cast<int>(bestKernel())];
}

}  // namespace

int32_t decimate(HalfBandDecimator& s, const HalfBand& f, const int16_t* in, int32_t frames, int16_t* out) {
  return stages().decimate(s, f, in, frames, out);
}

void interpolate(HalfBandInterpolator& s, const HalfBand& f, const int32_t* in, int32_t inFrames, int32_t* out,
                 int32_t outFrames) {
  stages().interpolate(s, f, in, inFrames, out, outFrames);
}

void mixDelayed(int16_t* line, int16_t* out, const int32_t* added, int32_t samples) {
  stages().mixDelayed(line, out, added, samples);
}

}  // namespace luminaural
