// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The CLAP plug-in's saved state, in the layout the DPF-built releases wrote
// (so their projects open with the same settings, and theirs can read ours):
// NUL-terminated strings, the parameters between two markers as symbol and
// decimal value pairs, then one 0xfe byte and a NUL:
//
//   "__dpf_parameters_begin__" "harmonics" "73" "listen" "1"
//   "dpf_bypass" "0" "__dpf_parameters_end__" 0xfe 0x00
//
// Those releases could also have written a program and a section of state
// keys ahead of the parameters; ours never had either, but the reader
// passes over them. Unknown symbols are passed over too; a control the
// state does not name keeps its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "enhancer/enhancer_stream.h"

namespace luminaural::clap {

// The state's bytes for the given controls.
std::string encodeState(const StreamControls& controls);

// Reads the bytes of a state up to and including its 0xfe terminator (what
// follows it is not looked at) onto `controls`. False, with `controls`
// unchanged, when the bytes are not such a state: no terminator, a string
// left open before it, a value that is no decimal integer, markers out of
// order.
bool decodeState(const uint8_t* bytes, size_t size, StreamControls& controls);

// The byte that ends a state.
inline constexpr uint8_t kStateTerminator = 0xfe;
// More than any state of ours could hold: a longer stream is not one.
inline constexpr size_t kMaxStateBytes = 64 * 1024;

}  // namespace luminaural::clap
