// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The VST2 format as the plug-in and our test host use it: the effect
// structure and opcode numbers from the definitions DPF ships
// (xaymar-vst2, from the system), names of our own for the opcodes and
// flags we use, and the two things those definitions lack or get wrong for
// us: the host's time information, and a host callback type whose
// arguments sit where hosts put them on 32-bit x86 too.
#pragma once

#include <cstdint>

// The definitions name the calling convention, which only Windows
// compilers know.
#if !defined(_WIN32) && !defined(__cdecl)
#define __cdecl
#endif
#include <xaymar-vst2/vst.h>

namespace luminaural::vst2 {

// The host's callback. The definitions' own type takes the value as int64_t
// and the last argument as int32_t; hosts pass an intptr_t and a float (as
// in the effect's own control()), so on 32-bit x86 every argument after the
// value would be read from the wrong place.
using HostCallback = intptr_t(VST_FUNCTION_INTERFACE*)(vst_effect* effect, int32_t opcode, int32_t index,
                                                       intptr_t value, void* ptr, float opt);
using Entry = vst_effect*(VST_FUNCTION_INTERFACE*)(HostCallback host);

// 'VstP', as the effect's first word.
inline constexpr int32_t kMagic = 0x56737450;

// The effect's opcodes we answer or call.
enum EffectOpcode : int32_t {
  kOpen = VST_EFFECT_OPCODE_CREATE,
  kClose = VST_EFFECT_OPCODE_DESTROY,
  kGetProgram = VST_EFFECT_OPCODE_03,
  kSetProgramName = VST_EFFECT_OPCODE_04,
  kGetProgramName = VST_EFFECT_OPCODE_05,
  kGetParamLabel = VST_EFFECT_OPCODE_PARAM_GETLABEL,
  kGetParamDisplay = VST_EFFECT_OPCODE_PARAM_GETVALUE,
  kGetParamName = VST_EFFECT_OPCODE_PARAM_GETNAME,
  kSetSampleRate = VST_EFFECT_OPCODE_SET_SAMPLE_RATE,
  kSetBlockSize = VST_EFFECT_OPCODE_SET_BLOCK_SIZE,
  kMainsChanged = VST_EFFECT_OPCODE_SUSPEND,
  kGetChunk = VST_EFFECT_OPCODE_17,
  kSetChunk = VST_EFFECT_OPCODE_18,
  kCanBeAutomated = VST_EFFECT_OPCODE_PARAM_ISAUTOMATABLE,
  kGetProgramNameIndexed = VST_EFFECT_OPCODE_1D,
  kGetPlugCategory = VST_EFFECT_OPCODE_EFFECT_CATEGORY,
  kGetEffectName = VST_EFFECT_OPCODE_EFFECT_NAME,
  kGetVendorString = VST_EFFECT_OPCODE_VENDOR_NAME,
  kGetProductString = VST_EFFECT_OPCODE_PRODUCT_NAME,
  kGetVendorVersion = VST_EFFECT_OPCODE_VENDOR_VERSION,
  kCanDo = VST_EFFECT_OPCODE_SUPPORTS,
  kGetTailSize = VST_EFFECT_OPCODE_TAIL_SAMPLES,
  // The definitions' GET_PARAMETER_PROPERTIES is one past the opcode hosts send.
  kGetParameterProperties = VST_EFFECT_OPCODE_38,
  kGetVstVersion = VST_EFFECT_OPCODE_VST_VERSION,
  kEditGetRect = VST_EFFECT_OPCODE_WINDOW_GETRECT,
  kEditOpen = VST_EFFECT_OPCODE_WINDOW_CREATE,
  kEditClose = VST_EFFECT_OPCODE_WINDOW_DESTROY,
  kEditIdle = VST_EFFECT_OPCODE_13,
};

// The host's opcodes we call or answer.
enum HostOpcode : int32_t {
  kHostAutomate = VST_HOST_OPCODE_00,
  kHostVersion = VST_HOST_OPCODE_01,
  kHostGetTime = VST_HOST_OPCODE_07,
  kHostIoChanged = VST_HOST_OPCODE_0D,
  kHostGetSampleRate = VST_HOST_OPCODE_10,
  kHostGetBlockSize = VST_HOST_OPCODE_11,
  kHostCanDo = VST_HOST_OPCODE_25,
  kHostBeginEdit = VST_HOST_OPCODE_2B,
  kHostEndEdit = VST_HOST_OPCODE_2C,
};

// The effect's flags.
inline constexpr int32_t kFlagHasEditor = 1 << 0;
inline constexpr int32_t kFlagCanReplacing = 1 << 4;
inline constexpr int32_t kFlagProgramChunks = 1 << 5;

// The plug-in category of an effect.
inline constexpr intptr_t kCategoryEffect = VST_CATEGORY_01;

// What the host's time call returns: the transport at the block's first
// frame. Only the song position and the playing flag matter here.
struct TimeInfo {
  double samplePos;  // the song position in frames
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};
inline constexpr int32_t kTransportChanged = 1 << 0;
inline constexpr int32_t kTransportPlaying = 1 << 1;

}  // namespace luminaural::vst2
