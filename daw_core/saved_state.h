// SPDX-License-Identifier: ISC
// Copyright (C) 2026 Luminaural developers
// The plug-in's saved state, in the two layouts hosts hold: the one VST3
// and CLAP share, and VST2's chunk. Both are the layouts the DPF-built
// releases wrote, so their projects open with their settings and are saved
// again byte for byte. Both are NUL-terminated strings, each parameter as
// its symbol and its plain value in decimal:
//
//   text  "__dpf_parameters_begin__" "harmonics" "73" "listen" "1"
//         "dpf_bypass" "0" "__dpf_parameters_end__" 0xfe 0x00
//   chunk "" "harmonics" "73" "listen" "1" "dpf_bypass" "0" ""
//
// The text layout may hold a program ("__dpf_program__" and its value) and
// a section of state keys ("__dpf_state_begin__" ... "__dpf_state_end__")
// ahead of the parameters; the chunk starts with its section of state keys,
// ended by an empty string. Ours hold none; the readers pass over them.
//
// One rule for reading, in every format:
//   - a value is a decimal number, taken as a host's plain value is
//     (parameters.h): "50.7" is level 51, "0.6" turns a switch on, "0.5"
//     leaves it off; out of range it is clamped ("150" is 100, "-1" off);
//   - unknown symbols are passed over, but each of ours must be named: a
//     state of another plug-in is not ours, and is refused;
//   - a state cut short anywhere (a string or a section left open, a
//     symbol without its value, no 0xfe), a value that is no number, or
//     markers out of place is refused whole, and the controls stay as they
//     were. The text layout ends at its 0xfe; the NUL after it, and
//     anything beyond, is not looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "enhancer/enhancer_stream.h"

namespace luminaural::daw {

enum class StateLayout { kText, kChunk };

// The state's bytes for the controls.
std::string encodeState(StateLayout layout, const StreamControls& controls);

// The controls a state gives, onto `controls`; false, with `controls`
// unchanged, for anything the rule above refuses.
bool decodeState(StateLayout layout, const uint8_t* bytes, size_t size, StreamControls& controls);

// The byte that ends a text state: a reader of a host's stream stops there.
inline constexpr uint8_t kTextStateEnd = 0xfe;
// More than any state of ours could hold: a longer one is not ours.
inline constexpr size_t kMaxStateBytes = 64 * 1024;

}  // namespace luminaural::daw
