// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The hot block functions of residual_edges.h in 256-bit vectors, for
// processors with AVX2 (compiled apart with -mavx2, chosen at run time).
// Each returns how many leading frames or samples it did; the caller does
// the rest with the baseline functions, which give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace luminaural::edges_avx2 {

size_t floatViews(const float* left, const float* right, int16_t* views, float* kept, size_t frames);
// Full weight (true) or 0.
size_t floatOutputsToChannels(const int16_t* y, const float* kept, bool full, float* left, float* right,
                              size_t frames);
// The same, reading the inputs themselves instead of kept samples; views
// not stored.
size_t floatViewsOnly(const float* left, const float* right, int16_t* views, size_t frames);
size_t floatOutputsFromChannels(const int16_t* y, const float* inLeft, const float* inRight, bool full,
                                float* outLeft, float* outRight, size_t frames);
// 24 bits only.
size_t pcmViews24(const int32_t* samples, int16_t* views, size_t count);
size_t pcmOutputs24(const int16_t* y, int32_t* samples, bool full, size_t count);

}  // namespace luminaural::edges_avx2
