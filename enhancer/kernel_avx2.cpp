// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The AVX2 kernel: the passes over the AVX2 vector layer, compiled with
// AVX2 enabled; it runs only where the processor and the system report
// AVX2 (kernel_dispatch.cpp).
#if !defined(__AVX2__)
#error "compile this file with AVX2 enabled (-mavx2)"
#endif

#define LUMINAURAL_KERNEL avx2
#include "enhancer/kernel_avx2.h"
#include "enhancer/kernel_passes.h"
