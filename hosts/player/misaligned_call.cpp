// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
#include "hosts/player/misaligned_call.h"

namespace luminaural::host {

#if defined(__i386__) && defined(__GNUC__)

bool canMisalignCalls() {
  return true;
}

int32_t misalignedCall(const void* fn, const uint32_t (&args)[6], uint32_t misalign) {
  struct Frame {
    const void* fn;     // 0
    uint32_t args[6];   // 4..24
    int32_t result;     // 28
    uint32_t misalign;  // 32: bytes to step below the boundary
  } frame{fn, {args[0], args[1], args[2], args[3], args[4], args[5]}, 0, (16 - misalign % 16) % 16};
  // esi (callee-saved under cdecl) holds the frame; edi keeps the caller's
  // stack pointer. After aligning down, stepping down by `misalign` and 8
  // bytes of padding, the six pushes (24 bytes) leave esp misaligned by
  // exactly the requested amount at the call.
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "andl $-16, %%esp\n\t"
      "subl 32(%%esi), %%esp\n\t"
      "subl $8, %%esp\n\t"
      "pushl 24(%%esi)\n\t"
      "pushl 20(%%esi)\n\t"
      "pushl 16(%%esi)\n\t"
      "pushl 12(%%esi)\n\t"
      "pushl 8(%%esi)\n\t"
      "pushl 4(%%esi)\n\t"
      "call *(%%esi)\n\t"
      "movl %%edi, %%esp\n\t"
      "movl %%eax, 28(%%esi)\n\t"
      :
      : "S"(&frame)
      : "eax", "ecx", "edx", "edi", "memory", "cc");
  return frame.result;
}

#else

bool canMisalignCalls() {
  return false;
}

int32_t misalignedCall(const void*, const uint32_t (&)[6], uint32_t) {
  return 0;
}

#endif

}  // namespace luminaural::host
