// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The wide edges' AVX2 loops: their passes over the AVX2 vector layer,
// compiled with AVX2 enabled; they run only where the kernel table chose
// the AVX2 kernel (residual_edges.cpp).
#if !defined(__AVX2__)
#error "compile this file with AVX2 enabled (-mavx2)"
#endif

#define LUMINAURAL_KERNEL avx2
#include "enhancer/kernel_avx2.h"
// The layer first: the passes are written over it.
#include "enhancer/edge_passes.h"
