// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The half-band stages over the SSE2 vector layer, compiled with SSE2
// enabled; the view runs them only where the processor reports SSE2
// (halfband_dispatch.cpp).
#if !defined(__SSE2__)
#error "compile this file with SSE2 enabled (-msse2)"
#endif

#define LUMINAURAL_KERNEL sse2
#include "enhancer/kernel_sse2.h"
// The layer first: the passes are written over it.
#include "enhancer/halfband_passes.h"
