// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The half-band stages over the AVX2 vector layer, compiled with AVX2
// enabled; the view runs them only where the processor reports AVX2
// (halfband_dispatch.cpp).
#if !defined(__AVX2__)
#error "compile this file with AVX2 enabled (-mavx2)"
#endif

#define LUMINAURAL_KERNEL avx2
#include "enhancer/kernel_avx2.h"
// The layer first: the passes are written over it.
#include "enhancer/halfband_passes.h"
