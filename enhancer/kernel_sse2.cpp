// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The SSE2 kernel: the passes over the SSE2 vector layer, compiled with
// SSE2 enabled whatever the rest of the build targets (x86-64 has it
// everywhere; 32-bit builds for plain i686 run it only where the processor
// reports it, see kernel_dispatch.cpp).
#if !defined(__SSE2__)
#error "compile this file with SSE2 enabled (-msse2)"
#endif

#define LUMINAURAL_KERNEL sse2
#include "enhancer/kernel_sse2.h"
#include "enhancer/kernel_passes.h"
