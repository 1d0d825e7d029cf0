// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// Calling a plug-in callback with the stack pointer deliberately misaligned,
// as hosts built with other compilers may (they promise only 4-byte
// alignment to 32-bit code). 32-bit x86 only.
#pragma once

#include <cstdint>

namespace luminaural::host {

// True where misalignedCall is implemented.
bool canMisalignCalls();

// Calls the cdecl function `fn` with up to six 32-bit arguments (unused ones
// are ignored by a callee that takes fewer, as cdecl allows), with the stack
// pointer at the call `misalign` bytes (0, 4, 8 or 12) past a 16-byte
// boundary. Returns the function's 32-bit result.
int32_t misalignedCall(const void* fn, const uint32_t (&args)[6], uint32_t misalign);

}  // namespace luminaural::host
