// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The wide edges' SSE2 loops: their passes over the SSE2 vector layer,
// compiled with SSE2 enabled; they run only where the kernel table chose
// the SSE2 kernel (residual_edges.cpp).
#if !defined(__SSE2__)
#error "compile this file with SSE2 enabled (-msse2)"
#endif

#define LUMINAURAL_KERNEL sse2
#include "enhancer/kernel_sse2.h"
// The layer first: the passes are written over it.
#include "enhancer/edge_passes.h"
